/*
 * Checks the wheel mode tables and arithmetic: names to and from mode numbers, raw controller
 * values to signed steps, and steps back to raw values. Encoding and decoding are tested against
 * each other over the relative modes 1 to 6, and fixed tables cover mode 7, unknown modes and zero
 * movement.
 */
#include "controllers/mapping/WheelMode.h"

#include <gtest/gtest.h>

#include <string>

using namespace os::mapping;

TEST(WheelMode, NamesAndShortLabels)
{
    struct Case
    {
        int mode;
        const char* name;
        const char* shortName;
    };
    const Case cases[] = {
        {0, "WHEELMODE_NOMODE", ""},    {1, "WHEELMODE_3F40", "3F:40"},   {2, "WHEELMODE_3F41", "3F:41"},
        {3, "WHEELMODE_4041", "40:41"}, {4, "WHEELMODE_0001", "00:01"},   {5, "WHEELMODE_7F00", "7F:00"},
        {6, "WHEELMODE_7F01", "7F:01"}, {7, "WHEELMODE_ABSOLUTE", "ABS"}, {8, "WHEELMODE_NOMODE", ""},
        {-1, "WHEELMODE_NOMODE", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(wheelModeName(c.mode).c_str()), c.name) << c.mode;
        EXPECT_EQ(std::string(wheelModeShortName(c.mode).c_str()), c.shortName) << c.mode;
        // The way back exists only for modes 1 to 7, since 0, 8 and -1 share one name.
        if (c.mode >= 1 && c.mode <= 7) {
            EXPECT_EQ(wheelModeFromName(String(c.name)), c.mode);
        }
    }
    // The match is exact: another case, a trailing space or the short label gives 0.
    for (const char* other : {"WHEELMODE_NOMODE", "wheelmode_3f40", "WHEELMODE_3F40 ", "3F:40", ""})
        EXPECT_EQ(wheelModeFromName(String(other)), 0) << other;
    EXPECT_EQ(wheelModeFromName(String()), 0);
}

TEST(WheelMode, DeltaOfRawValues)
{
    struct Case
    {
        int mode;
        int raw;
        bool is14Bit;
        int delta;
    };
    // Mode 2 is centred on 64 (8192 in 14 bits), which means no movement. Modes 1 and 3 have no
    // such value: in mode 1, 63 is -1 and 64 is +1. Mode 6 is two's complement, so 8192 reads as
    // 8192 - 16384 = -8192. Mode 7 and unknown modes return the raw value.
    const Case cases[] = {
        {2, 64, false, 0},      {1, 64, false, 1},   {1, 63, false, -1},   {3, 65, false, 1},    {3, 64, false, -1},
        {5, 0, false, 1},       {5, 127, false, -1}, {7, 100, false, 100}, {4, 127, false, -2},  {4, 0, false, -1},
        {4, 63, false, 63},     {6, 1, false, 1},    {6, 127, false, -1},  {0, 5, false, 5},     {9, 77, false, 77},
        {2, 8192, true, 0},     {1, 8192, true, 1},  {3, 8192, true, -1},  {4, 16383, true, -2}, {5, 8191, true, 8192},
        {6, 8192, true, -8192},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wheelDelta(c.mode, c.raw, c.is14Bit), c.delta) << c.mode << " " << c.raw << " " << c.is14Bit;
}

TEST(WheelMode, EncodeThenDecodeGivesTheStepsBack)
{
    for (int mode = 1; mode <= 6; ++mode) {
        for (int d = -63; d <= 63; ++d) {
            // Zero is left out because modes 1, 3, 4 and 5 have no code for it.
            if (d == 0)
                continue;
            // Starts out of range, so an encoder that reports success without writing fails the
            // next check.
            int raw = -1;
            ASSERT_TRUE(wheelEncode(mode, d, false, raw)) << mode << " " << d;
            EXPECT_GE(raw, 0);
            EXPECT_LE(raw, 127);
            EXPECT_EQ(wheelDelta(mode, raw, false), d) << mode << " " << d;
        }
        // 8191 is the largest step that fits: in mode 2 it gives 8192 + 8191 = 16383, the top of
        // the 14-bit range.
        for (int d : {-8191, -4096, -64, -2, -1, 1, 2, 64, 4096, 8191}) {
            int raw = -1;
            ASSERT_TRUE(wheelEncode(mode, d, true, raw)) << mode << " " << d;
            EXPECT_GE(raw, 0);
            EXPECT_LE(raw, 16383);
            EXPECT_EQ(wheelDelta(mode, raw, true), d) << mode << " " << d << " (14-bit)";
        }
    }
}

TEST(WheelMode, EncodingNoMovementAndUnknownModes)
{
    struct Case
    {
        int mode;
        int steps;
        bool is14Bit;
        bool result;
        int raw;
    };
    // For zero steps only modes 2 and 6 of the relative ones have a code, 64 and 0. Modes 0 and 7
    // pass the number through and succeed. Unknown modes fail.
    const Case cases[] = {
        {1, 0, false, false, 0},    {2, 0, false, true, 64},  {2, 0, true, true, 8192},  {3, 0, false, false, 0},
        {4, 0, false, false, 0},    {5, 0, false, false, 0},  {6, 0, false, true, 0},    {0, 0, false, true, 0},
        {7, 0, false, true, 0},     {7, 90, false, true, 90}, {4, -2, false, true, 127}, {9, 5, false, false, 5},
        {-1, -3, false, false, -3},
    };
    for (const Case& c : cases) {
        // A start value that no case expects shows that raw is written even when the result is
        // false: mode 9 with 5 steps fails and still leaves 5.
        int raw = 12345;
        EXPECT_EQ(wheelEncode(c.mode, c.steps, c.is14Bit, raw), c.result) << c.mode << " " << c.steps;
        EXPECT_EQ(raw, c.raw) << c.mode << " " << c.steps;
    }
}
