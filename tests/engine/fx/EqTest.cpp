/*
 * Runs the equaliser and the limiter through their plain and seekable faces and compares the
 * samples with results worked out in the test. The expected values come from the delayed input,
 * from a low-pass chain run alongside, or from a closed-form response. Plain reads continue where
 * the last one ended, so an early read can serve to settle the gains and filters, while a seekable
 * read names its start frame. Samples are interleaved stereo: 2 * i + ch is channel ch of frame i.
 */
#include "engine/fx/Eq.h"
#include "MixerFxFixture.h"
#include "engine/fx/Limiter.h"

#include <complex>

namespace engine::fx::test
{
namespace
{

constexpr int kSettle = 64; // more than the 23 reads of the gain smoothing

// Deterministic noise in -1..1.
Wave noise()
{
    // The value depends on nothing but frame and channel, so a test can ask again for the input of
    // three frames ago without storing it.
    return [](int64_t frame, int channel) {
        uint32_t x = static_cast<uint32_t>(frame * 2 + channel) * 2654435761u + 12345u;
        x ^= x >> 15;
        x *= 2246822519u;
        x ^= x >> 13;
        // The low 16 bits give 0..65535, so the result runs from -1 to just below 1.
        return static_cast<float>(x & 0xFFFF) / 32768.0f - 1.0f;
    };
}

// 0.5 is the neutral gain, since the response counts each band twice its gain.
struct Gains
{
    double low;
    double mid;
    double high;
};

void setGains(Eq& eq, const Gains& g)
{
    setNumber(eq, 0, g.low);
    setNumber(eq, 1, g.mid);
    setNumber(eq, 2, g.high);
}

// The equaliser's response at `hz`, in dB, from its definition: four one-pole low-pass stages per crossover
// (H = (c / (1 - (1 - c) z^-1))^4, c = 2 sin(pi fc / fs)); low = H_low, mid = H_high - H_low,
// high = z^-3 - H_high; out = 2 gL low + 2 gM mid + 2 gH high.
double responseDb(double hz, const Gains& g)
{
    const double fs = 44100.0;
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * hz / fs);
    const auto chain = [&z1, fs](double crossover) {
        const double c = 2.0 * std::sin(std::numbers::pi * crossover / fs);
        return std::pow(c / (1.0 - (1.0 - c) * z1), 4);
    };
    const std::complex<double> low = chain(1250.0);
    const std::complex<double> belowHigh = chain(5500.0);
    // With all gains at 0.5 both chains cancel and only z^-3 is left, a pure delay of three frames
    // at 0 dB.
    const std::complex<double> h =
        2.0 * g.low * low + 2.0 * g.mid * (belowHigh - low) + 2.0 * g.high * (z1 * z1 * z1 - belowHigh);
    return 20.0 * std::log10(std::abs(h));
}

// Takes both channels together. `from` counts samples, not frames, and must be below the size, or
// the mean divides by zero.
double rms(const std::vector<float>& samples, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < samples.size(); ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return std::sqrt(sum / static_cast<double>(samples.size() - from));
}

using EqFaces = MixerFxTest;

TEST_F(EqFaces, AtHalfGainsBothFacesOutputTheInputThreeFramesLate)
{
    Eq eq(&manager);
    const Wave input = noise();
    feed(eq, input);
    feedSeekable(eq, input);
    const int frames = 1024;
    const std::vector<float> plain = readPlain(eq, frames);
    const std::vector<float> seekable = readSeekable(eq, 0, frames);
    for (int i = kSettle; i < frames; ++i) {
        for (int ch = 0; ch < 2; ++ch) {
            ASSERT_NEAR(plain[2 * i + ch], input(i - 3, ch), 1e-6) << "frame " << i;
            ASSERT_NEAR(seekable[2 * i + ch], input(i - 3, ch), 1e-6) << "frame " << i;
        }
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(plain[2 * i], 0.0f, 1e-6) << "frame " << i << " comes from the delay line's zeros";
}

TEST_F(EqFaces, WithoutTheLowBandTheOutputIsTheDelayedInputMinusTheLowChain)
{
    Eq eq(&manager);
    // Mid and high stay at 0.5, so the high crossover cancels: (H_high - H_low) + (z^-3 - H_high)
    // = z^-3 - H_low.
    setNumber(eq, 0, 0.0);
    const Wave input = noise();
    feed(eq, input);
    const int frames = 2048;
    const std::vector<float> out = readPlain(eq, frames);

    const double c = 2.0 * std::sin(std::numbers::pi * 1250.0 / 44100.0);
    double stages[2][4] = {};
    // The chain runs from frame 0 although comparing starts at kSettle, because its state depends
    // on all earlier input.
    for (int i = 0; i < frames; ++i) {
        for (int ch = 0; ch < 2; ++ch) {
            double in = input(i, ch);
            for (double& s : stages[ch]) {
                // Each stage feeds the next, so after the loop `in` holds the output of the fourth
                // stage.
                s = in * c + (1.0 - c) * s;
                in = s;
            }
            if (i >= kSettle) {
                ASSERT_NEAR(out[2 * i + ch], input(i - 3, ch) - in, 1e-5) << "frame " << i;
            }
        }
    }
}

// Sines at 100 Hz, 3 kHz and 10 kHz (one band each) through the plain face: the gain per band within 0.5 dB of the
// equaliser's response.
TEST_F(EqFaces, BandsMeasuredWithSinesFollowTheResponse)
{
    const Gains cases[] = {{0.5, 0.5, 0.5}, {0.0, 0.5, 0.5},  {0.5, 0.0, 0.5}, {0.5, 0.5, 0.0},
                           {1.0, 0.5, 0.5}, {0.5, 1.0, 0.25}, {0.1, 0.1, 0.1}};
    constexpr int kFrames = 44100; // whole periods of all three tones
    for (const Gains& g : cases) {
        for (const double hz : {100.0, 3000.0, 10000.0}) {
            // A new equaliser for each tone keeps filter state and smoothed gains of the previous
            // case out of the measurement.
            Eq eq(&manager);
            setGains(eq, g);
            feed(eq, sineWave(hz, 0.5));
            readPlain(eq, 4096); // settle
            // A sine of amplitude 0.5 has an RMS of 0.5 / sqrt(2), about 0.354, so the ratio is
            // the gain alone.
            const double measured = 20.0 * std::log10(rms(readPlain(eq, kFrames), 0) / (0.5 / std::sqrt(2.0)));
            EXPECT_NEAR(measured, responseDb(hz, g), 0.5)
                << hz << " Hz at " << g.low << " / " << g.mid << " / " << g.high;
        }
    }
    // What the bands do, in plain numbers: a removed band is cut by more than 10 dB at its tone.
    EXPECT_LT(responseDb(100.0, {0.0, 0.5, 0.5}), -10.0);
    EXPECT_LT(responseDb(3000.0, {0.5, 0.0, 0.5}), -2.0);
    EXPECT_LT(responseDb(10000.0, {0.5, 0.5, 0.0}), -8.0);
    EXPECT_NEAR(responseDb(3000.0, {0.5, 0.5, 0.5}), 0.0, 1e-9);
}

TEST_F(EqFaces, SeekableFaceFollowsAGainCurve)
{
    Eq eq(&manager);
    feedSeekable(eq, sineWave(100.0, 0.5));
    // This record only serves as a key: idM 0 selects the low band, and the effect shows in the
    // equaliser's own output.
    EffectParameter low;
    low.idM = 0;
    AutomationCurve* curve = eq.automation(low);
    CurvePoint start;
    start.position = 0;
    start.value = 0.0f;
    // The end point copies the value 0, so the curve is flat, and it reaches far beyond the 48,196
    // frames read.
    CurvePoint end = start;
    end.position = 1000000;
    curve->beginEdit() = {start, end};
    curve->commit();
    eq.setAutomationMode(low, AutomationFromCurve);
    eq.markAutomationChanged(low);

    constexpr int kFrames = 44100;
    const double reference = 0.5 / std::sqrt(2.0);
    // The result is dropped; the read lets the filters settle. The next one starts at 4096, where
    // this one ends, so the sine goes on without a jump.
    readSeekable(eq, 0, 4096);
    const double seekableDb = 20.0 * std::log10(rms(readSeekable(eq, 4096, kFrames), 0) / reference);
    EXPECT_NEAR(seekableDb, responseDb(100.0, {0.0, 0.5, 0.5}), 0.5) << "the curve's 0 removes the low band";
}

TEST_F(EqFaces, LimiterMultipliesByOnePlusThreshold)
{
    Limiter limiter(&manager);
    const Wave input = staircase(1.0f);
    feed(limiter, input);
    feedSeekable(limiter, input);
    // The threshold is 0.5 by default, so each sample becomes 1.5 times itself. The comparison is
    // exact, so the expected value is computed in float as well.
    EXPECT_EQ(readPlain(limiter, 8), [&] {
        std::vector<float> want = framesOf(input, 0, 8);
        for (float& x : want)
            x += 0.5f * x;
        return want;
    }());
    setNumber(limiter, 0, 0.0);
    // The plain face has moved on by 8 frames. The new threshold applies from the very next frame,
    // without smoothing.
    EXPECT_EQ(readPlain(limiter, 8), framesOf(input, 8, 8));

    // Seekable face: "Threshold" from a curve rising from 0 at frame 0 to 1 at frame 100.
    EffectParameter threshold;
    AutomationCurve* curve = limiter.automation(threshold);
    CurvePoint a;
    a.value = 0.0f;
    CurvePoint b;
    b.position = 100;
    b.value = 1.0f;
    curve->beginEdit() = {a, b};
    curve->commit();
    limiter.setAutomationMode(threshold, AutomationFromCurve);
    limiter.markAutomationChanged(threshold);
    const std::vector<float> out = readSeekable(limiter, 50, 4);
    for (int i = 0; i < 4; ++i) {
        // Frame 50 reads 0.5 from the curve and is scaled by 1.5, frame 53 by 1.53: the threshold
        // follows the curve frame by frame within one buffer.
        const float c = static_cast<float>(50 + i) / 100.0f;
        EXPECT_NEAR(out[2 * i], input(50 + i, 0) * (1.0f + c), 1e-3) << i;
    }
}

} // namespace
} // namespace engine::fx::test
