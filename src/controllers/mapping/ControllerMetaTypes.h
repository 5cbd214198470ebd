#pragma once

namespace os::mapping
{

// Registers the controller value types with the meta-type system so that they travel through queued signals and
// QVariant: "MidiLearnState", then Actions, MidiMessage, MidiAction, MidiLayeredMessage, MidiLayeredActionMessage,
// MidiButton, MidiControlChange and Control, each under its qualified name ("os::mapping::Control") and its short
// name ("Control"). Called once by the application's start routine, on the GUI thread; calling it again is harmless.
void registerControllerMetaTypes();

} // namespace os::mapping
