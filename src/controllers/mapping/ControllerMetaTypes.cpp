/*
 * Registers the controller value types with Qt's meta-type system. One function does all the work,
 * passing nearly every type through a small template that registers it under two spellings. It
 * must run before the first queued signal or by-name lookup that relies on one of these names.
 */
#include "controllers/mapping/ControllerMetaTypes.h"

#include "controllers/mapping/Actions.h"
#include "controllers/mapping/Control.h"
#include "controllers/mapping/MidiButton.h"
#include "controllers/mapping/MidiControlChange.h"
#include "controllers/mapping/MidiLearnState.h"
#include "controllers/mapping/MidiMessage.h"

#include <QMetaType>

namespace os::mapping
{

namespace
{

// Qt finds a type by the text of its name, and a signal signature may spell it with or without the
// namespace, so both spellings have to lead to T.
template <typename T> void registerUnderBothNames(const char* qualifiedName, const char* shortName)
{
    qRegisterMetaType<T>(qualifiedName);
    qRegisterMetaType<T>(shortName);
}

} // namespace

void registerControllerMetaTypes()
{
    // This type gets the short name only, so a lookup by its qualified spelling is not covered
    // here.
    qRegisterMetaType<MidiLearnState>("MidiLearnState");
    registerUnderBothNames<Actions>("os::mapping::Actions", "Actions");
    registerUnderBothNames<MidiMessage>("os::mapping::MidiMessage", "MidiMessage");
    registerUnderBothNames<MidiAction>("os::mapping::MidiAction", "MidiAction");
    registerUnderBothNames<MidiLayeredMessage>("os::mapping::MidiLayeredMessage", "MidiLayeredMessage");
    registerUnderBothNames<MidiLayeredActionMessage>("os::mapping::MidiLayeredActionMessage",
                                                     "MidiLayeredActionMessage");
    registerUnderBothNames<MidiButton>("os::mapping::MidiButton", "MidiButton");
    registerUnderBothNames<MidiControlChange>("os::mapping::MidiControlChange", "MidiControlChange");
    registerUnderBothNames<Control>("os::mapping::Control", "Control");
}

} // namespace os::mapping
