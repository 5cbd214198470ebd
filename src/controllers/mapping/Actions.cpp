/*
 * Translates between action ids, their texts and their control types. Named actions come from one
 * table, searched by id or through a text index built from it. Effect-parameter actions are
 * computed instead: an id is a base for the control kind plus 20 per effect plus the parameter,
 * and the text is composed from the same three numbers. Lookups by id try the computed ranges
 * first, whereas lookups by text try the table first and parse only when that fails.
 */
#include "controllers/mapping/Actions.h"

#include "controllers/mapping/WheelMode.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace os::mapping
{

namespace
{

// Whether a row's name serves as its text. A NOTEXT row is left out of the text index, and
// actionName gives "ACTION_NOACTION" for it.
enum class RowText
{
    TEXT,
    NOTEXT
};
enum class RowToggle
{
    TOGGLE,
    PLAIN
};

struct ActionRow
{
    const char* name;
    int id;
    RowText text;
    ActionType type;
    RowToggle toggle;
};

// The same definition list creates the enum, so names and ids cannot drift apart. Rows must stay
// in ascending id order, because rowOf does a binary search.
constexpr ActionRow kRows[] = {
#define KESTRO_ACTION(name, id, text, type, toggle) {#name, id, RowText::text, ACTIONTYPE_##type, RowToggle::toggle},
#include "controllers/mapping/ActionTable.def"
#undef KESTRO_ACTION
};

// The row of a named id, or null. The table is sorted by id.
const ActionRow* rowOf(int id)
{
    const auto* end = std::end(kRows);
    const auto* it =
        std::lower_bound(std::begin(kRows), end, id, [](const ActionRow& row, int v) { return row.id < v; });
    return it != end && it->id == id ? it : nullptr;
}

// The named actions whose name is their text, by text. Built once on first use.
const std::unordered_map<std::string_view, int>& actionsByText()
{
    static const std::unordered_map<std::string_view, int> map = [] {
        // The keys are views of the string literals in kRows, which live as long as the program,
        // so no text is copied. If two rows shared a text, emplace would keep the first.
        std::unordered_map<std::string_view, int> m;
        for (const ActionRow& row : kRows) {
            if (row.text == RowText::TEXT)
                m.emplace(row.name, row.id);
        }
        return m;
    }();
    return map;
}

// The text as ASCII bytes; false when it holds anything else (no action text does).
bool toAscii(const String& text, std::string& out)
{
    // size() counts one more than the characters to read, so the last one is left out; the test
    // for 0 keeps the subtraction from wrapping.
    const uint64_t length = text.size() == 0 ? 0 : text.size() - 1;
    out.clear();
    out.reserve(length);
    for (uint64_t i = 0; i < length; ++i) {
        const uint32_t c = text.at(i);
        if (c == 0 || c > 0x7F)
            return false;
        out.push_back(static_cast<char>(c));
    }
    return true;
}

bool contains(const String& text, const char* needle)
{
    return text.find(needle) >= 0;
}

// base + factor * a + b in wrapping 32-bit arithmetic: parsed numbers are not range-checked.
Actions composed(int base, int factor, int a, int b)
{
    // Unsigned arithmetic wraps where signed overflow would be undefined. Effect 25 with parameter
    // 3 and factor 20 adds 503 to the base.
    const uint32_t v = static_cast<uint32_t>(base) + static_cast<uint32_t>(factor) * static_cast<uint32_t>(a) +
                       static_cast<uint32_t>(b);
    return static_cast<Actions>(static_cast<int>(v));
}

constexpr int kEffectCount = 21;
constexpr int kParameterCount = 20;
// 21 effects of 20 parameters make 420 ids for each control kind.
constexpr int kFamilySize = kEffectCount * kParameterCount;
// This array and the two below are indexed by EffectControlKind, so all three must keep the order
// knob, slider, button.
constexpr int kEffectBases[] = {ACTION_EFFECT0_KNOB, ACTION_EFFECT0_SLIDER, ACTION_EFFECT0_BUTTON};
constexpr int kSelectedBases[] = {ACTION_EFFECT_SELECTED_KNOB, ACTION_EFFECT_SELECTED_SLIDER,
                                  ACTION_EFFECT_SELECTED_BUTTON};
constexpr const char* kKindNames[] = {"_KNOB", "_SLIDER", "_BUTTON"};
constexpr int kEffectPrefixLength = 13; // "ACTION_EFFECT"

} // namespace

bool decodeEffectActionId(int id, int& effect, int& parameter, int& kind)
{
    for (int k = 0; k < 3; ++k) {
        if (id >= kSelectedBases[k] && id < kSelectedBases[k] + kParameterCount) {
            effect = -1;
            parameter = id - kSelectedBases[k];
            kind = k;
            return true;
        }
        if (id >= kEffectBases[k] && id < kEffectBases[k] + kFamilySize) {
            // Offset 67 from the knob base gives effect 67 / 20 = 3 and parameter 67 % 20 = 7, the
            // action "ACTION_EFFECT3_KNOB7".
            effect = (id - kEffectBases[k]) / kParameterCount;
            parameter = (id - kEffectBases[k]) % kParameterCount;
            kind = k;
            return true;
        }
    }
    effect = parameter = kind = 0;
    return false;
}

String actionName(int id)
{
    int effect = 0;
    int parameter = 0;
    int kind = 0;
    // Computed ids come first, since most of them have no row in the table.
    if (decodeEffectActionId(id, effect, parameter, kind)) {
        String text("ACTION_EFFECT");
        if (effect == -1)
            text += "_SELECTED";
        else
            text += effect;
        text += kKindNames[kind];
        text += parameter;
        return text;
    }
    const ActionRow* row = rowOf(id);
    // An unknown id and a row without text end the same way.
    return String(row != nullptr && row->text == RowText::TEXT ? row->name : "ACTION_NOACTION");
}

int effectControlKindFromName(const String& text)
{
    if (contains(text, "KNOB"))
        return EFFECTCONTROL_KNOB;
    if (contains(text, "SLIDER"))
        return EFFECTCONTROL_SLIDER;
    if (contains(text, "BUTTON"))
        return EFFECTCONTROL_BUTTON;
    return -1;
}

int effectParameterFromName(const String& text, int kind)
{
    if (kind < EFFECTCONTROL_KNOB || kind > EFFECTCONTROL_BUTTON)
        return -1;
    std::vector<String> pieces;
    // "ACTION_EFFECT3_SLIDER7" loses 13 characters and splits into "3" and "SLIDER7"; dropping the
    // 6 letters of the kind leaves 7. The prefix is cut by length and not searched for, so the
    // text must begin with it.
    text.substr(kEffectPrefixLength, UINT64_MAX).split('_', pieces);
    const uint64_t kindLength = kind == EFFECTCONTROL_KNOB ? 4 : 6; // "KNOB", "SLIDER", "BUTTON"
    return pieces.back().substr(kindLength, UINT64_MAX).toInt();
}

bool parseEffectActionName(const String& text, int& effect, int& parameter, int& kind)
{
    // Tested first, because a selected-effect text also contains "ACTION_EFFECT_", which the other
    // branch rejects.
    if (contains(text, "ACTION_EFFECT_SELECTED")) {
        effect = -1;
    } else {
        if (!contains(text, "ACTION_EFFECT") || contains(text, "ACTION_EFFECTS") || contains(text, "ACTION_EFFECT_")) {
            effect = parameter = kind = 0;
            return false;
        }
        const int64_t end = text.find("_", kEffectPrefixLength);
        // In "ACTION_EFFECT12_KNOB3" the next underscore is at 15, so 15 - 13 = 2 characters,
        // "12", are read. Without an underscore the rest of the text is taken.
        const uint64_t count = end < 0 ? UINT64_MAX : static_cast<uint64_t>(end) - kEffectPrefixLength;
        effect = text.substr(kEffectPrefixLength, count).toInt();
    }
    kind = effectControlKindFromName(text);
    parameter = effectParameterFromName(text, kind);
    return true;
}

Actions actionFromName(const String& text)
{
    std::string ascii;
    if (toAscii(text, ascii)) {
        // An exact table match wins over parsing, so a named effect action gets its id straight
        // from its row.
        const auto& byText = actionsByText();
        const auto it = byText.find(ascii);
        if (it != byText.end())
            return static_cast<Actions>(it->second);
    }
    int effect = 0;
    int parameter = 0;
    int kind = 0;
    // The order matters: selected and enabled texts both contain "ACTION_EFFECT" too, and the
    // general case at the end would refuse the enabled ones.
    if (contains(text, "ACTION_EFFECT_SELECTED")) {
        parseEffectActionName(text, effect, parameter, kind);
        return kind >= 0 && kind < 3 ? composed(kSelectedBases[kind], 0, 0, parameter) : ACTION_NOACTION;
    }
    if (contains(text, "ACTION_EFFECT_ENABLED_")) {
        std::vector<String> pieces;
        text.split('_', pieces);
        // The number after the last underscore is added to the first id, so
        // "ACTION_EFFECT_ENABLED_4" gives that id plus 4.
        return composed(ACTION_EFFECT_ENABLED_0, 0, 0, pieces.back().toInt());
    }
    if (contains(text, "ACTION_EFFECT")) {
        if (!parseEffectActionName(text, effect, parameter, kind))
            return ACTION_NOACTION;
        // Parsing succeeds even when no kind is found, so kind may be -1 here and must be tested
        // before it indexes the bases.
        return kind >= 0 && kind < 3 ? composed(kEffectBases[kind], kParameterCount, effect, parameter)
                                     : ACTION_NOACTION;
    }
    return ACTION_NOACTION;
}

ActionType actionType(int id)
{
    // Translates between two numberings: knob is kind 0 but action type 4.
    static constexpr ActionType kByKind[] = {ACTIONTYPE_KNOB, ACTIONTYPE_SLIDER, ACTIONTYPE_BUTTON};
    int effect = 0;
    int parameter = 0;
    int kind = 0;
    if (decodeEffectActionId(id, effect, parameter, kind))
        return kByKind[kind];
    const ActionRow* row = rowOf(id);
    return row != nullptr ? row->type : ACTIONTYPE_NONE;
}

bool isToggleAction(int id)
{
    // Only the table is asked, so an effect-parameter id without a row is never a toggle.
    const ActionRow* row = rowOf(id);
    return row != nullptr && row->toggle == RowToggle::TOGGLE;
}

QStringList encoderModeNames()
{
    static const QStringList names = [] {
        QStringList list;
        // Goes through the modes upwards without a gap, since a label's place in the list must
        // equal its mode number.
        for (int mode = WHEELMODE_NOMODE; mode <= WHEELMODE_ABSOLUTE; ++mode)
            list.append(QString::fromUtf8(wheelModeShortName(mode).c_str()));
        return list;
    }();
    return names;
}

} // namespace os::mapping
