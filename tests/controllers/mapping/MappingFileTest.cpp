/*
 * Loads small XML mappings, compares the resulting bindings, lights, animations and submaps with
 * expected values, then writes the mappings out again and checks the text. The reading tests fix
 * the defaults and show that a light resolves names only against what precedes it in the document.
 * The writing tests check that defaults are left out, that a second write changes nothing and that
 * the user's own content survives a save. The last tests cover when a mapping touches its file and
 * how extreme step settings are bounded. Most tests go through a table of cases, wrapping each XML
 * fragment in a player submap.
 */
#include "MappingFixture.h"
#include "MappingTestSupport.h"

#include "controllers/mapping/Actions.h"
#include "controllers/mapping/WheelMode.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <tuple>

using namespace os::mapping;
using namespace kestro::test;

namespace
{

using Msg = std::tuple<int, int, int, int, int>; // command, channel, note, value, layer

// Flattens a message so that one comparison covers five numbers. The action isn't included, so
// tests that care about it compare it separately.
Msg fields(const MidiLayeredMessage& m)
{
    return {m.command, m.channel, m.note, m.value, m.layer};
}

// What a message reads as when the binding doesn't have it. It differs from a message of all
// zeros, which comes from a message that is present but has attributes missing.
const Msg kEmpty{-1, -1, -1, -1, -1};

// Type and index must agree with the submap that later calls such as setControl name, here
// MAPSUBMAP_PLAYER and 0.
std::string inSubmap(const std::string& children)
{
    return mappingXml("<submap type=\"MAPSUBMAP_PLAYER\" typeindex=\"0\">" + children + "</submap>");
}

} // namespace

class MappingFile : public MappingFolder
{
  protected:
    // The only binding of a one-binding file.
    Control readBinding(const std::string& control)
    {
        // The checks are EXPECT because ASSERT can't be used in a function that returns a value.
        // The binding is returned as a copy, since the mapping that holds it is released on
        // return.
        auto m = load(inSubmap(control));
        EXPECT_EQ(m->submaps().size(), 1u);
        EXPECT_EQ(m->submaps()[0]->controls().size(), 1u);
        return m->submaps()[0]->controls()[0]->control;
    }
};

TEST_F(MappingFile, ReadsButtonBindings)
{
    // The type numbers are 1 for push, 2 for toggle and 3 for custom. Push and toggle give one
    // message in the file and the reader supplies the values: push gets 127 and 0, toggle gets 127
    // twice. In the first custom case only uuvalue is given for upUp, so {9, 1, 40, 127, 0}
    // becomes {9, 1, 40, 3, 0}. In the second, downDown is all zeros although no attribute names
    // it, while upDown and upUp stay empty.
    const struct
    {
        const char* xml;
        int type;
        Msg downDown, downUp, upDown, upUp;
    } cases[] = {
        // clang-format off
        {R"(<control command="9" channel="1" note="36" layer="0" buttontype="Push" target="ACTION_PLAY"/>)",
         1, {9, 1, 36, 127, 0}, kEmpty, {9, 1, 36, 0, 0}, kEmpty},
        {R"(<control command="9" channel="2" note="5" layer="1" buttontype="TOGGLE" target="ACTION_PLAY"/>)",
         2, {9, 2, 5, 127, 1}, kEmpty, {9, 2, 5, 127, 1}, kEmpty},
        // Any "ud" attribute starts upDown from downDown; upUp starts from upDown.
        {R"(<control ddcommand="9" ddchannel="1" ddnote="40" ddvalue="127" udcommand="9" uuvalue="3"
                     buttontype="custom" target="ACTION_PLAY"/>)",
         3, {9, 1, 40, 127, 0}, kEmpty, {9, 1, 40, 127, 0}, {9, 1, 40, 3, 0}},
        {R"(<control ducommand="8" buttontype="custom" target="ACTION_PLAY"/>)",
         3, {0, 0, 0, 0, 0}, {8, 0, 0, 0, 0}, kEmpty, kEmpty},
        // An unknown type text leaves type 0 with no messages.
        {R"(<control command="9" channel="1" note="36" buttontype="hold" target="ACTION_PLAY"/>)",
         0, kEmpty, kEmpty, kEmpty, kEmpty},
        // clang-format on
    };
    for (const auto& c : cases) {
        const Control b = readBinding(c.xml);
        SCOPED_TRACE(c.xml);
        EXPECT_EQ(b.kind(), Control::KIND_BUTTON);
        EXPECT_EQ(b.action(), ACTION_PLAY);
        // Checked even where the type text is unknown, because such a binding is still a button
        // with its action, only with type 0.
        EXPECT_EQ(b.buttonPart().buttonType, c.type);
        EXPECT_EQ(fields(b.buttonPart().downDown), c.downDown);
        EXPECT_EQ(fields(b.buttonPart().downUp), c.downUp);
        EXPECT_EQ(fields(b.buttonPart().upDown), c.upDown);
        EXPECT_EQ(fields(b.buttonPart().upUp), c.upUp);
    }
}

TEST_F(MappingFile, ReadsControlChangeBindingsWithTheirDefaults)
{
    // Columns follow the struct: the two messages, then mode, steps, ticks, from, to, min, max,
    // reverse and loop. A missing mode reads as 7, while an unknown mode text reads as 0. A zero
    // for steps or ticks becomes 1, and a zero for "to" or "max" becomes full scale. Full scale is
    // 127 for a plain control change and 16383 (127 * 128 + 127) with a least significant half or
    // with command 14, which needs no lnote for it.
    const struct
    {
        const char* xml;
        Msg msb, lsb;
        int mode, steps, ticks, from, to, min, max;
        bool reverse, loop;
    } cases[] = {
        // clang-format off
        // No "buttontype": a control change even with button attributes. Missing settings take the defaults.
        {R"(<control command="11" channel="1" note="7" ddnote="3" target="ACTION_PITCH"/>)",
         {11, 1, 7, 0, 0}, kEmpty, 7, 1, 1, 0, 127, 0, 127, false, false},
        {R"(<control buttontype="" command="11" channel="1" note="7" steps="0" ticks="0" to="0" max="0"
                     target="ACTION_PITCH"/>)",
         {11, 1, 7, 0, 0}, kEmpty, 7, 1, 1, 0, 127, 0, 127, false, false},
        // A least significant half makes full scale 16383; it starts from the msb and takes what is given.
        {R"(<control command="11" channel="2" note="1" layer="3" lnote="33" target="ACTION_PITCH"/>)",
         {11, 2, 1, 0, 3}, {11, 2, 33, 0, 3}, 7, 1, 1, 0, 16383, 0, 16383, false, false},
        {R"(<control command="14" channel="3" target="ACTION_PITCH"/>)",
         {14, 3, 0, 0, 0}, kEmpty, 7, 1, 1, 0, 16383, 0, 16383, false, false},
        {R"(<control command="11" note="16" mode="WHEELMODE_7F01" reverse="True" steps="3" ticks="2" from="4"
                     to="90" min="1" max="100" loop="TRUE" target="ACTION_PITCH"/>)",
         {11, 0, 16, 0, 0}, kEmpty, 6, 3, 2, 4, 90, 1, 100, true, true},
        // Mode texts are exact: another one is mode 0.
        {R"(<control command="11" mode="wheelmode_7f01" target="ACTION_PITCH"/>)",
         {11, 0, 0, 0, 0}, kEmpty, 0, 1, 1, 0, 127, 0, 127, false, false},
        // clang-format on
    };
    for (const auto& c : cases) {
        const Control b = readBinding(c.xml);
        SCOPED_TRACE(c.xml);
        const MidiControlChange& cc = b.controlChangePart();
        EXPECT_EQ(b.kind(), Control::KIND_CONTROL_CHANGE);
        EXPECT_EQ(b.action(), ACTION_PITCH);
        EXPECT_EQ(fields(cc.msb), c.msb);
        EXPECT_EQ(fields(cc.lsb), c.lsb);
        // Comparing the nine settings as one tuple makes a failure print them together, so a
        // shifted column in the table is easy to spot.
        EXPECT_EQ(
            std::make_tuple(cc.wheelMode, cc.steps, cc.ticks, cc.from, cc.to, cc.min, cc.max, cc.reverse, cc.loop),
            std::make_tuple(c.mode, c.steps, c.ticks, c.from, c.to, c.min, c.max, c.reverse, c.loop));
    }
}

TEST_F(MappingFile, ReadsLightRules)
{
    // One binding of ACTION_PLAY comes first, so lights can refer to it by action.
    const std::string play = R"(<control command="9" channel="1" note="36" layer="0" buttontype="push"
                                         target="ACTION_PLAY"/>)";
    // The mode is 0 for every value, 1 for one exact value and 2 for a range. Mode 0 carries the
    // bounds 0 and 127, while mode 1 leaves both bounds at 0 and uses the value alone.
    struct In
    {
        int mode, value, min, max;
    };
    // The mode is 0 when no value is given, 1 for DIRECT, 2 for a fixed number, 3 for a range and
    // 4 for an animation. Just one group of the other fields is filled for each mode: "10-0x20"
    // gives mode 3 with 10 and 32 and leaves the value at 0.
    struct Value
    {
        int mode, value, from, to;
        const char* animation;
    };
    // Uses the same mode numbers as the value, of which 2 and 4 occur here. When has is false, the
    // rest must keep its zero and empty defaults even if the file gave an nmvalue.
    struct NoMatch
    {
        bool has;
        int mode, value;
        const char* animation;
    };
    struct Side
    {
        Msg message;
        int action;
    };
    // A side without any attributes reads as zeros, not as kEmpty. The -1 fields appear only when
    // a side names an action that has no binding yet.
    const Side none{{0, 0, 0, 0, 0}, 0};
    // An exact or fixed value is also stored in the message of its side: invalue "0x10" gives the
    // in message the value 16, and value="7" gives the out message 7. Ranges, DIRECT and
    // animations leave it 0. A message taken over by action gets value 0 too, although the play
    // binding itself sends 127. BLINK works without a definition in the file because it is built
    // in.
    const struct
    {
        const char* xml;
        In in;
        Value value;
        NoMatch noMatch;
        Side inSide, outSide;
    } cases[] = {
        // clang-format off
        // Empty "invalue": every value; a reference by action takes the binding's message.
        {R"(<light inaction="ACTION_PLAY" invalue="" action="ACTION_PLAY"/>)",
         {0, 0, 0, 127}, {0, 0, 0, 0, ""}, {false, 0, 0, ""},
         {{9, 1, 36, 0, 0}, ACTION_PLAY}, {{9, 1, 36, 0, 0}, ACTION_PLAY}},
        {R"(<light innote="5" invalue="5-20" command="9" value="7" nmvalue="3"/>)",
         {2, 0, 5, 20}, {2, 7, 0, 0, ""}, {true, 2, 3, ""},
         {{0, 0, 5, 0, 0}, 0}, {{9, 0, 0, 7, 0}, 0}},
        {R"(<light invalue="0x10" value="DIRECT" nmvalue="BLINK"/>)",
         {1, 16, 0, 0}, {1, 0, 0, 0, ""}, {true, 4, 0, "BLINK"},
         {{0, 0, 0, 16, 0}, 0}, none},
        // Split at the first "-": "-5" is the range 0..5.
        {R"(<light invalue="-5" value="10-0x20"/>)",
         {2, 0, 0, 5}, {3, 0, 10, 32, ""}, {false, 0, 0, ""}, none, none},
        // "nmvalue" only where some values fail: not for every value, not for a range of 127 or more.
        {R"(<light value="BLINK" nmvalue="9"/>)",
         {0, 0, 0, 127}, {4, 0, 0, 0, "BLINK"}, {false, 0, 0, ""}, none, none},
        {R"(<light invalue="0-127" nmvalue="9"/>)",
         {2, 0, 0, 127}, {0, 0, 0, 0, ""}, {false, 0, 0, ""}, none, none},
        {R"(<light invalue="1-127" nmvalue="9"/>)",
         {2, 0, 1, 127}, {0, 0, 0, 0, ""}, {true, 2, 9, ""}, none, none},
        // A name that is no animation (yet) is a fixed value: its digits, or 0. "DIRECT" is exact.
        {R"(<light value="LATER" invalue="1"/>)",
         {1, 1, 0, 0}, {2, 0, 0, 0, ""}, {false, 0, 0, ""}, {{0, 0, 0, 1, 0}, 0}, none},
        {R"(<light value="direct"/>)",
         {0, 0, 0, 127}, {2, 0, 0, 0, ""}, {false, 0, 0, ""}, none, none},
        // An action without a binding before the light leaves no message on that side, only the action.
        {R"(<light inaction="ACTION_DECK_PLAYING" invalue="0" action="ACTION_CUE" value="BLINK" nmvalue="127"/>)",
         {1, 0, 0, 0}, {4, 0, 0, 0, "BLINK"}, {true, 2, 127, ""},
         {{-1, -1, -1, 0, -1}, ACTION_DECK_PLAYING}, {{-1, -1, -1, 0, -1}, ACTION_CUE}},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        // The play binding goes first, since a light can take a message by action only from
        // bindings already read.
        auto m = load(inSubmap(play + c.xml));
        ASSERT_EQ(m->submaps()[0]->lights().size(), 1u);
        // The reference points into the mapping, so m has to live until the last check of this
        // round.
        const MapLight& l = *m->submaps()[0]->lights()[0];
        EXPECT_EQ(std::make_tuple(l.inValueMode, l.inValue, l.inMin, l.inMax),
                  std::make_tuple(c.in.mode, c.in.value, c.in.min, c.in.max));
        EXPECT_EQ(std::make_tuple(l.valueMode, l.value, l.valueFrom, l.valueTo),
                  std::make_tuple(c.value.mode, c.value.value, c.value.from, c.value.to));
        EXPECT_STREQ(l.animationName.c_str(), c.value.animation);
        EXPECT_EQ(std::make_tuple(l.hasNoMatchValue, l.noMatchMode, l.noMatchValue),
                  std::make_tuple(c.noMatch.has, c.noMatch.mode, c.noMatch.value));
        EXPECT_STREQ(l.noMatchAnimationName.c_str(), c.noMatch.animation);
        EXPECT_EQ(fields(l.inMessage), c.inSide.message);
        EXPECT_EQ(l.inMessage.action, c.inSide.action);
        EXPECT_EQ(fields(l.outMessage), c.outSide.message);
        EXPECT_EQ(l.outMessage.action, c.outSide.action);
    }
}

TEST_F(MappingFile, LightsSeeOnlyWhatComesBeforeThem)
{
    // The same name, LATE, is used before and after its definition. The first light must read it
    // as a fixed value, the second as an animation, which shows that names are resolved while
    // reading and not in a later pass.
    auto m = load(mappingXml(R"(<submap type="MAPSUBMAP_PLAYER" typeindex="0">
          <light inaction="ACTION_PLAY" value="LATE"/>
          <control command="9" channel="1" note="36" buttontype="push" target="ACTION_PLAY"/>
        </submap>
        <valueanimation name="LATE" loop="true"><key value="1" time="10"/></valueanimation>
        <submap type="MAPSUBMAP_PLAYER" typeindex="1"><light value="LATE"/></submap>)"));
    const MapLight& early = *m->submaps()[0]->lights()[0];
    // The value is 0 while the other four fields are -1, so kEmpty wouldn't match here.
    EXPECT_EQ(fields(early.inMessage), (Msg{-1, -1, -1, 0, -1})) << "no binding before it: no message";
    EXPECT_EQ(early.inMessage.action, ACTION_PLAY);
    EXPECT_EQ(early.valueMode, MapLight::VALUE_FIXED);
    const MapLight& late = *m->submaps()[1]->lights()[0];
    EXPECT_EQ(late.valueMode, MapLight::VALUE_ANIMATION);
    EXPECT_STREQ(late.animationName.c_str(), "LATE");
}

TEST_F(MappingFile, ReadsTheDocumentShape)
{
    // The first "mapping" element anywhere, depth first; unknown elements and text are skipped.
    auto m = load(R"(<?xml version="1.0"?><outer><other><mapping name="inner">
        <reset command="0xB0" channel="2" note="3" value="4"/>
        <unknown/>text
        <valueanimation name="A" loop="yes"><key value="5" time="6" eval="LINEAR"/><nokey/></valueanimation>
        <submap name="s" type="MAPSUBMAP_EFFECTSPANEL" typeindex="0x2"><x/></submap>
      </mapping></other><mapping name="second"/></outer>)");
    EXPECT_STREQ(m->name().c_str(), "inner");
    const MidiMessage& reset = m->resetMessage();
    // Numbers may be given in hex: 0xB0 is 176, and the submap's index 0x2 is 2.
    EXPECT_EQ(std::make_tuple(reset.command, reset.channel, reset.note, reset.value), std::make_tuple(176, 2, 3, 4));
    // The built-in BLINK takes index 0, so animations from the file start at index 1.
    ASSERT_EQ(m->animations().size(), 2u);
    EXPECT_STREQ(m->animations()[0].name.c_str(), "BLINK");
    const ValueAnimation& a = m->animations()[1];
    EXPECT_STREQ(a.name.c_str(), "A");
    // The text "yes" doesn't count as true, so the animation doesn't loop.
    EXPECT_EQ(a.loop, 0);
    ASSERT_EQ(a.keys.size(), 1u);
    // The third field is the eval setting, for which LINEAR reads as 1. The nokey element adds no
    // key.
    EXPECT_EQ(a.keys[0], (AnimationKey{5, 6, 1}));
    ASSERT_EQ(m->submaps().size(), 1u);
    EXPECT_EQ(m->submaps()[0]->type(), MAPSUBMAP_EFFECTSPANEL);
    EXPECT_EQ(m->submaps()[0]->typeIndex(), 2);
    // Reading alone must not mark the mapping as changed, otherwise it would rewrite the user's
    // file when it goes away.
    EXPECT_FALSE(m->isChanged());
    const std::string written = bytesOf(*m);
    // Unknown elements of the mapping and of its submaps are written back; inside an animation they are not kept.
    EXPECT_NE(written.find("<unknown/>"), std::string::npos);
    EXPECT_NE(written.find("<x/>"), std::string::npos);
    EXPECT_EQ(written.find("nokey"), std::string::npos);
}

TEST_F(MappingFile, WritesOnlyWhatReadingWouldNotAssume)
{
    // Each pair is a binding as given and the exact text expected for it. A missing layer is
    // written as 0. In the first pair the downDown and upDown messages differ only in value, 127
    // against 0, and nothing else is set, which is the push shape. The third pair drops "to" and
    // "max" because 127 is what the reader would assume. An unknown mode or action doesn't keep
    // its own text but is written under the name of the value it was read as.
    const struct
    {
        const char* control;
        const char* written;
    } cases[] = {
        // A custom button with the push shape is written as a push button.
        {R"(<control name="n" ddcommand="9" ddchannel="1" ddnote="36" ddlayer="0" ddvalue="127" udcommand="9"
                     udchannel="1" udnote="36" udlayer="0" udvalue="0" buttontype="custom" target="ACTION_PLAY"/>)",
         R"(<control name="n" command="9" channel="1" note="36" layer="0" buttontype="push" target="ACTION_PLAY"/>)"},
        // ... and one whose upDown copies downDown as a toggle button.
        {R"(<control ddcommand="9" ddchannel="1" ddnote="36" ddvalue="127" udcommand="9" buttontype="custom"
                     target="ACTION_PLAY"/>)",
         R"(<control command="9" channel="1" note="36" layer="0" buttontype="toggle" target="ACTION_PLAY"/>)"},
        {R"(<control command="11" channel="1" note="7" layer="0" to="127" max="127" target="ACTION_PITCH"/>)",
         R"(<control command="11" channel="1" note="7" layer="0" target="ACTION_PITCH"/>)"},
        // A relative binding never writes "to" and "max".
        {R"(<control command="11" channel="1" note="7" layer="0" mode="WHEELMODE_3F41" to="20" max="30"
                     steps="1" ticks="1" target="ACTION_PITCH"/>)",
         R"(<control command="11" channel="1" note="7" layer="0" mode="WHEELMODE_3F41" target="ACTION_PITCH"/>)"},
        {R"(<control command="11" channel="1" note="7" layer="0" mode="nonsense" target="ACTION_PITCH"/>)",
         R"(<control command="11" channel="1" note="7" layer="0" mode="WHEELMODE_NOMODE" target="ACTION_PITCH"/>)"},
        {R"(<control command="9" channel="1" note="7" layer="0" buttontype="push" target="ACTION_NOT_THERE"/>)",
         R"(<control command="9" channel="1" note="7" layer="0" buttontype="push" target="ACTION_NOACTION"/>)"},
    };
    for (const auto& c : cases) {
        auto m = load(inSubmap(c.control));
        // The search is for the whole element, so the order of the attributes counts as well as
        // their values.
        EXPECT_NE(bytesOf(*m).find(c.written), std::string::npos) << c.control << "\n" << bytesOf(*m);
    }
    // The simplification reaches the mapping's own binding too.
    auto m = load(inSubmap(cases[0].control));
    (void)bytesOf(*m);
    EXPECT_EQ(m->submaps()[0]->controls()[0]->control.buttonPart().buttonType, MidiButton::PUSH);
}

TEST_F(MappingFile, RoundTripIsStableAndKeepsEverything)
{
    // The first write may differ from the source text, since defaults are dropped and shapes
    // simplified. Stability is therefore measured from the first written form to the second.
    auto first = load(kFullMapping);
    const std::string written = bytesOf(*first);
    // Searches for the name together with the loop attribute, as only a definition has both. A
    // light that merely refers to BLINK must not trip the check.
    EXPECT_EQ(written.find("BLINK\" loop"), std::string::npos) << "the built-in animation is never written";
    // Searching backwards from position 0 can match only at the very start, so this tests that the
    // text begins with the declaration.
    EXPECT_EQ(written.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);

    // A file name of its own keeps the second mapping apart from the first, which is still open.
    auto second = load(written, "second_mapping.xml");
    EXPECT_EQ(bytesOf(*second), written);
    ASSERT_EQ(second->submaps().size(), first->submaps().size());
    for (size_t i = 0; i < first->submaps().size(); ++i) {
        const MapSubmap& a = *first->submaps()[i];
        const MapSubmap& b = *second->submaps()[i];
        EXPECT_STREQ(a.name().c_str(), b.name().c_str());
        ASSERT_EQ(a.controls().size(), b.controls().size());
        for (size_t j = 0; j < a.controls().size(); ++j)
            EXPECT_STREQ(a.controls()[j]->control.toString().c_str(), b.controls()[j]->control.toString().c_str());
        EXPECT_EQ(a.lights().size(), b.lights().size());
    }
    // BLINK plus the two animations of the file: the built-in one must neither be lost nor appear
    // twice after a round trip.
    ASSERT_EQ(second->animations().size(), 3u);
    EXPECT_EQ(second->animations()[1].keys, first->animations()[1].keys);
    // Fixed counts guard against both mappings being equally incomplete, which the comparisons
    // between them would not notice.
    EXPECT_EQ(first->submaps()[0]->controls().size(), 9u);
    EXPECT_EQ(first->submaps()[0]->lights().size(), 6u);
}

TEST_F(MappingFile, ResetMessageWrittenOnlyWhenTheFileHasOne)
{
    auto plain = load(mappingXml(""));
    EXPECT_EQ(bytesOf(*plain).find("<reset"), std::string::npos) << "nothing the file did not have";
    // A reset whose four fields are all -1 counts as not set, so it isn't written back.
    auto unset = load(mappingXml(R"(<reset command="-1" channel="-1" note="-1" value="-1"/>)"));
    EXPECT_EQ(bytesOf(*unset).find("<reset"), std::string::npos);
    // Zero is a real value here, unlike -1, so this message has to survive.
    auto given = load(mappingXml(R"(<reset command="0" channel="1" note="0" value="0"/>)"));
    EXPECT_NE(bytesOf(*given).find(R"(<reset command="0" channel="1" note="0" value="0"/>)"), std::string::npos);
}

// Saving a learned binding into a hand-written file keeps what the user wrote: the comments (before the mapping,
// among the submaps, before a binding or a light, at the end), elements the reader does not know, in UTF-8, and adds
// no reset the file did not have; a second save changes nothing more.
TEST_F(MappingFile, SavingALearnKeepsTheUsersCommentsAndUnknownContent)
{
    // The name holds the single byte E9, which is an accented e only under the declared
    // ISO-8859-1. The reader therefore has to honour the declaration and can't just copy the
    // bytes.
    const std::string original = std::string("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n") +
                                 "<!-- My controller, tuned by hand -->\n"
                                 "<mapping name=\"Caf\xE9\">\n"
                                 "  <!-- deck A -->\n"
                                 "  <submap type=\"MAPSUBMAP_PLAYER\" typeindex=\"0\">\n"
                                 "    <!-- the big play key -->\n"
                                 "    <control command=\"9\" channel=\"1\" note=\"36\" buttontype=\"push\" "
                                 "target=\"ACTION_PLAY\"/>\n"
                                 "    <note author=\"me\">kept as it is</note>\n"
                                 "    <!-- its light -->\n"
                                 "    <light inaction=\"ACTION_PLAY\" command=\"9\" channel=\"1\" note=\"36\" "
                                 "value=\"127\"/>\n"
                                 "    <!-- more to come -->\n"
                                 "  </submap>\n"
                                 "  <extension kind=\"future\"/>\n"
                                 "</mapping>\n";
    auto m = load(original);
    MidiButton learned; // a learned push button
    learned.action = ACTION_CUE;
    learned.buttonType = MidiButton::PUSH;
    learned.downDown = {9, 1, 40, 127, 0};
    learned.upDown = {9, 1, 40, 0, 0};
    // Storing the binding is what marks the mapping as changed. Without it, save(false) would
    // write nothing and return false.
    m->setControl(Control(learned, false), MAPSUBMAP_PLAYER, 0);
    ASSERT_TRUE(m->save(false));
    const std::string saved = fileBytes(path("m_mapping.xml"));
    EXPECT_EQ(saved.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
    // The one byte E9 has become the two bytes C3 A9, the UTF-8 form of the same letter, in line
    // with the new declaration.
    EXPECT_NE(saved.find("name=\"Caf\xC3\xA9\""), std::string::npos) << "the name in UTF-8";
    EXPECT_EQ(saved.find("<reset"), std::string::npos);
    // Listed in the order of the original text, because the loop below checks the order too.
    const char* kept[] = {"<!-- My controller, tuned by hand -->",
                          "<!-- deck A -->",
                          "<!-- the big play key -->",
                          "<note author=\"me\">kept as it is</note>",
                          "<!-- its light -->",
                          "<!-- more to come -->",
                          "<extension kind=\"future\"/>"};
    size_t at = 0;
    for (const char* text : kept) {
        SCOPED_TRACE(text);
        const size_t found = saved.find(text);
        ASSERT_NE(found, std::string::npos);
        // Each search starts from the beginning of the file, so a piece that moved ahead of its
        // predecessor is still found, but at a smaller position, and fails here.
        EXPECT_GE(found, at) << "in the file's order";
        at = found;
    }
    // The light has note 36 as well, but the binding comes first, so the first match is the
    // binding the comment belongs to.
    EXPECT_LT(saved.find("<!-- the big play key -->"), saved.find("note=\"36\""));
    EXPECT_LT(saved.find("<!-- its light -->"), saved.find("<light"));
    EXPECT_NE(saved.find("note=\"40\""), std::string::npos);

    // Reads the saved file back. The learned binding must have joined the existing submap, giving
    // one submap with two bindings instead of a second submap.
    auto reread = open();
    ASSERT_EQ(reread->submaps().size(), 1u);
    EXPECT_EQ(reread->submaps()[0]->controls().size(), 2u);
    EXPECT_EQ(bytesOf(*reread), saved) << "settled after one save";
}

TEST_F(MappingFile, SavesOnlyWhenChangedOrForced)
{
    const std::string original = mappingXml("", " name=\"kept\"");
    auto m = load(original);
    // False means that nothing was written, which the comparison with the original bytes confirms.
    EXPECT_FALSE(m->save(false));
    EXPECT_EQ(fileBytes(path("m_mapping.xml")), original);
    // The mapping has no submap, so there is nothing to remove, yet the call still counts as a
    // change.
    m->removeAction(ACTION_PLAY, MAPSUBMAP_PLAYER, 0);
    EXPECT_TRUE(m->hasUnsavedChanges());
    EXPECT_TRUE(m->save(false));
    EXPECT_FALSE(m->hasUnsavedChanges());
    EXPECT_TRUE(m->isChanged()) << "saving keeps the changed mark";
    EXPECT_EQ(fileBytes(path("m_mapping.xml")), bytesOf(*m));

    // A changed mapping writes itself once more when it goes away.
    writeFileBytes(path("m_mapping.xml"), "stale");
    // The changed mark outlives the save, so going away writes the file again even with no unsaved
    // changes. The stale text is thereby replaced, and the reopened mapping has its name back.
    m.reset();
    auto again = open();
    EXPECT_STREQ(again->name().c_str(), "kept");
    // An unchanged one leaves its file alone.
    writeFileBytes(path("m_mapping.xml"), "stale");
    // This mapping was only read, so its changed mark is not set and the stale text must remain.
    again.reset();
    EXPECT_EQ(fileBytes(path("m_mapping.xml")), "stale");
}

// Steps and ticks from a careless or hostile file, or typed into the editor, stay within 1 .. 65536, and a full turn
// of a 14-bit wheel with the largest setting gives a step count a gear can still add to an index.
TEST_F(MappingFile, StepsAndTicksFromAFileOrTheEditorStayBounded)
{
    // Each row gives one setting by both routes. 99999999999 doesn't fit in a 32-bit int, so its
    // typed counterpart is INT_MAX, and both must end at the upper bound. Zero and negative
    // numbers end at 1, while 65536 and 3 are within the range and pass unchanged.
    const struct
    {
        const char* text; // as the file gives it
        int typed;        // as the editor gives it
        int bounded;
    } cases[] = {
        {"1000000000", 1000000000, MidiControlChange::kMaxSteps},
        {"99999999999", INT_MAX, MidiControlChange::kMaxSteps},
        {"0x7fffffff", INT_MAX, MidiControlChange::kMaxSteps},
        {"-5", -5, 1},
        {"-2147483648", INT_MIN, 1},
        {"0", 0, 1},
        {"65536", 65536, 65536},
        {"3", 3, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The lnote attribute gives the wheel a second half, which the 14-bit turns further down
        // rely on.
        const std::string xml = std::string(R"(<control command="11" channel="1" note="20" lnote="52" )") +
                                R"(mode="WHEELMODE_7F01" steps=")" + c.text + R"(" ticks=")" + c.text +
                                R"(" target="ACTION_TRACK"/>)";
        Control fromFile = readBinding(xml);
        // Starts as a copy of the binding from the file, so the setters have to bring the raw
        // numbers to the same bounds by themselves.
        Control typed = fromFile;
        typed.setSteps(c.typed);
        typed.setTicks(c.typed);
        // Pointers let one loop check both bindings without copying them.
        for (Control* binding : {&fromFile, &typed}) {
            EXPECT_EQ(binding->controlChangePart().steps, c.bounded);
            EXPECT_EQ(binding->controlChangePart().ticks, c.bounded);
        }
        // Ticks of 1 and the largest steps: the largest 14-bit turn each way (after one message that starts it).
        fromFile.setTicks(1);
        // The setter bounds INT_MAX to kMaxSteps, so the turns below use the largest setting
        // reachable through it.
        fromFile.setSteps(INT_MAX);
        // The first message only starts the wheel, so a step count is read only after the messages
        // that follow.
        fromFile.process({11, 1, 52, 0x01, 0});
        // With the low half 0x7F the raw values are 63 * 128 + 127 = 8191 and 64 * 128 + 127 =
        // 8319, one on each side of 8192, the middle of the 14-bit range.
        for (const int msb : {0x3F, 0x40}) {
            fromFile.process({11, 1, 20, msb, 0});
            fromFile.process({11, 1, 52, 0x7F, 0});
            const int steps = fromFile.relativeSteps(false);
            EXPECT_NE(steps, 0);
            // Widened to 64 bits before abs, because the absolute value of INT_MIN doesn't fit in
            // an int.
            EXPECT_LE(std::abs(static_cast<int64_t>(steps)), Control::kMaxRelativeSteps);
        }
    }
    // A binding given more steps directly (not through a setter) still never overflows.
    Control direct = readBinding(R"(<control command="11" channel="1" note="20" lnote="52" mode="WHEELMODE_7F01"/>)");
    direct.process({11, 1, 52, 0x01, 0});
    for (const int steps : {INT_MAX, INT_MIN}) {
        // Writing the field skips the bounds of setSteps, so the step calculation itself has to
        // cope with any int.
        direct.controlChangePart().steps = steps;
        direct.process({11, 1, 20, 0x40, 0});
        direct.process({11, 1, 52, 0x00, 0});
        // The halves 0x40 and 0x00 make 64 * 128 = 8192, and such a turn times INT_MAX or INT_MIN
        // is far outside an int. The result must stop exactly at the limit instead of wrapping.
        // Only the size is checked here, not the direction.
        EXPECT_EQ(std::abs(static_cast<int64_t>(direct.relativeSteps(false))), Control::kMaxRelativeSteps);
    }
}
