#pragma once

#include "base/primitives/String.h"

namespace os::mapping
{

// How a relative encoder codes one movement of d steps in a data value (7-bit values shown; 14-bit values use 8192
// for 64, 16384 for 128 and 16385 for 129).
enum WheelMode : int
{
    WHEELMODE_NOMODE = 0,   // the data value itself is the delta
    WHEELMODE_3F40 = 1,     // right 64 + d - 1, left 64 + d
    WHEELMODE_3F41 = 2,     // 64 + d
    WHEELMODE_4041 = 3,     // right 64 + d, left 65 + d
    WHEELMODE_0001 = 4,     // right d, one left 0, more left 129 + d
    WHEELMODE_7F00 = 5,     // right d - 1, left 128 + d
    WHEELMODE_7F01 = 6,     // right d, left 128 + d
    WHEELMODE_ABSOLUTE = 7, // not relative: the data value is a position
};

// The mode's text as mapping files and gears use it: "WHEELMODE_3F40" ... "WHEELMODE_ABSOLUTE"; "WHEELMODE_NOMODE"
// for 0 and for any number outside 1..7.
[[nodiscard]] String wheelModeName(int mode);
// The editor's short label: "3F:40" ... "ABS"; empty outside 1..7.
[[nodiscard]] String wheelModeShortName(int mode);
// 1..7 for the seven texts "WHEELMODE_3F40" ... "WHEELMODE_ABSOLUTE" (exact, case-sensitive), 0 for anything else.
[[nodiscard]] int wheelModeFromName(const String& name);
// The signed number of steps a raw value means in the mode; modes 0, 7 and unknown modes give the raw value.
[[nodiscard]] int wheelDelta(int mode, int raw, bool is14Bit);
// The raw value that codes `steps` in the mode (the inverse of wheelDelta for every codable step count). False when
// no movement is to be sent (steps 0 in modes 1, 3, 4, 5) or the mode is unknown (raw = steps then).
bool wheelEncode(int mode, int steps, bool is14Bit, int& raw);

} // namespace os::mapping
