#pragma once

#include "base/primitives/String.h"

#include <QMetaType>
#include <QStringList>

namespace os::mapping
{

// Every command a binding, a gear or the skin can name. The ids and names come from ActionTable.def; the values are
// not contiguous (each effect parameter family reserves 20 ids of which only the first is named). Values outside the
// enum (composed effect-parameter ids, ids parsed from texts) are carried in the same type.
enum Actions : int
{
#define KESTRO_ACTION(name, id, text, type, toggle) name = id,
#include "controllers/mapping/ActionTable.def"
#undef KESTRO_ACTION
};

// The control type of an action: how the editor offers it and what a learn waits for.
enum ActionType : int
{
    ACTIONTYPE_NONE = 0,
    ACTIONTYPE_BUTTON = 1,
    ACTIONTYPE_SLIDER = 2,
    ACTIONTYPE_WHEEL = 3,
    ACTIONTYPE_KNOB = 4,
};

// Kinds of an effect-parameter action (not the ActionType numbering).
enum EffectControlKind : int
{
    EFFECTCONTROL_KNOB = 0,
    EFFECTCONTROL_SLIDER = 1,
    EFFECTCONTROL_BUTTON = 2,
};

// All functions below are stateless (the lookup tables are built once, thread-safely) and may be called from any
// thread.

// The text of an id: a composed text for effect-parameter ids ("ACTION_EFFECT3_SLIDER7",
// "ACTION_EFFECT_SELECTED_KNOB0"), the enum name for the 446 named actions, else "ACTION_NOACTION".
[[nodiscard]] String actionName(int id);
// The id of a text; ACTION_NOACTION when the text names no action. Exact, case-sensitive. Effect-parameter texts are
// parsed without a range test ("ACTION_EFFECT25_KNOB3" gives 871); long digit runs wrap as String::toInt does.
[[nodiscard]] Actions actionFromName(const String& text);
// True for an effect-parameter id with its effect (-1 for the selected effect), parameter 0..19 and kind; false with
// all three 0 for any other id.
bool decodeEffectActionId(int id, int& effect, int& parameter, int& kind);
// The inverse for texts. False, with zeros, when the text holds no "ACTION_EFFECT<n>" or holds "ACTION_EFFECTS" or
// "ACTION_EFFECT_" (other than "ACTION_EFFECT_SELECTED"). True otherwise, also when no kind is found (kind -1).
bool parseEffectActionName(const String& text, int& effect, int& parameter, int& kind);
// 0 when the text contains "KNOB", else 1 for "SLIDER", else 2 for "BUTTON", else -1.
[[nodiscard]] int effectControlKindFromName(const String& text);
// The parameter number of an effect-parameter text of the given kind; -1 for a kind other than 0, 1 or 2.
[[nodiscard]] int effectParameterFromName(const String& text, int kind);
[[nodiscard]] ActionType actionType(int id);
// Whether a button learned for the action becomes a toggle button.
[[nodiscard]] bool isToggleAction(int id);
// The eight wheel-mode labels offered by the mapping editor, index = wheel mode ("" for mode 0, ..., "ABS").
[[nodiscard]] QStringList encoderModeNames();

} // namespace os::mapping

Q_DECLARE_METATYPE(os::mapping::Actions)
