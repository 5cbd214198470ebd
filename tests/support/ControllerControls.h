#pragma once

// Controls as a controller's mapping hands them to a gear: a button, an absolute fader or knob, a relative encoder.

#include "os/mapping/Control.h"
#include "os/mapping/WheelMode.h"

#include <algorithm>

namespace kestro::test
{

// A button pressed (on) or released.
inline os::mapping::Control pressed(int action, bool on)
{
    os::mapping::MidiButton part;
    part.action = action;
    part.downDown = {9, 1, 36, 127, 0};
    os::mapping::Control control(part, true);
    control.setOn(on);
    return control;
}

// An absolute fader or knob at `value` (0..1 in steps of 1/128).
inline os::mapping::Control absolute(int action, double value)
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
    const int raw = std::min(127, static_cast<int>(value * 128.0 + 0.5));
    control.process({11, 1, 7, raw == 0 ? 1 : 0, 0});
    control.process({11, 1, 7, raw, 0});
    return control;
}

// A relative encoder turned by `steps`.
inline os::mapping::Control encoder(int action, int steps)
{
    os::mapping::MidiControlChange part;
    part.action = action;
    part.msb = {11, 1, 8, -1, 0};
    part.wheelMode = os::mapping::WHEELMODE_3F41;
    part.steps = 1;
    part.ticks = 1;
    os::mapping::Control control(part, false);
    control.process({11, 1, 8, 64, 0});
    control.process({11, 1, 8, 64 + steps, 0});
    return control;
}

} // namespace kestro::test
