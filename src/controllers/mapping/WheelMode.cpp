/*
 * Converts between the raw data values of relative encoders and signed step counts, and between
 * mode numbers and their texts. Decoding and encoding mirror each other case by case, so a change
 * to one mode's formula must be made in both. Sums are formed in 64 bits and then reduced to int.
 */
#include "controllers/mapping/WheelMode.h"

#include <cstdint>

namespace os::mapping
{

namespace
{

struct ModeText
{
    const char* name;
    const char* shortName;
};

// Indexed by mode number, so the order must follow the WheelMode values.
constexpr ModeText kModes[] = {
    {"WHEELMODE_NOMODE", ""},    {"WHEELMODE_3F40", "3F:40"},   {"WHEELMODE_3F41", "3F:41"},
    {"WHEELMODE_4041", "40:41"}, {"WHEELMODE_0001", "00:01"},   {"WHEELMODE_7F00", "7F:00"},
    {"WHEELMODE_7F01", "7F:01"}, {"WHEELMODE_ABSOLUTE", "ABS"},
};
constexpr int kModeCount = static_cast<int>(sizeof(kModes) / sizeof(kModes[0]));

// Sums that cannot overflow: raw values and step counts come from devices and gears unchecked.
int wrap(int64_t v)
{
    // Keeps the low 32 bits: 2147483648 becomes -2147483648.
    return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

} // namespace

String wheelModeName(int mode)
{
    return String(kModes[mode >= 1 && mode < kModeCount ? mode : 0].name);
}

String wheelModeShortName(int mode)
{
    return String(mode >= 1 && mode < kModeCount ? kModes[mode].shortName : "");
}

int wheelModeFromName(const String& name)
{
    // Starts at 1 because the text of mode 0 gives the same result as an unknown one.
    for (int mode = 1; mode < kModeCount; ++mode) {
        if (name == String(kModes[mode].name))
            return mode;
    }
    return WHEELMODE_NOMODE;
}

int wheelDelta(int mode, int raw, bool is14Bit)
{
    // centre: 64 (14-bit 8192); full: 128 (16384).
    const int64_t centre = is14Bit ? 8192 : 64;
    const int64_t full = centre * 2;
    const int64_t r = raw;
    switch (mode) {
    case WHEELMODE_3F40:
        // This coding has no zero: 63 is one step left and 64 one step right.
        return wrap(r < centre ? r - centre : r - centre + 1);
    case WHEELMODE_3F41:
        return wrap(r - centre);
    case WHEELMODE_4041:
        // The centre itself is one step left: 64 gives -1, 65 gives 1 and 63 gives -2.
        return wrap(r > centre ? r - centre : r - centre - 1);
    case WHEELMODE_0001:
        if (r >= 1 && r < centre)
            return raw;
        if (r == 0)
            return -1;
        // Zero already stands for one step left, so the upper half starts at two: 127 - 128 - 1 =
        // -2.
        return wrap(r - full - 1);
    case WHEELMODE_7F00:
        // Zero is one step right, so the right side is shifted by one: 0 gives 1, 63 gives 64, and
        // 127 gives -1.
        return wrap(r < 0 || r >= centre ? r - full : r + 1);
    case WHEELMODE_7F01:
        return wrap(r < 0 || r >= centre ? r - full : r);
    default:
        return raw;
    }
}

// The result is not limited to the data range, so steps must fit the mode: 100 steps in
// WHEELMODE_3F41 give 164, above the 7-bit maximum of 127.
bool wheelEncode(int mode, int steps, bool is14Bit, int& raw)
{
    const int64_t centre = is14Bit ? 8192 : 64;
    const int64_t full = centre * 2;
    const int64_t d = steps;
    switch (mode) {
    case WHEELMODE_3F40:
        if (d == 0)
            break;
        raw = wrap(d > 0 ? d + centre - 1 : d + centre);
        return true;
    case WHEELMODE_3F41:
        raw = wrap(d + centre);
        return true;
    case WHEELMODE_4041:
        if (d == 0)
            break;
        raw = wrap(d > 0 ? d + centre : d + centre + 1);
        return true;
    case WHEELMODE_0001:
        if (d == 0)
            break;
        // One step left is the special code 0; two steps left give -2 + 128 + 1 = 127.
        raw = wrap(d > 0 ? d : d == -1 ? 0 : d + full + 1);
        return true;
    case WHEELMODE_7F00:
        if (d == 0)
            break;
        raw = wrap(d < 0 ? d + full : d - 1);
        return true;
    case WHEELMODE_7F01:
        raw = wrap(d < 0 ? d + full : d);
        return true;
    case WHEELMODE_NOMODE:
    case WHEELMODE_ABSOLUTE:
        raw = steps;
        return true;
    default:
        raw = steps;
        return false;
    }
    // Reached only by zero steps in the modes that have no code for standing still.
    raw = 0;
    return false;
}

} // namespace os::mapping
