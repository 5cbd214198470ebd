// The insert effects that reshape the spectrum or modulate it: ComboFilter, SweepingFilter, GraphicEQ ("ParamEQ"),
// Flanger, Phaser, FrequencyMasher. One behaviour table per effect.

#include "InsertTestSupport.h"
#include "engine/fx/ComboFilter.h"
#include "engine/fx/Flanger.h"
#include "engine/fx/FrequencyMasher.h"
#include "engine/fx/GraphicEQ.h"
#include "engine/fx/Phaser.h"
#include "engine/fx/SweepingFilter.h"
#include "engine/tools/RealFft.h"

#include <gtest/gtest.h>

#include <complex>
#include <functional>

namespace engine::fx::test
{
namespace
{

// The steady-state gain in dB of the left channel for a sine of `hz` (0.25 full scale), after `settle` frames.
double gainDb(AudioEffectAbs& effect, double hz, int64_t settle = 8192)
{
    const int64_t measure = 8192;
    Frames signal = sine(hz, settle + measure, 0.25);
    const Frames input = signal;
    runPlain(effect, signal);
    return decibels(rms(signal, settle, settle + measure) / rms(input, settle, settle + measure));
}

class FilterEffects : public ::testing::Test
{
  protected:
    ConnectionManager manager;
};

TEST_F(FilterEffects, ComboFilterResponse)
{
    struct Case
    {
        float knob;
        double hz;
        double lowDb;
        double highDb;
    };
    // The corner for 0.25 and 0.75 is 0.0625 of the rate (2,756 Hz), with a resonance of Q 2 (+6 dB) there.
    for (const Case c : {
             Case{0.25f, 100.0, -0.2, 0.2},
             Case{0.25f, 2756.25, 5.8, 6.3},
             Case{0.25f, 11025.0, -200.0, -20.0},
             Case{0.75f, 100.0, -200.0, -40.0},
             Case{0.75f, 2756.25, 5.8, 6.3},
             Case{0.75f, 15000.0, -0.5, 0.5},
             Case{0.05f, 1000.0, -200.0, -30.0},
             Case{0.95f, 5000.0, -200.0, -15.0},
         }) {
        ComboFilter filter(&manager);
        filter.knobM.doubleValueM = c.knob;
        const double db = gainDb(filter, c.hz);
        EXPECT_GE(db, c.lowDb) << "knob " << c.knob << " at " << c.hz << " Hz";
        EXPECT_LE(db, c.highDb) << "knob " << c.knob << " at " << c.hz << " Hz";
    }
}

TEST_F(FilterEffects, ComboFilterIsExactlyNeutralAtHalfAndClampsItsCorners)
{
    ComboFilter neutral(&manager);
    Frames signal = sine(440.0, 4096);
    const Frames input = signal;
    runPlain(neutral, signal);
    EXPECT_EQ(signal, input) << "0.5 passes the audio unchanged";

    // Knob values whose corners lie beyond 0.0002 or 0.45 of the rate sound exactly like the clamped corner.
    for (const auto& [clamped, beyond] :
         {std::pair{0.0f, 0.01f}, std::pair{0.0f, -1.0f}, std::pair{1.0f, 0.99f}, std::pair{1.0f, 3.0f}}) {
        ComboFilter a(&manager);
        ComboFilter b(&manager);
        a.knobM.doubleValueM = clamped;
        b.knobM.doubleValueM = beyond;
        Frames x = sine(300.0, 2048);
        Frames y = x;
        runPlain(a, x);
        runPlain(b, y);
        EXPECT_EQ(x, y) << clamped << " and " << beyond;
    }
}

// Switching between low-pass and high-pass, or a jump of more than 0.1 within a frame, clears both channels'
// histories: the next output is then what a fresh filter gives for the same input.
TEST_F(FilterEffects, ComboFilterClearsItsHistoryOnModeChangesAndJumps)
{
    struct Case
    {
        float from;
        float to;
        bool clears;
    };
    for (const Case c : {Case{0.45f, 0.55f, true}, Case{0.30f, 0.45f, true}, Case{0.30f, 0.35f, false},
                         Case{0.70f, 0.65f, false}, Case{0.70f, 0.55f, true}}) {
        ComboFilter filter(&manager);
        filter.knobM.doubleValueM = c.from;
        Frames warm(2000, 0.8f);
        runPlain(filter, warm);
        filter.knobM.doubleValueM = c.to;
        float l = 0.8f;
        float r = 0.8f;
        filter.processFrame(l, r);

        ComboFilter fresh(&manager);
        fresh.knobM.doubleValueM = c.to;
        float fl = 0.8f;
        float fr = 0.8f;
        fresh.processFrame(fl, fr);
        if (c.clears)
            EXPECT_EQ(l, fl) << c.from << " -> " << c.to;
        else
            EXPECT_NE(l, fl) << c.from << " -> " << c.to;
        EXPECT_EQ(l, r);
    }
}

TEST_F(FilterEffects, SweepingFilterResponse)
{
    struct Case
    {
        float cutoff;
        float res;
        bool lowPass;
        double hz;
        double lowDb;
        double highDb;
    };
    for (const Case c : {
             Case{0.5f, 0.0f, true, 100.0, -0.5, 0.5},
             Case{0.5f, 0.0f, true, 3000.0, -21.0, -18.5},
             Case{0.5f, 0.0f, true, 15000.0, -200.0, -40.0},
             Case{0.5f, 0.0f, false, 100.0, -16.0, -14.0},
             Case{0.5f, 0.0f, false, 15000.0, -0.5, 0.5},
             Case{0.2f, 0.0f, true, 5000.0, -200.0, -30.0},
             Case{1.0f, 0.0f, true, 10000.0, -3.0, 3.0},
             // Full resonance: the feedback lowers the pass band to 2 / (1 + fb), the output gain 2 and the
             // resonance lift a peak near the corner well above it.
             Case{0.5f, 1.0f, true, 100.0, -5.3, -4.3},
             Case{0.5f, 1.0f, true, 2000.0, 3.0, 5.0},
         }) {
        SweepingFilter filter(&manager);
        filter.cutoffM.automationModeM = AutomationStatic;
        filter.resonanceM.automationModeM = AutomationStatic;
        filter.cutoffM.doubleValueM = c.cutoff;
        filter.resonanceM.doubleValueM = c.res;
        filter.lowPassM.doubleValueM = c.lowPass ? 1.0 : 0.0;
        filter.highPassM.doubleValueM = c.lowPass ? 0.0 : 1.0;
        const double db = gainDb(filter, c.hz);
        EXPECT_GE(db, c.lowDb) << c.cutoff << (c.lowPass ? " LP" : " HP") << " res " << c.res << " at " << c.hz;
        EXPECT_LE(db, c.highDb) << c.cutoff << (c.lowPass ? " LP" : " HP") << " res " << c.res << " at " << c.hz;
    }
}

// High-pass is the input minus the low-pass without resonance; "Res" does not change it. Cutoffs whose curve falls
// below the floor all sound the same, and so do cutoffs below 0 or above 1 (kept inside 0..1).
TEST_F(FilterEffects, SweepingFilterHighPassAndCutoffFloor)
{
    const auto run = [this](float cutoff, float res, bool lowPass) {
        SweepingFilter filter(&manager);
        filter.cutoffM.automationModeM = AutomationStatic;
        filter.resonanceM.automationModeM = AutomationStatic;
        filter.cutoffM.doubleValueM = cutoff;
        filter.resonanceM.doubleValueM = res;
        filter.lowPassM.doubleValueM = lowPass ? 1.0 : 0.0;
        Frames signal = sine(700.0, 3000, 0.7);
        runPlain(filter, signal);
        return signal;
    };
    const Frames input = sine(700.0, 3000, 0.7);
    const Frames lowPass = run(0.4f, 0.0f, true);
    const Frames highPass = run(0.4f, 0.0f, false);
    EXPECT_EQ(run(0.4f, 1.0f, false), highPass) << "Res has no effect on the high-pass";
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_EQ(highPass[i], input[i] - lowPass[i]) << i;

    const Frames floor = run(0.0f, 0.0f, true);
    EXPECT_EQ(run(0.05f, 0.0f, true), floor) << "((e + 1)^0.05 - 1) / e)^1.4 is below 0.04";
    EXPECT_EQ(run(-1.0f, 0.0f, true), floor);
    EXPECT_EQ(run(2.0f, 0.0f, true), run(1.0f, 0.0f, true));
    EXPECT_EQ(run(1.0f, 5.0f, true), run(1.0f, 1.0f, true));
}

TEST_F(FilterEffects, GraphicEqBand)
{
    struct Case
    {
        float gain;
        float frequency; // centre = frequency^3 x 22,050 Hz
        float q;
        double hz;
        double expectedDb;
        double tolerance;
    };
    for (const Case c : {
             Case{1.0f, 0.5f, 0.1f, 2756.25, 12.0, 0.1}, Case{0.0f, 0.5f, 0.1f, 2756.25, -12.0, 0.1},
             Case{0.75f, 0.5f, 0.1f, 2756.25, 6.0, 0.1}, Case{1.0f, 0.7f, 0.1f, 7563.15, 12.0, 0.1},
             Case{1.0f, 0.5f, 0.1f, 80.0, 0.0, 1.0}, Case{0.0f, 0.5f, 0.1f, 18000.0, 0.0, 1.0},
             Case{1.0f, 0.5f, 0.9f, 80.0, 9.0, 3.0}, // a wide band reaches far from its centre
         }) {
        GraphicEQ eq(&manager);
        eq.gainM.doubleValueM = c.gain;
        eq.frequencyM.doubleValueM = c.frequency;
        eq.widthM.doubleValueM = c.q;
        EXPECT_NEAR(gainDb(eq, c.hz, 16384), c.expectedDb, c.tolerance)
            << "gain " << c.gain << " frequency " << c.frequency << " Q " << c.q << " at " << c.hz << " Hz";
    }
}

// Gain 0.5 is flat whatever "Frequency" and "Q" are, from the first frame on: b equals a and the output is the input.
TEST_F(FilterEffects, GraphicEqIsFlatAtHalfGain)
{
    for (const auto& [frequency, q] : {std::pair{0.5f, 0.5f}, std::pair{0.1f, 0.9f}, std::pair{0.9f, 0.05f}}) {
        GraphicEQ eq(&manager);
        eq.frequencyM.doubleValueM = frequency;
        eq.widthM.doubleValueM = q;
        Frames signal = sine(1234.0, 2048);
        const Frames input = signal;
        runPlain(eq, signal);
        EXPECT_EQ(signal, input) << frequency << " " << q;
        EXPECT_EQ(eq.leftBand().filter().b(), eq.leftBand().filter().a());
    }
}

// The band's half-width stays strictly inside (0, pi / 2): at "Q" 1 the literal formula puts the poles outside the
// unit circle (tan of float(pi) / 2 is negative), at "Q" 0 on it, where a residue would ring for ever.
TEST_F(FilterEffects, GraphicEqStaysStableAtTheEdgesOfItsWidth)
{
    for (const float q : {1.0f, 1.5f, 0.0f, -0.5f}) {
        GraphicEQ eq(&manager);
        eq.gainM.doubleValueM = 1.0;
        eq.widthM.doubleValueM = 0.5;
        Frames loud = sine(2756.25, 4096, 0.9);
        runPlain(eq, loud);
        eq.widthM.doubleValueM = q;
        Frames tail = silence(200000);
        runPlain(eq, tail);
        EXPECT_LT(rms(tail, 190000, 200000), 1e-6) << "Q " << q << ": the tail dies away";
        Frames square = silence(100000);
        for (size_t i = 0; i < square.size(); ++i)
            square[i] = (i / 200) % 2 == 0 ? 1.0f : -1.0f;
        runPlain(eq, square);
        float peak = 0.0f;
        for (float x : square)
            peak = std::max(peak, std::fabs(x));
        EXPECT_LT(peak, 40.0f) << "Q " << q << ": bounded for a bounded input";
    }
}

// Without depth the flanger adds the input of 308 frames earlier, without feedback.
TEST_F(FilterEffects, FlangerWithoutDepthIsAFixedEcho)
{
    Flanger flanger(&manager);
    Frames signal = impulse(1000, 1.0f, 0.5f);
    runPlain(flanger, signal);
    for (int64_t i = 0; i < 1000; ++i) {
        const float expectedLeft = i == 0 || i == 308 ? 1.0f : 0.0f;
        ASSERT_EQ(left(signal, i), expectedLeft) << i;
        ASSERT_EQ(right(signal, i), expectedLeft * 0.5f) << i;
    }
}

// With a beat of 1,411,200 frames and "Freq" 0.2 (1/32 beat) the sweep runs at 44,100 / 44,100 = 1 Hz: the echo of
// an impulse comes 2 frames late at the start of each period and 308 frames late half way (an echo arriving at frame
// 22,050), on the left; the right channel sweeps the other way.
TEST_F(FilterEffects, FlangerModulationPeriod)
{
    struct Case
    {
        int64_t at; // frame of the impulse
        int channel;
        int64_t delay; // expected frames to the echo's peak
    };
    for (const Case c : {Case{0, 0, 2}, Case{22050 - 308, 0, 308}, Case{44100, 0, 2}, Case{88200, 0, 2},
                         Case{44100 - 308, 1, 308}, Case{88200 - 308, 1, 308}, Case{22050, 1, 2}}) {
        Flanger flanger(&manager);
        setBeatLength(flanger.plainFace(), 1411200);
        flanger.depthM.doubleValueM = 1.0;
        Frames before = silence(c.at);
        runPlain(flanger, before);
        Frames signal = silence(400);
        signal[static_cast<size_t>(c.channel)] = 1.0f;
        runPlain(flanger, signal);
        // The echo is the largest sample after the dry impulse (the feedback repeats it more quietly).
        int64_t peak = 1;
        for (int64_t i = 1; i < 400; ++i) {
            if (std::fabs(signal[static_cast<size_t>(2 * i + c.channel)]) >
                std::fabs(signal[static_cast<size_t>(2 * peak + c.channel)]))
                peak = i;
        }
        EXPECT_NEAR(static_cast<double>(peak), static_cast<double>(c.delay), 1.0)
            << "impulse at " << c.at << " on channel " << c.channel;
    }
}

// The response of the static phaser ("Depth" 0: every stage 0.5) against its transfer function: six allpasses
// A(z) = ((z^-1 - g) / (1 - g z^-1))^6 in a loop whose output comes back delayed by a frame with 0.4, output = input
// + 0.8 x loop output.
TEST_F(FilterEffects, PhaserStaticResponse)
{
    const auto expectedDb = [](double hz) {
        const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * hz / kRate);
        const std::complex<double> a = std::pow((z1 - 0.5) / (1.0 - 0.5 * z1), 6);
        const std::complex<double> loop = a / (1.0 - 0.4 * z1 * a);
        return decibels(std::abs(1.0 + 0.8 * loop));
    };
    for (const double hz : {40.0, 700.0, 2500.0, 6000.0, 15000.0}) {
        Phaser phaser(&manager);
        phaser.depthM.doubleValueM = 0.0;
        EXPECT_NEAR(gainDb(phaser, hz), expectedDb(hz), 0.05) << hz << " Hz";
        for (int i = 0; i < 12; ++i)
            ASSERT_EQ(phaser.stage(i).coefficient, 0.5f) << "stage " << i;
    }
}

// "Frequency" 1 Hz, "Depth" 1: the left coefficient runs 1.0 -> 0.5 -> 1.0 over a second, the right one the other way.
TEST_F(FilterEffects, PhaserSweepPeriod)
{
    Phaser phaser(&manager);
    phaser.depthM.doubleValueM = 1.0;
    phaser.frequencyM.doubleValueM = 1.0;
    struct Step
    {
        int64_t frames; // to run before looking
        float leftCoefficient;
        float rightCoefficient;
    };
    for (const Step s :
         {Step{1, 1.0f, 0.5f}, Step{22050, 0.5f, 1.0f}, Step{22050, 1.0f, 0.5f}, Step{11025, 0.75f, 0.75f}}) {
        Frames signal = sine(500.0, s.frames);
        runPlain(phaser, signal);
        EXPECT_NEAR(phaser.stage(0).coefficient, s.leftCoefficient, 1e-4);
        EXPECT_NEAR(phaser.stage(6).coefficient, s.rightCoefficient, 1e-4);
    }
}

// One block of latency; at "Mash amt" 0 every bin moves 23 bins up.
TEST_F(FilterEffects, FrequencyMasherShiftsTheSpectrum)
{
    FrequencyMasher masher(&manager);
    constexpr int kBlock = FrequencyMasher::kBlockSize;
    constexpr int kBin = 100;
    Frames signal = sine(kBin * kRate / kBlock, 3 * kBlock, 0.5);
    runPlain(masher, signal);
    for (int64_t i = 0; i < kBlock; ++i)
        ASSERT_EQ(left(signal, i), 0.0f) << "the first block is silent";

    // The third block is the second input block, shifted.
    tools::RealFft fft(kBlock);
    for (int i = 0; i < kBlock; ++i)
        fft.timeData()[i] = left(signal, 2 * kBlock + i);
    fft.forward();
    std::vector<float> magnitudes(static_cast<size_t>(fft.binCount()));
    fft.magnitudes(magnitudes.data(), fft.binCount());
    const auto peak = std::max_element(magnitudes.begin(), magnitudes.end()) - magnitudes.begin();
    EXPECT_EQ(peak, kBin + 23);
    EXPECT_NEAR(magnitudes[static_cast<size_t>(peak)], 0.5 * kBlock / 2, 0.01 * kBlock);
    EXPECT_NEAR(rms(signal, 2 * kBlock, 3 * kBlock, 1), rms(signal, 2 * kBlock, 3 * kBlock, 0), 1e-4)
        << "the right channel likewise";
}

} // namespace
} // namespace engine::fx::test
