#pragma once

// Controls as a controller sends them: a button pressed or released, an absolute fader or knob, a relative wheel.

#include "controllers/mapping/Control.h"
#include "controllers/mapping/WheelMode.h"
#include "os/thread/HighResolutionTimestamp.h"

#include <algorithm>

namespace kestro::test
{

// A button: on (pressed) or off (released).
inline os::mapping::Control button(int action, bool on, const char* controller = "Deck Controller")
{
    os::mapping::MidiButton part;
    part.action = action;
    part.downDown = {9, 1, 36, 127, 0};
    os::mapping::Control control(part, true);
    control.setOn(on);
    control.setControllerName(String(controller));
    return control;
}

// An absolute fader or knob at `value` (0..1 in steps of 1/128).
inline os::mapping::Control fader(int action, double value)
{
    os::mapping::MidiControlChange part;
    part.action = action;
    part.msb = {11, 1, 7, -1, 0};
    part.wheelMode = os::mapping::WHEELMODE_ABSOLUTE;
    part.from = 0;
    part.to = 127;
    part.min = 0;
    part.max = 127;
    os::mapping::Control control(part, false);
    // The binding reads raw / 128, and 127 as 1.
    const int raw = std::min(127, static_cast<int>(value * 128.0 + 0.5));
    control.process({11, 1, 7, raw == 0 ? 1 : 0, 0});
    control.process({11, 1, 7, raw, 0});
    control.setControllerName(String("Deck Controller"));
    return control;
}

// A relative wheel that moved `steps` (with the mapping's smoothing) on `controller`.
inline os::mapping::Control wheel(int action, int steps, const char* controller = "Deck Controller",
                                  int smoothing = 0)
{
    os::mapping::MidiControlChange part;
    part.action = action;
    part.msb = {11, 1, 8, -1, 0};
    part.wheelMode = os::mapping::WHEELMODE_3F41;
    part.steps = 1;
    part.ticks = 1;
    part.smoothing = smoothing;
    os::mapping::Control control(part, false);
    control.process({11, 1, 8, 64, 0});
    control.process({11, 1, 8, 64 + steps, 0});
    control.setControllerName(String(controller));
    control.setTimestamp(HighResolutionTimestamp::now());
    return control;
}

// The same controls by what they are to the gear: a button pressed or released, an absolute value, an encoder turn.
inline os::mapping::Control pressed(int action, bool on)
{
    return button(action, on);
}
inline os::mapping::Control absolute(int action, double value)
{
    return fader(action, value);
}
inline os::mapping::Control encoder(int action, int steps)
{
    return wheel(action, steps);
}

} // namespace kestro::test
