// The building blocks of the insert effects: the oscillator, the delay line, the generic recursive filter, the
// reverberator and the beat-fraction rule.

#include "InsertTestSupport.h"
#include "engine/fx/DelayLine.h"
#include "engine/fx/DspFilterGenericFloat.h"
#include "engine/fx/InsertEffectAbs.h"
#include "engine/fx/Lfo.h"
#include "engine/fx/ReverbT60.h"

#include <gtest/gtest.h>

#include <limits>

namespace engine::fx::test
{
namespace
{

// The frame counter of a fresh Lfo stands at 0, so two calls with the same arguments give
// oscillators that run in step.
Lfo makeLfo(int32_t shape, double hz, double depth, double offset, bool inverted = false)
{
    Lfo lfo;
    lfo.setShape(shape);
    lfo.setFrequency(hz);
    lfo.setDepth(depth);
    lfo.setOffset(offset);
    lfo.setInverted(inverted);
    return lfo;
}

TEST(Lfo, ShapesAtKnownFrames)
{
    struct Case
    {
        int32_t shape;
        bool inverted;
        int64_t frame;
        double expected;
    };
    // Frequency 0.5 Hz (88,200 frames per period), depth 10, offset 10.
    for (const Case c : {
             // A quarter period is 22,050 frames. Shape 1 climbs in a straight line from 0 to 20,
             // so three quarters, 66,150 frames, give 15; inverted, the value mirrors around the
             // offset and becomes 5. Shapes 2, 7 and -1 give 0 here, not the offset of 10.
             Case{3, false, 0, 20.0},
             Case{3, false, 22050, 10.0},
             Case{3, false, 44100, 0.0},
             Case{3, false, 88200, 20.0},
             Case{3, true, 0, 0.0},
             Case{3, true, 44100, 20.0},
             Case{1, false, 0, 0.0},
             Case{1, false, 44100, 10.0},
             Case{1, false, 66150, 15.0},
             Case{1, true, 66150, 5.0},
             Case{0, false, 22050, 20.0},
             Case{0, false, 66150, 0.0},
             Case{2, false, 22050, 0.0},
             Case{7, false, 22050, 0.0},
             Case{-1, true, 0, 0.0},
         }) {
        Lfo lfo = makeLfo(c.shape, 0.5, 10.0, 10.0, c.inverted);
        (void)lfo.valueAt(0); // a sine takes its phase from the first frame it evaluates
        EXPECT_NEAR(lfo.valueAt(c.frame), c.expected, 1e-9)
            << "shape " << c.shape << (c.inverted ? " inverted" : "") << " at " << c.frame;
    }
}

// next evaluates first and advances afterwards: the 22,050 advancing calls use frames 0 to 22,049
// and the last check reads frame 22,050. That is half of the 44,100-frame period, where a ramp
// from -1 to 1 crosses 0.
TEST(Lfo, NextEvaluatesTheCounterAndAdvancesOnlyWhenAsked)
{
    Lfo lfo = makeLfo(1, 1.0, 1.0, 0.0);
    EXPECT_DOUBLE_EQ(lfo.next(false), -1.0);
    EXPECT_DOUBLE_EQ(lfo.next(false), -1.0);
    EXPECT_EQ(lfo.frameCounter(), 0);
    for (int i = 0; i < 22050; ++i)
        (void)lfo.next(true);
    EXPECT_EQ(lfo.frameCounter(), 22050);
    EXPECT_NEAR(lfo.next(true), 0.0, 1e-12) << "half way up the ramp";
}

// A sine whose frequency changes between two frames continues from the phase it had reached.
TEST(Lfo, SineStaysContinuousAcrossFrequencyChanges)
{
    Lfo lfo = makeLfo(0, 3.0, 1.0, 0.0);
    double previous = lfo.next(true);
    double largestStep = 0.0;
    for (int i = 1; i < 200000; ++i) {
        // The frequency changes every 10,000 frames, between 3 and 50 Hz. A sine worked out as
        // frequency times frame number could jump by up to 2 there, while the step allowed below
        // is about 0.0071.
        if (i % 10000 == 0)
            lfo.setFrequency(i % 20000 == 0 ? 3.0 : 50.0);
        const double value = lfo.next(true);
        largestStep = std::max(largestStep, std::fabs(value - previous));
        previous = value;
    }
    // At 50 Hz a frame moves the phase by 2 pi 50 / 44,100: steps stay below that.
    EXPECT_LT(largestStep, 2.0 * kPi * 50.0 / kRate * 1.001);
}

// A frequency that is not a number gives the offset and leaves the phase alone, so the sine carries on afterwards.
TEST(Lfo, NonFiniteFrequencyNeverSticks)
{
    Lfo lfo = makeLfo(0, 2.0, 1.0, 0.5);
    Lfo reference = makeLfo(0, 2.0, 1.0, 0.5);
    for (int i = 0; i < 1000; ++i) {
        (void)lfo.next(true);
        (void)reference.next(true);
    }
    // next(false) leaves the counter alone, so lfo and reference still stand at frame 1000
    // afterwards and must agree once 2 Hz is back.
    lfo.setFrequency(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(lfo.next(false), 0.5);
    lfo.setFrequency(std::numeric_limits<double>::infinity());
    EXPECT_EQ(lfo.next(false), 0.5);
    lfo.setFrequency(2.0);
    EXPECT_DOUBLE_EQ(lfo.next(true), reference.next(true));
}

TEST(DelayLine, DelaysByItsLengthAndClampsToItsMaximum)
{
    DelayLine immediate(0, 10);
    DelayLine late(3, 10);
    for (int i = 1; i <= 8; ++i) {
        EXPECT_EQ(immediate.process(i), i) << "delay 0 returns the input at once";
        EXPECT_EQ(late.peekNext(), i <= 3 ? 0.0 : i - 3.0) << "peekNext is what process returns next";
        EXPECT_EQ(late.process(i), i <= 3 ? 0.0 : i - 3.0) << "delay 3 at input " << i;
        EXPECT_EQ(late.lastOutput(), i <= 3 ? 0.0 : i - 3.0);
    }
    // Both requests exceed the maximum of 10 and are cut to it. The ring has 11 slots, one more
    // than the longest delay.
    immediate.setDelay(20);
    late.setDelay(20);
    EXPECT_EQ(immediate.delay(), 10u);
    EXPECT_EQ(late.delay(), 10u);
    EXPECT_EQ(late.capacity(), 11u);
    // Delay 10 now: each input comes out 10 inputs later.
    for (int i = 9; i <= 30; ++i) {
        // Outputs for inputs 9 to 18 fall in the changeover and are not checked. Input 9, the
        // first stored after the change, comes out at input 19, and input 30 brings out 20, the
        // last output that clear keeps below.
        const double out = late.process(i);
        if (i >= 19) { // inputs from 9 on have passed through the longer line
            EXPECT_EQ(out, i - 10.0) << "input " << i;
        }
    }
    late.clear();
    EXPECT_EQ(late.peekNext(), 0.0);
    EXPECT_EQ(late.lastOutput(), 20.0) << "clear keeps the last output";
    late.reset();
    EXPECT_EQ(late.lastOutput(), 0.0);

    // A maximum of 0 gives no ring at all, not one slot, and the requested delay of 5 has no
    // effect.
    DelayLine none(5, 0);
    EXPECT_EQ(none.capacity(), 0u);
    EXPECT_EQ(none.process(4.0), 4.0) << "a line without a ring passes through";
}

TEST(DspFilterGenericFloat, NormalisesOnlyAtConstruction)
{
    const float b[3] = {2.0f, 0.0f, 0.0f};
    const float a[3] = {2.0f, 0.0f, 0.0f};
    DspFilterGenericFloat filter(3, b, 3, a);
    float in[4] = {0.5f, -0.25f, 1.0f, 0.0f};
    float out[4] = {};
    EXPECT_EQ(filter.process(in, out, 4), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(out[i], in[i]) << "a[0] = 2 divides everything: unity";
    filter.setCoefficients(3, b, 3, a);
    EXPECT_EQ(filter.process(in, out, 4), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(out[i], 2.0f * in[i]) << "setCoefficients does not normalise and a[0] is not applied";
    EXPECT_EQ(filter.process(in, out, 0), 0u);
}

// y[n] = x[n] + 0.5 x[n-1] - (-0.5) y[n-1]: the impulse response 1, 1, 0.5, 0.25, ...
TEST(DspFilterGenericFloat, RunsTheRecursionInPlace)
{
    const float b[2] = {1.0f, 0.5f};
    const float a[2] = {1.0f, -0.5f};
    DspFilterGenericFloat filter(2, b, 2, a);
    // Input and output share the buffer, so the filter must take x[n-1] from its own history. At n
    // = 2, reading it back from x would find the output 1 in place of the input 0 and give 1
    // instead of 0.5.
    float x[5] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    filter.process(x, x, 5);
    const float expected[5] = {1.0f, 1.0f, 0.5f, 0.25f, 0.125f};
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(x[i], expected[i]) << i;
    // The run leaves 0.125 in the output history; without clear, a zero input would give 0.5 x
    // 0.125 = 0.0625.
    filter.clear();
    float y = 0.0f;
    float zero = 0.0f;
    filter.process(&zero, &y, 1);
    EXPECT_EQ(y, 0.0f) << "clear empties both histories";
}

TEST(ReverbT60, DelayLengthsDryPathAndSilence)
{
    ReverbT60 reverb(1.0f, 44100);
    const uint32_t combs[6] = {2467, 2753, 3217, 3533, 3877, 4127};
    const uint32_t allpasses[6] = {599, 197, 67, 101, 97, 73};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(reverb.combDelay(i), combs[i]);
        EXPECT_EQ(reverb.allpassDelay(i), allpasses[i]);
        // The loop gain makes the signal fall by 60 dB, a factor of 0.001, in T60 seconds. At 1 s,
        // a pass through 2467 frames gives 10^(-3 x 2467 / 44100), about 0.679.
        EXPECT_NEAR(reverb.combCoefficient(i), std::pow(10.0, -3.0 * combs[i] / 44100.0), 1e-12);
    }
    EXPECT_DOUBLE_EQ(reverb.process(1.0), 0.35) << "only the dry part of both taps at once";
    ReverbT60 quiet(1.0f, 44100);
    for (int i = 0; i < 10000; ++i)
        ASSERT_EQ(quiet.process(0.0), 0.0);
    reverb.setT60(0.0f);
    EXPECT_EQ(reverb.combCoefficient(0), 0.0) << "no decay time: no comb feedback";
    reverb.setT60(-3.0f);
    EXPECT_EQ(reverb.combCoefficient(0), 0.0) << "a negative time would make the combs grow";
}

// T60 is the time in which the tail falls by 60 dB.
TEST(ReverbT60, TailFallsBySixtyDecibelsInT60)
{
    for (const float t60 : {0.5f, 1.0f}) {
        ReverbT60 reverb(t60, 44100);
        Frames tail = silence(44100);
        for (int64_t i = 0; i < frameCount(tail); ++i)
            tail[static_cast<size_t>(2 * i)] = static_cast<float>(reverb.process(i == 0 ? 1.0 : 0.0));
        const auto window = static_cast<int64_t>(0.05 * kRate);
        // Frame 4410, later than the longest comb delay of 4127, so even that comb has returned
        // the impulse. The windows start 0.25 s apart, so the expected drop is 60 x 0.25 / 0.5 =
        // 30 dB for a T60 of 0.5 s and 15 dB for 1 s.
        const auto early = static_cast<int64_t>(0.1 * kRate);
        const auto late = static_cast<int64_t>(0.35 * kRate);
        const double drop = decibels(rms(tail, early, early + window) / rms(tail, late, late + window));
        EXPECT_NEAR(drop, 60.0 * 0.25 / t60, 4.0) << "T60 " << t60;
    }
}

TEST(BeatFraction, IndexOfAKnobValue)
{
    struct Case
    {
        float value;
        int index;
    };
    // The results fit eight steps per unit, cut down to a whole number and kept within 0 to 8:
    // 0.99 x 8 = 7.92 gives 7, 0.124 x 8 = 0.992 gives 0, and 7.0 stops at 8. NaN counts as 0.
    for (const Case c : {Case{0.5f, 4}, Case{1.0f, 8}, Case{0.99f, 7}, Case{0.124f, 0}, Case{0.0f, 0}, Case{-3.0f, 0},
                         Case{7.0f, 8}, Case{0.125f, 1}, Case{std::nanf(""), 0}}) {
        EXPECT_EQ(InsertEffectAbs::fractionIndex(c.value), c.index) << c.value;
    }
}

} // namespace
} // namespace engine::fx::test
