/*
 * Feeds hand-made messages to control-change bindings and checks what comes out: whether a message
 * matched, whether the value changed, how many steps it meant and where it lies between 0 and 1.
 * Tests take one shared part, adjust the fields they need and wrap it in a Control. The Control
 * carries its last value, tick accumulator and matched message from one process() call to the
 * next, so results depend on message order and the queries describe the state reached so far.
 * Table-driven tests build a new Control for each row to keep rows independent.
 */
#include "controllers/mapping/Actions.h"
#include "controllers/mapping/Control.h"
#include "controllers/mapping/WheelMode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace os::mapping;

namespace
{

MidiLayeredMessage cc(int value, int number = 7)
{
    // The positions are command, channel, number, value and layer; changing one of them selects
    // the part of the match that a test makes fail.
    return {11, 1, number, value, 0};
}

// A control-change binding as a mapping file gives it: steps and ticks 1, range 0..127.
MidiControlChange part(int mode, int command = 11)
{
    MidiControlChange p;
    p.action = ACTION_VOLUME1;
    // A control change (11) is tied to number 7. Program change and pitch bend carry data in that
    // position, so it stays -1 and messages with different numbers still match. The value is -1
    // for the same reason.
    p.msb = {command, 1, command == 11 ? 7 : -1, -1, 0};
    p.wheelMode = mode;
    p.steps = 1;
    p.ticks = 1;
    p.to = 127;
    p.max = 127;
    return p;
}

} // namespace

TEST(ControlChangeBinding, RelativeStepsWithTicksAndReverse)
{
    struct Case
    {
        int ticks;
        bool reverse;
        std::vector<int> steps; // after the first message, a turn of none
    };
    // With 2 ticks the turns 1, 1, -1 take the accumulator to 1 (reports 0), to 2 (reports 1 and
    // starts again from 0) and to -1 (reports 0).
    const Case cases[] = {
        {1, false, {1, 1, -1}},
        {2, false, {0, 1, 0}}, // accumulator 1, 0, -1
        {1, true, {-1, -1, 1}},
        {2, true, {0, -1, 0}}, // the sign flips before the ticks: accumulator -1, 0, 1
    };
    for (const Case& c : cases) {
        MidiControlChange p = part(WHEELMODE_3F41);
        p.ticks = c.ticks;
        p.reverse = c.reverse;
        Control control(p, false);
        EXPECT_TRUE(control.process(cc(64))) << "the first message acts as any other";
        // The value 64 is a turn of none in this mode, so the accumulator is still 0 when the
        // three measured turns begin.
        EXPECT_EQ(control.relativeSteps(false), 0);
        const int values[] = {65, 65, 63};
        const int raw[] = {1, 1, -1};
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(control.process(cc(values[i])));
            EXPECT_TRUE(control.changed());
            // The raw count ignores reverse and ticks, which is why one raw array serves all rows;
            // passing false applies both.
            EXPECT_EQ(control.relativeSteps(true), raw[i]) << i;
            EXPECT_EQ(control.relativeSteps(false), c.steps[i])
                << "ticks " << c.ticks << " reverse " << c.reverse << " message " << i;
        }
    }
}

TEST(ControlChangeBinding, StepsSettingMultiplies)
{
    MidiControlChange p = part(WHEELMODE_7F01);
    p.steps = 64;
    Control control(p, false);
    control.process(cc(1));
    control.process(cc(127));
    // The value 127 decodes to -1, and the step setting is applied after decoding: -1 * 64 = -64.
    // The raw count leaves the setting out.
    EXPECT_EQ(control.relativeSteps(true), -1);
    EXPECT_EQ(control.relativeSteps(false), -64);
}

TEST(ControlChangeBinding, NormalisedValue)
{
    struct Case
    {
        int from, to, min, max;
        bool reverse;
        int value;
        float expected;
    };
    // The expected numbers fit floor(d + d / (to - from)) / (to - from + 1), with d the clamped
    // distance from the lower end. For 64 in 0..127 that is floor(64.5) / 128 = 0.5, for 127 it is
    // 128 / 128 = 1, and for 15 in 10..20 it is floor(5.5) / 11. Reverse turns the result round,
    // and an empty range such as 5..5 gives 0 instead of dividing by zero.
    const Case cases[] = {
        {0, 127, 0, 127, false, 0, 0.0f},
        {0, 127, 0, 127, false, 127, 1.0f},
        {0, 127, 0, 127, false, 64, 0.5f},
        {10, 20, 0, 127, false, 5, 0.0f},
        {10, 20, 0, 127, false, 10, 0.0f},
        {10, 20, 0, 127, false, 20, 1.0f},
        {10, 20, 0, 127, false, 90, 1.0f},
        {10, 20, 0, 127, false, 15, 5.0f / 11.0f},
        {0, 127, 0, 64, false, 127, 0.5f},
        {0, 127, 0, 64, false, 0, 0.0f},
        {0, 127, 0, 127, true, 0, 1.0f},
        {0, 127, 0, 127, true, 127, 0.0f},
        {0, 127, 64, 127, false, 0, 0.5f},
        {5, 5, 0, 127, false, 9, 0.0f},
        // An inverted range reads 1 throughout, also the one whose scale would divide 0 by 0.
        {20, 10, 0, 127, false, 15, 1.0f},
        {21, 20, 0, 127, false, 15, 1.0f},
    };
    for (const Case& c : cases) {
        MidiControlChange p = part(WHEELMODE_ABSOLUTE);
        p.from = c.from;
        p.to = c.to;
        p.min = c.min;
        p.max = c.max;
        p.reverse = c.reverse;
        Control control(p, false);
        control.process(cc(c.value));
        EXPECT_FLOAT_EQ(control.normalizedValue(), c.expected)
            << c.from << ".." << c.to << " " << c.min << ".." << c.max << " reverse " << c.reverse << " value "
            << c.value;
    }

    // With max 64 the output stays within 0..0.5 over the whole input.
    MidiControlChange half = part(WHEELMODE_ABSOLUTE);
    // The highest input then gives 64 / 128, which is the upper bound of the sweep below.
    half.max = 64;
    Control control(half, false);
    for (int v = 0; v <= 127; ++v) {
        control.process(cc(v));
        EXPECT_GE(control.normalizedValue(), 0.0f);
        EXPECT_LE(control.normalizedValue(), 0.5f);
    }
}

TEST(ControlChangeBinding, AbsoluteJumpsOfMoreThanHalfTheRangeWrap)
{
    struct Case
    {
        int before;
        int after;
        int rawSteps;
    };
    // A difference beyond 64 either way is taken as the shorter way round a circle of 128: 5 to
    // 120 is 115 - 128 = -13, and 70 to 5 is -65 + 128 = 63. Exactly 64 or -64 is kept, so 69 and
    // 70 sit on the two sides of the limit.
    const Case cases[] = {{5, 120, -13}, {5, 69, 64},  {5, 70, -63}, {120, 5, 13},
                          {70, 5, 63},   {64, 0, -64}, {0, 64, 64}};
    for (const Case& c : cases) {
        Control control(part(WHEELMODE_ABSOLUTE), false);
        control.process(cc(c.before));
        EXPECT_TRUE(control.process(cc(c.after)));
        EXPECT_EQ(control.relativeSteps(true), c.rawSteps) << c.before << " -> " << c.after;
    }
}

// Matching and changing are separate answers: process() returns true for a repeated value, while
// changed() tells whether there is something new to act on.
TEST(ControlChangeBinding, AbsoluteModeReportsChangesOnly)
{
    Control control(part(WHEELMODE_ABSOLUTE), false);
    EXPECT_TRUE(control.process(cc(40))); // the first message acts: a value is absolute
    EXPECT_TRUE(control.changed());
    EXPECT_EQ(control.relativeSteps(true), 0) << "no earlier value to move from";
    EXPECT_TRUE(control.process(cc(40))); // matched, same value
    EXPECT_FALSE(control.changed());
    EXPECT_TRUE(control.process(cc(41)));
    EXPECT_TRUE(control.changed());
    EXPECT_FALSE(control.process(cc(41, 8))) << "another controller number";
    EXPECT_FALSE(control.process({9, 1, 7, 41, 0})) << "a note never matches";
    EXPECT_FALSE(control.process({11, 1, 7, 41, 2})) << "another layer";
    // A non-matching message leaves the identifying message alone.
    EXPECT_EQ(control.message().value, 41);
    EXPECT_EQ(control.message().note, 7);
    EXPECT_EQ(control.message().action, ACTION_VOLUME1);
}

// The upper seven bits arrive on controller 7 and the lower seven on 39. The first half matches
// without counting as a change, because joining it to the previous lower half could give a value
// that was never sent.
TEST(ControlChangeBinding, FourteenBitValueIsReportedOnItsLeastSignificantHalf)
{
    MidiControlChange p = part(WHEELMODE_ABSOLUTE);
    p.lsb = {11, 1, 39, -1, 0};
    p.to = 16383;
    p.max = 16383;
    Control control(p, false);
    EXPECT_TRUE(control.process(cc(64, 7))); // msb: matched, not changed
    EXPECT_FALSE(control.changed());
    EXPECT_TRUE(control.process(cc(0, 39))); // lsb: the first pair acts
    EXPECT_TRUE(control.changed());
    EXPECT_TRUE(control.process(cc(127, 7)));
    EXPECT_FALSE(control.changed());
    EXPECT_TRUE(control.process(cc(0, 39))); // lsb value unchanged, still the change of the pair
    EXPECT_TRUE(control.changed());
    // The upper half 127 and lower half 0 combine to 127 * 128 + 0 = 16256.
    EXPECT_EQ(control.controlChangePart().value(), 127 << 7);
    EXPECT_TRUE(control.controlChangePart().is14Bit());
    // Same rounding as for seven bits: floor(16256.99) / 16384, about 0.992.
    EXPECT_FLOAT_EQ(control.normalizedValue(), std::floor(16256.0f + 16256.0f / 16383.0f) / 16384.0f);
    EXPECT_TRUE(control.process(cc(0, 39)));
    EXPECT_FALSE(control.changed()) << "nothing new since the last report";
}

TEST(ControlChangeBinding, ProgramChangeAndPitchBend)
{
    Control program(part(WHEELMODE_ABSOLUTE, 12), false);
    // The program number is in the third position and the fourth plays no part, so going from
    // value 0 to 99 with program 5 is no change.
    EXPECT_TRUE(program.process({12, 1, 5, 0, 0}));
    EXPECT_TRUE(program.changed()) << "the first program change acts";
    EXPECT_TRUE(program.process({12, 1, 5, 99, 0}));
    EXPECT_FALSE(program.changed()) << "the program number did not change";
    EXPECT_TRUE(program.process({12, 1, 6, 0, 0}));
    EXPECT_TRUE(program.changed());
    EXPECT_FALSE(program.process({12, 2, 6, 0, 0})) << "another channel";

    MidiControlChange bendPart = part(WHEELMODE_ABSOLUTE, 14);
    // The shared part ends at 127, so both limits are raised to cover a 14-bit bend.
    bendPart.to = bendPart.max = 16383;
    Control bend(bendPart, false);
    // The third position holds the low seven bits and the fourth the high ones: 64 * 128 + 0 =
    // 8192. The next message gives 8193, hence one raw step.
    bend.process({14, 1, 0, 64, 0});
    EXPECT_TRUE(bend.process({14, 1, 1, 64, 0}));
    EXPECT_TRUE(bend.changed());
    EXPECT_EQ(bend.controlChangePart().value(), 8193);
    EXPECT_EQ(bend.relativeSteps(true), 1);
}

// Every accessor can be called on a binding of another kind or of none; it then returns a fixed
// neutral value, so callers need not check the kind first.
TEST(ControlChangeBinding, AccessorsByKind)
{
    MidiControlChange p = part(WHEELMODE_3F41);
    p.steps = 0;
    p.smoothing = 3;
    p.from = 2;
    p.reverse = true;
    Control fader(p, false);
    EXPECT_EQ(fader.wheelMode(), WHEELMODE_3F41);
    EXPECT_EQ(fader.steps(), 1) << "a step setting of 0 reads 1";
    EXPECT_EQ(fader.smoothing(), 3);
    EXPECT_EQ(fader.from(), 2);
    EXPECT_EQ(fader.to(), 127);
    EXPECT_TRUE(fader.reverse());
    fader.setTicks(4);
    fader.setCommand(14);
    EXPECT_EQ(fader.ticks(), 4);
    EXPECT_EQ(fader.controlChangePart().msb.command, 14);
    EXPECT_TRUE(fader.controlChangePart().lsb.isEmpty()) << "an empty lsb stays empty";

    MidiButton b;
    b.buttonType = MidiButton::PUSH;
    Control button(b, false);
    // These setters have no effect on a button: ticks still reads 1 and reverse false below, and
    // its range is fixed at 0..1.
    button.setTicks(4);
    button.setReverse(true);
    EXPECT_EQ(button.wheelMode(), WHEELMODE_ABSOLUTE);
    EXPECT_EQ(button.ticks(), 1);
    EXPECT_EQ(button.to(), 1);
    EXPECT_EQ(button.max(), 1);
    EXPECT_EQ(button.from(), 0);
    EXPECT_FALSE(button.reverse());

    Control none;
    EXPECT_EQ(none.wheelMode(), 0);
    EXPECT_EQ(none.action(), 0);
    EXPECT_EQ(none.normalizedValue(), 0.0f);
    EXPECT_TRUE(none.message().isEmpty());
    EXPECT_EQ(none.message().action, 0);
}
