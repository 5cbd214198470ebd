// The insert effects that work on time or on level: Delay, Reverb, Stutter, Gater, Compressor, BitCrusher. One
// behaviour table per effect.

#include "InsertTestSupport.h"
#include "engine/fx/BitCrusher.h"
#include "engine/fx/Compressor.h"
#include "engine/fx/Delay.h"
#include "engine/fx/Gater.h"
#include "engine/fx/Reverb.h"
#include "engine/fx/Stutter.h"

#include <gtest/gtest.h>

namespace engine::fx::test
{
namespace
{

class TimeEffects : public ::testing::Test
{
  protected:
    ConnectionManager manager;
};

// The echo of an impulse: beat length x fraction of "Length" frames late on the left (at most 88,200), up to 20
// frames later on the right; "FB" repeats it at twice the time, "Amount" scales it.
TEST_F(TimeEffects, DelayEchoTimes)
{
    struct Case
    {
        int32_t beat; // 0: no beat grid (44,100)
        float length;
        float amount;
        float feedback;
        int64_t echo;
    };
    for (const Case c : {Case{0, 0.5f, 1.0f, 0.0f, 11025}, Case{0, 0.0f, 0.5f, 0.0f, 1378},
                         Case{0, 1.0f, 1.0f, 0.0f, 88200}, Case{20000, 0.5f, 1.0f, 0.0f, 5000},
                         Case{20000, 0.7f, 1.0f, 0.5f, 7500}, Case{96000, 0.85f, 0.25f, 0.25f, 88200}}) {
        Delay delay(&manager);
        if (c.beat != 0)
            setBeatLength(delay.plainFace(), c.beat);
        delay.lengthM.doubleValueM = c.length;
        delay.amountM.doubleValueM = c.amount;
        delay.feedbackM.doubleValueM = c.feedback;
        Frames signal = impulse(2 * c.echo + 100);
        runPlain(delay, signal);
        EXPECT_EQ(firstAbove(signal, 1e-6, 0, 1), c.echo) << "left, length " << c.length << " beat " << c.beat;
        EXPECT_FLOAT_EQ(left(signal, c.echo), c.amount);
        const int64_t rightEcho = firstAbove(signal, 1e-6, 1, 1);
        EXPECT_GE(rightEcho, c.echo) << "right";
        EXPECT_LE(rightEcho, c.echo + 20) << "right";
        const int64_t second = firstAbove(signal, 1e-6, 0, c.echo + 1);
        if (c.feedback > 0.0f) {
            EXPECT_EQ(second, 2 * c.echo) << "the feedback repeats the echo";
            EXPECT_FLOAT_EQ(left(signal, second), c.amount * c.feedback);
        } else {
            EXPECT_EQ(second, -1) << "no feedback, one echo";
        }
    }
}

TEST_F(TimeEffects, DelayWithoutAmountAndFeedbackPassesTheInput)
{
    Delay delay(&manager);
    delay.amountM.doubleValueM = 0.0;
    Frames signal = sine(330.0, 30000);
    const Frames input = signal;
    runSeekable(delay, signal);
    EXPECT_EQ(signal, input);
    EXPECT_STREQ(delay.valueText(delay.amountM).c_str(), "0.000000000 db");
    EXPECT_STREQ(delay.valueText(delay.feedbackM).c_str(), "0.000000000");
}

// "Mix" 0 passes the input on both faces; the seekable face cross-feeds 0.1 of the other channel's wet signal, the
// plain face keeps the channels apart; "Decay" x 10 is the tail's T60.
TEST_F(TimeEffects, ReverbMixCrossfeedAndDecay)
{
    {
        Reverb reverb(&manager);
        reverb.mixM.doubleValueM = 0.0;
        Frames plain = sine(200.0, 5000);
        Frames seekable = plain;
        const Frames input = plain;
        runPlain(reverb, plain);
        runSeekable(reverb, seekable);
        EXPECT_EQ(plain, input);
        EXPECT_EQ(seekable, input);
    }
    {
        Reverb seekableReverb(&manager);
        Reverb plainReverb(&manager);
        Frames a = impulse(20000, 1.0f, 0.0f);
        Frames b = a;
        runSeekable(seekableReverb, a);
        runPlain(plainReverb, b);
        EXPECT_NEAR(rms(a, 1, 20000, 1) / rms(a, 1, 20000, 0), 0.1 / 0.9, 1e-6) << "seekable: 0.1 / 0.9";
        EXPECT_EQ(rms(b, 0, 20000, 1), 0.0) << "plain: no crossfeed";
    }
    for (const float decay : {0.1f, 0.05f}) { // T60 1 s and 0.5 s
        Reverb reverb(&manager);
        reverb.decayM.doubleValueM = decay;
        reverb.mixM.doubleValueM = 1.0;
        Frames tail = impulse(44100);
        runPlain(reverb, tail);
        const auto window = static_cast<int64_t>(0.05 * kRate);
        const auto early = static_cast<int64_t>(0.1 * kRate);
        const auto late = static_cast<int64_t>(0.35 * kRate);
        EXPECT_NEAR(decibels(rms(tail, early, early + window) / rms(tail, late, late + window)),
                    60.0 * 0.25 / (decay * 10.0), 4.0)
            << "decay " << decay;
    }
}

// A loop of n frames repeats the first n frames received: passes through on the first pass, then repeats, the
// first ten frames of each repeat crossfading from the continuation into the loop's start.
TEST_F(TimeEffects, StutterRepeatsTheFirstLoop)
{
    struct Case
    {
        int32_t beat;
        float length;
        int64_t loop;
    };
    for (const Case c : {Case{1000, 0.5f, 500}, Case{44100, 0.0f, 2756}, Case{50000, 0.8f, 88200}}) {
        Stutter stutter(&manager);
        setBeatLength(stutter.plainFace(), c.beat);
        stutter.lengthM.doubleValueM = c.length;
        const int64_t total = std::max<int64_t>(3 * c.loop, 88200 + 2 * c.loop);
        Frames signal = staircase(total);
        const Frames input = signal;
        runSeekable(stutter, signal);
        for (int64_t i = 0; i < total; ++i) {
            const int64_t j = i % c.loop;
            const float loopSample = left(input, j);
            if (i < c.loop || j >= 10 || c.loop == 88200) {
                ASSERT_EQ(left(signal, i), loopSample) << "loop " << c.loop << " frame " << i;
            } else {
                const float w = static_cast<float>(j) / 9.0f;
                const int64_t tail = c.loop + j;
                ASSERT_FLOAT_EQ(left(signal, i), w * loopSample + (1.0f - w) * left(input, tail))
                    << "seam, frame " << i;
            }
            ASSERT_EQ(right(signal, i), left(signal, i));
        }
    }
}

// On the plain face, every return from bypass records a new loop; after 88,200 frames the recording stops.
TEST_F(TimeEffects, StutterRecordsAgainAfterBypass)
{
    CountingSource source(1000); // beats of 1,000 frames: "Length" 0.5 gives a loop of 500
    ASSERT_TRUE(manager.registerItem(this, &source, false, true, "source", 4, 2, 2));
    Stutter stutter(&manager);
    ASSERT_TRUE(manager.connect(&source, &stutter.plainFace()));
    stutter.lengthM.doubleValueM = 0.5;
    std::vector<float> buffer(2 * 250);
    // Reads 250 frames; gives the source frame (1, 2, ...) that frame k of the read came from.
    const auto read = [&](int k) {
        EXPECT_EQ(stutter.process(buffer.data(), 250 * 8), 250 * 8);
        return buffer[static_cast<size_t>(2 * k)] * 100000.0f;
    };
    EXPECT_FLOAT_EQ(read(0), 1.0f);
    EXPECT_FLOAT_EQ(read(0), 251.0f);
    EXPECT_FLOAT_EQ(read(10), 11.0f) << "the third read repeats the loop (after the ten seam frames)";
    stutter.setBypassed(1);
    EXPECT_FLOAT_EQ(read(0), 751.0f) << "bypassed: the input";
    stutter.setBypassed(0);
    EXPECT_FLOAT_EQ(read(0), 1001.0f) << "a new recording starts";
    EXPECT_FLOAT_EQ(read(0), 1251.0f);
    EXPECT_FLOAT_EQ(read(10), 1011.0f);
    manager.unregisterItem(&source);
}

TEST_F(TimeEffects, StutterStopsRecordingWhenFull)
{
    Stutter stutter(&manager); // "Length" 1, no beat grid: loop 88,200
    Frames signal = staircase(2 * 88200 + 10);
    runPlain(stutter, signal);
    EXPECT_FLOAT_EQ(left(signal, 88199), 88200.0f / 100000.0f);
    EXPECT_FLOAT_EQ(left(signal, 88200), 1.0f / 100000.0f) << "the recording repeats";
    EXPECT_FLOAT_EQ(left(signal, 2 * 88200 + 5), 6.0f / 100000.0f) << "nothing new was recorded";
}

// Cycles of 2h + 1 frames, closed for h + 1 and open for h, the level moving a twentieth of the way per frame; the
// seekable face passes the audio unchanged.
TEST_F(TimeEffects, GaterCycles)
{
    struct Case
    {
        int32_t beat;
        double length; // -1: the integer record as built (0)
        int64_t h;
    };
    for (const Case c : {Case{44100, -1.0, 1378}, Case{10000, -1.0, 800}, Case{20000, 0.3, 2500}}) {
        Gater gater(&manager);
        setBeatLength(gater.plainFace(), c.beat);
        if (c.length >= 0.0) { // a knob value from the effects unit arrives as a real value
            gater.lengthM.doubleValueM = c.length;
            gater.lengthM.hasDoubleM = true;
        }
        const int64_t cycle = 2 * c.h + 1;
        Frames signal(static_cast<size_t>(2 * (2 * cycle + 10)), 1.0f);
        runPlain(gater, signal);
        for (int64_t start : {int64_t{0}, cycle}) {
            EXPECT_LT(left(signal, start + c.h), start == 0 ? 1e-9 : 0.01) << "closed up to frame h";
            EXPECT_NEAR(left(signal, start + c.h + 1), 0.05, 0.01) << "opens at h + 1";
            EXPECT_NEAR(left(signal, start + cycle - 1), 1.0, 1e-3) << "open";
            EXPECT_NEAR(left(signal, start + cycle), 0.95 * left(signal, start + cycle - 1), 1e-5) << "closes";
        }
        Frames seekable = sine(100.0, 5000);
        const Frames input = seekable;
        runSeekable(gater, seekable);
        EXPECT_EQ(seekable, input) << "the seekable face changes nothing";
    }
}

// The static curve, with the envelope at its fastest ("Att" and "Rel" 0): unity below the threshold (0.5), a linear
// knee of 0.2 above it, and above the knee an output level of thr + (level - thr) / (32 x 0.35 + 1).
TEST_F(TimeEffects, CompressorStaticCurve)
{
    const double ratio = 32.0 * static_cast<double>(0.35f) + 1.0;
    struct Case
    {
        double amplitude; // of a square wave: its detected level is amplitude x sqrt(999 / 1000)
        double makeup;
        double expected; // output amplitude
    };
    const double d = std::sqrt(0.999);
    const auto above = [&](double a) { return a / (a * d) * (0.5 + (a * d - 0.5) / ratio); };
    const auto knee = [&](double a) {
        const double hc = above(a) / a;
        return a * (hc + (1.0 - hc) * (0.5 - a * d + 0.2) / 0.2);
    };
    for (const Case c :
         {Case{0.25, 0.0, 0.25}, Case{0.5, 0.0, 0.5}, Case{0.6, 0.0, knee(0.6)}, Case{0.8, 0.0, above(0.8)},
          Case{1.0, 0.0, above(1.0)}, Case{0.25, 1.0, 1.25}, Case{1.0, 0.5, 3.0 * above(1.0)}}) {
        Compressor compressor(&manager);
        compressor.attackM.doubleValueM = 0.0;
        compressor.releaseM.doubleValueM = 0.0;
        compressor.makeupM.doubleValueM = c.makeup;
        Frames square(2 * 4000);
        for (size_t i = 0; i < square.size(); ++i)
            square[i] = static_cast<float>((i / 100) % 2 == 0 ? c.amplitude : -c.amplitude);
        runPlain(compressor, square);
        EXPECT_NEAR(std::fabs(left(square, 3999)), c.expected, 1e-4) << "amplitude " << c.amplitude;
        EXPECT_NEAR(std::fabs(right(square, 3999)), c.expected, 1e-4);
    }
    EXPECT_NEAR(Compressor::targetGain(0.7, 0.5, 0.35f), (0.5 + 0.2 / ratio) / 0.7, 1e-12) << "hc at thr + 0.2";
    EXPECT_EQ(Compressor::targetGain(0.4, 0.5, 0.35f), 1.0);
    EXPECT_EQ(Compressor::targetGain(0.0, 0.0, 0.35f), 1.0) << "nothing detected at threshold 0: no 0 / 0";
}

// The detector's running sum is rebuilt from its window whenever the index wraps: after loud noise and a window of
// silence the level is exactly 0 (a sum left slightly below 0 by rounding would give the square root of a negative
// number).
TEST_F(TimeEffects, CompressorDetectorReturnsToExactSilence)
{
    RmsDetector detector(1000);
    uint32_t noise = 7;
    for (int i = 0; i < 123457; ++i) {
        noise = noise * 1664525u + 1013904223u;
        (void)detector.push(static_cast<double>(noise >> 8) / 16777216.0 * 1.8 - 0.9);
    }
    EXPECT_GT(detector.level(), 0.4);
    for (int i = 0; i < 2000; ++i)
        ASSERT_GE(detector.push(0.0), 0.0);
    EXPECT_EQ(detector.level(), 0.0);
}

// The envelope starts at 0: the output fades in with the "Att" time constant.
TEST_F(TimeEffects, CompressorFadesInAfterConstruction)
{
    Compressor compressor(&manager); // "Att" 0.1: a step of 1 / 1001 per frame
    Frames signal(2 * 3000, 0.2f);
    runPlain(compressor, signal);
    EXPECT_NEAR(left(signal, 0), 0.2 / 1001.0, 1e-7);
    EXPECT_NEAR(left(signal, 999), 0.2 * (1.0 - std::pow(1.0 - 1.0 / 1001.0, 1000)), 1e-5);
    EXPECT_GT(left(signal, 2999), 0.18f);
}

TEST_F(TimeEffects, BitCrusher)
{
    struct Case
    {
        float downsample;
        float depth;
        float drive;
        float input;
        float expected;
    };
    for (const Case c : {
             Case{0, 0, 0, 0.123456789f, static_cast<float>(std::trunc(0.123456789 * 65535) / 65535)},
             Case{0, 0, 0, -0.3f, static_cast<float>(std::trunc(-0.3f * 65535.0) / 65535)}, Case{0, 0, 0, 1.7f, 1.0f},
             Case{0, 0, 0, -2.0f, -1.0f}, Case{0, 1, 0, 0.3f, 0.0f},       // 15 bits removed: multiples of 32,768
             Case{0, 1, 0, -0.3f, static_cast<float>(-32768.0 / 65535.0)}, // towards minus infinity
             Case{0, 0, 1, 0.05f, static_cast<float>(std::trunc(0.05f * 65535.0) / 65535.0 * 17 / std::sqrt(17.0))},
             Case{0, 0, 1, 0.5f, static_cast<float>(1.0 / std::sqrt(17.0))}, // clamped, then scaled back
         }) {
        BitCrusher crusher(&manager);
        crusher.downsampleM.doubleValueM = c.downsample;
        crusher.depthM.doubleValueM = c.depth;
        crusher.driveM.doubleValueM = c.drive;
        float l = c.input;
        float r = c.input;
        crusher.processFrame(l, r);
        EXPECT_NEAR(l, c.expected, 1e-6) << c.downsample << " " << c.depth << " " << c.drive << " in " << c.input;
        EXPECT_EQ(r, l);
    }
}

// "DSampl" 1 holds each taken sample for 65 frames: on the plain face counted by the effect's own frames, on the
// seekable face at positions that are multiples of 65.
TEST_F(TimeEffects, BitCrusherSampleAndHold)
{
    BitCrusher plain(&manager);
    plain.downsampleM.doubleValueM = 1.0;
    Frames a = staircase(300);
    const Frames input = a;
    runPlain(plain, a);
    for (int64_t i = 0; i < 300; ++i) {
        const double held = std::trunc(left(input, i / 65 * 65) * 65535.0) / 65535.0;
        ASSERT_NEAR(left(a, i), held, 1e-7) << i;
    }

    BitCrusher seekable(&manager);
    seekable.downsampleM.doubleValueM = 1.0;
    Frames b = staircase(300);
    runSeekable(seekable, b, 30); // positions 30 .. 329
    for (int64_t i = 0; i < 300; ++i) {
        const int64_t position = 30 + i;
        const double held = position < 65 ? 0.0 : std::trunc(left(input, position / 65 * 65 - 30) * 65535.0) / 65535.0;
        ASSERT_NEAR(left(b, i), held, 1e-7) << "position " << position;
    }
}

} // namespace
} // namespace engine::fx::test
