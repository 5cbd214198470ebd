/*
 * Checks the action vocabulary in both directions, id to text and text to id, and the control
 * type, toggle flag and submap range of an id. The table rows supply some expectations; the others
 * are literal ids and ranges written out here, so a moved id shows up as a failure. Effect
 * parameter ids are treated apart, because their texts are composed from an effect, a kind and a
 * parameter number.
 */
#include "controllers/mapping/Actions.h"
#include "controllers/mapping/MapSubmapType.h"

#include "ActionTableRows.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace os::mapping;

namespace
{

std::string name(int id)
{
    // Copies the characters, so the result outlives whatever String actionName hands back.
    return actionName(id).c_str();
}

bool isComposed(int id)
{
    int effect = 0;
    int parameter = 0;
    int kind = 0;
    return decodeEffectActionId(id, effect, parameter, kind);
}

// The control types by id, as the vocabulary defines them for ids that are not effect parameters.
ActionType expectedType(int id)
{
    struct Range
    {
        int first;
        int last;
        ActionType type;
    };
    // Both ends are inclusive, and ids in the gaps, such as 2, 118 and 119, end as
    // ACTIONTYPE_NONE. Effect parameter ids are absent too, so the caller has to override the
    // result for them.
    static const Range ranges[] = {
        {1, 1, ACTIONTYPE_BUTTON},     {3, 24, ACTIONTYPE_BUTTON},      {34, 51, ACTIONTYPE_BUTTON},
        {53, 56, ACTIONTYPE_BUTTON},   {58, 117, ACTIONTYPE_BUTTON},    {120, 164, ACTIONTYPE_BUTTON},
        {175, 179, ACTIONTYPE_BUTTON}, {184, 237, ACTIONTYPE_BUTTON},   {302, 317, ACTIONTYPE_BUTTON},
        {350, 365, ACTIONTYPE_BUTTON}, {1629, 1630, ACTIONTYPE_BUTTON}, {1632, 1652, ACTIONTYPE_BUTTON},
        {25, 25, ACTIONTYPE_WHEEL},    {27, 27, ACTIONTYPE_WHEEL},      {29, 29, ACTIONTYPE_WHEEL},
        {31, 31, ACTIONTYPE_WHEEL},    {52, 52, ACTIONTYPE_WHEEL},      {57, 57, ACTIONTYPE_WHEEL},
        {165, 167, ACTIONTYPE_WHEEL},  {1631, 1631, ACTIONTYPE_WHEEL},  {26, 26, ACTIONTYPE_KNOB},
        {28, 28, ACTIONTYPE_KNOB},     {30, 30, ACTIONTYPE_KNOB},       {168, 169, ACTIONTYPE_KNOB},
        {172, 173, ACTIONTYPE_KNOB},   {183, 183, ACTIONTYPE_KNOB},     {238, 301, ACTIONTYPE_KNOB},
        {318, 333, ACTIONTYPE_KNOB},   {32, 33, ACTIONTYPE_SLIDER},     {174, 174, ACTIONTYPE_SLIDER},
        {180, 182, ACTIONTYPE_SLIDER}, {334, 349, ACTIONTYPE_SLIDER},
    };
    for (const Range& r : ranges) {
        if (id >= r.first && id <= r.last)
            return r.type;
    }
    return ACTIONTYPE_NONE;
}

} // namespace

TEST(Actions, TableHasTheVocabularyShape)
{
    EXPECT_EQ(actionRows().size(), 524u);
    int texts = 0;
    // Starting at -1 lets id 0 pass the first comparison; after that a repeated or unsorted id
    // fails.
    int previous = -1;
    for (const ActionTableRow& row : actionRows()) {
        EXPECT_GT(row.id, previous) << row.name;
        previous = row.id;
        texts += row.hasText ? 1 : 0;
    }
    EXPECT_EQ(texts, 446);
    EXPECT_EQ(actionRows().front().id, 0);
    EXPECT_EQ(actionRows().back().id, 1777);
}

TEST(Actions, EveryTextOfTheTableConvertsBothWays)
{
    for (const ActionTableRow& row : actionRows()) {
        if (row.hasText) {
            EXPECT_EQ(name(row.id), row.name);
            EXPECT_EQ(actionFromName(String(row.name)), row.id) << row.name;
        } else if (!isComposed(row.id)) {
            // Without a text the id gets the shared fallback name, which could not lead back to
            // it. Effect parameters are left out because their text is composed.
            EXPECT_EQ(name(row.id), "ACTION_NOACTION") << row.name;
        }
    }
}

TEST(Actions, EveryIdWithATextComesBackFromIt)
{
    int composed = 0;
    int named = 0;
    std::set<std::string> seen;
    // Begins below zero and ends past 1777, the last table id, so ids outside the vocabulary must
    // give the fallback name or they upset the counts.
    for (int id = -5; id <= 1800; ++id) {
        const std::string text = name(id);
        if (text == "ACTION_NOACTION")
            continue;
        isComposed(id) ? ++composed : ++named;
        EXPECT_TRUE(seen.insert(text).second) << text;
        EXPECT_EQ(actionFromName(String(text.c_str())), id) << text;
    }
    // 21 effects with 20 parameters in 3 kinds make 1260 ids (368 to 1627); the selected effect
    // adds 20 in 3 kinds, 60 more (1654 to 1713).
    EXPECT_EQ(composed, 1320);
    EXPECT_EQ(named, 446);
}

TEST(Actions, NamesOfListedIds)
{
    struct Case
    {
        int id;
        const char* text;
    };
    // For a numbered effect the id is the start of the kind's block plus 20 times the effect plus
    // the parameter. Buttons start at 1208, so effect 20 button 19 is 1208 + 400 + 19 = 1627.
    const Case cases[] = {
        {368, "ACTION_EFFECT0_KNOB0"},
        {1713, "ACTION_EFFECT_SELECTED_BUTTON19"},
        {1654, "ACTION_EFFECT_SELECTED_KNOB0"},
        {1227, "ACTION_EFFECT0_BUTTON19"},
        {1627, "ACTION_EFFECT20_BUTTON19"},
        {808, "ACTION_EFFECT1_SLIDER0"},
        {1653, "ACTION_NOACTION"},
        {119, "ACTION_NOACTION"},
        {1778, "ACTION_NOACTION"},
        {-1, "ACTION_NOACTION"},
        {2, "ACTION_PLAYER_ACTIONS_START"},
        {118, "ACTION_PLAYER_ACTIONS_END"},
        {3, "ACTION_PLAY"},
        {1776, "ACTION_LIGHT_SIGNAL16_VU"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(name(c.id), c.text) << c.id;
}

TEST(Actions, IdsOfTexts)
{
    // Long digit runs wrap as String::toInt does; parsed numbers get no range test.
    const int wrapped = String("99999999999").toInt();
    struct Case
    {
        const char* text;
        int id;
    };
    // A missing parameter number counts as 0, so ACTION_EFFECT0_KNOB gives 368. Numbers too large
    // run into neighbouring ids: effect 25 knob 3 is 368 + 500 + 3 = 871, inside the slider block,
    // and effect 2 knob 25 is 433, also the id of effect 3 knob 5. The wrapped cases are computed
    // unsigned, since the same sum in int could overflow.
    const Case cases[] = {
        {"ACTION_EFFECT0_KNOB", 368},
        {"ACTION_EFFECT_SELECTED_SLIDER", 1674},
        {"ACTION_EFFECT_SELECTED_BUTTON7", 1701},
        {"ACTION_EFFECT_ENABLED_COUNT", 1633},
        {"ACTION_EFFECT_ENABLED_25", 1658},
        {"ACTION_EFFECTSPANEL_ACTIONS_START", 0},
        {"ACTION_EFFECT7", 0},
        {"ACTION_EFFECT_SELECTED", 1628},
        {"ACTION_NOACTION", 0},
        {"ACTION_LIBRARY_ACTIONS_START", 0},
        {"action_play", 0},
        {"ACTION_PLAY ", 0},
        {"", 0},
        {"ACTION_EFFECT25_KNOB3", 871},
        {"ACTION_EFFECT2_KNOB25", 433},
        {"ACTION_EFFECT99999999999_KNOB0", static_cast<int>(368u + 20u * static_cast<uint32_t>(wrapped))},
        {"ACTION_EFFECT_ENABLED_99999999999", static_cast<int>(1633u + static_cast<uint32_t>(wrapped))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(actionFromName(String(c.text)), c.id) << c.text;
    EXPECT_EQ(actionFromName(String()), ACTION_NOACTION);
    const char16_t nonAscii[] = u"ACTION_PLAY\u00e9";
    EXPECT_EQ(actionFromName(String(nonAscii)), ACTION_NOACTION);
}

TEST(Actions, EffectParameterIdsAndTexts)
{
    struct Case
    {
        int id;
        bool decoded;
        int effect;
        int parameter;
        int kind;
    };
    // The cases sit on both sides of each block's edges: knobs 368 to 787, sliders 788 to 1207,
    // buttons 1208 to 1627, and the selected effect 1654 to 1713, with -1 as its effect number.
    const Case cases[] = {
        {367, false, 0, 0, 0},   {368, true, 0, 0, 0},   {787, true, 20, 19, 0},  {788, true, 0, 0, 1},
        {1207, true, 20, 19, 1}, {1208, true, 0, 0, 2},  {1627, true, 20, 19, 2}, {1628, false, 0, 0, 0},
        {1653, false, 0, 0, 0},  {1654, true, -1, 0, 0}, {1693, true, -1, 19, 1}, {1713, true, -1, 19, 2},
        {1714, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // 99 is not an expected result, so a leftover shows: all three values have to be written
        // even when the id is refused, and then as zeros.
        int effect = 99;
        int parameter = 99;
        int kind = 99;
        EXPECT_EQ(decodeEffectActionId(c.id, effect, parameter, kind), c.decoded) << c.id;
        EXPECT_EQ(effect, c.effect) << c.id;
        EXPECT_EQ(parameter, c.parameter) << c.id;
        EXPECT_EQ(kind, c.kind) << c.id;
    }

    int effect = 99;
    int parameter = 99;
    int kind = 99;
    EXPECT_TRUE(parseEffectActionName(String("ACTION_EFFECT3_SLIDER7"), effect, parameter, kind));
    EXPECT_EQ(effect, 3);
    EXPECT_EQ(parameter, 7);
    EXPECT_EQ(kind, 1);
    EXPECT_TRUE(parseEffectActionName(String("ACTION_EFFECT7"), effect, parameter, kind));
    // An effect name without a control part still parses; -1 marks the absent kind and parameter.
    EXPECT_EQ(kind, -1);
    EXPECT_EQ(parameter, -1);
    for (const char* refused : {"ACTION_EFFECTS", "ACTION_EFFECT_ENABLED_3", "ACTION_PLAY", ""}) {
        effect = parameter = kind = 99;
        EXPECT_FALSE(parseEffectActionName(String(refused), effect, parameter, kind)) << refused;
        EXPECT_EQ(effect + parameter + kind, 0) << refused;
    }

    // With two control words in the name, KNOB or SLIDER wins over the BUTTON before it.
    EXPECT_EQ(effectControlKindFromName(String("X_BUTTON_KNOB")), 0);
    EXPECT_EQ(effectControlKindFromName(String("X_BUTTON_SLIDER")), 1);
    EXPECT_EQ(effectControlKindFromName(String("X_BUTTON")), 2);
    EXPECT_EQ(effectControlKindFromName(String("X")), -1);
    EXPECT_EQ(effectParameterFromName(String("ACTION_EFFECT4_BUTTON12"), 2), 12);
    // The kinds run from 0 to 2, so for kind 3 the 12 is not picked up.
    EXPECT_EQ(effectParameterFromName(String("ACTION_EFFECT4_BUTTON12"), 3), -1);
}

TEST(Actions, ControlTypeOfEveryId)
{
    for (int id = -2; id <= 1800; ++id) {
        int effect = 0;
        int parameter = 0;
        int kind = 0;
        // Holds only for ids that do not decode as effect parameters; for those the decoded kind
        // decides. 1700 is the selected effect's button 6 (1694 + 6), hence a button.
        ActionType expected = expectedType(id);
        if (decodeEffectActionId(id, effect, parameter, kind))
            expected = kind == 0 ? ACTIONTYPE_KNOB : kind == 1 ? ACTIONTYPE_SLIDER : ACTIONTYPE_BUTTON;
        EXPECT_EQ(actionType(id), expected) << id;
    }
    EXPECT_EQ(actionType(1628), ACTIONTYPE_NONE);
    EXPECT_EQ(actionType(1631), ACTIONTYPE_WHEEL);
    EXPECT_EQ(actionType(1700), ACTIONTYPE_BUTTON);
    EXPECT_EQ(actionType(369), ACTIONTYPE_KNOB);
    EXPECT_EQ(actionType(1725), ACTIONTYPE_NONE);
}

TEST(Actions, ToggleSet)
{
    std::set<int> toggles = {ACTION_PLAY,
                             ACTION_SNAPTOGRID,
                             ACTION_MASTER,
                             ACTION_LOOP,
                             ACTION_KEYLOCK,
                             ACTION_EDITMODE,
                             ACTION_EFFECT_ENABLED_SELECTED};
    for (int id = 190; id <= 237; ++id)
        toggles.insert(id);
    for (int id = 302; id <= 317; ++id)
        toggles.insert(id);
    for (int id = 350; id <= 365; ++id)
        toggles.insert(id);
    for (int id = -1; id <= 1800; ++id)
        EXPECT_EQ(isToggleAction(id), toggles.count(id) == 1) << id;
    EXPECT_FALSE(isToggleAction(ACTION_SYNC));
}

TEST(Actions, EncoderModeLabels)
{
    const QStringList labels = encoderModeNames();
    EXPECT_EQ(labels, QStringList({"", "3F:40", "3F:41", "40:41", "00:01", "7F:00", "7F:01", "ABS"}));
    // A second call must give an equal list, which rules out labels piling up between calls.
    EXPECT_EQ(encoderModeNames(), labels);
}

TEST(MapSubmapType, ActionRanges)
{
    struct Case
    {
        int type;
        int first;
        // One past the last id: the player type covers 3 to 117. Equal first and end mean an empty
        // range, as for the sample launcher and unknown types.
        int end;
    };
    const Case cases[] = {
        {MAPSUBMAP_PLAYER, 3, 118},
        {MAPSUBMAP_MUSICLIBRARY, 120, 170},
        {MAPSUBMAP_MIXER, 172, 366},
        {MAPSUBMAP_EFFECTSPANEL, 368, 1714},
        {MAPSUBMAP_SAMPLELAUNCHER, 1716, 1716},
        {MAPSUBMAP_NOTYPE, 0, 0},
        {6, 0, 0},
        {-1, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(submapActionFirst(c.type), c.first) << c.type;
        EXPECT_EQ(submapActionEnd(c.type), c.end) << c.type;
    }
    // The light ids belong to no type.
    for (int type = 0; type <= 5; ++type)
        EXPECT_LE(submapActionEnd(type), ACTION_LIGHTS_START);
}
