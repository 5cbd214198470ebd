#include "engine/fx/SignalGenerator.h"
#include "MixerFxFixture.h"

namespace engine::fx::test
{
namespace
{

using Generator = MixerFxTest;

double tone(double hz, int64_t frame)
{
    return std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(frame) / 44100.0);
}

TEST_F(Generator, DefaultsGiveAThousandHertzSineOfAmplitudeOneOnBothChannelsWhateverTheInput)
{
    SignalGenerator generator(&manager);
    feed(generator, constantWave(0.7f));
    feedSeekable(generator, staircase(5.0f));

    // Plain face: its own frame count and the stored values.
    const std::vector<float> plain = readPlain(generator, 4410);
    for (int i = 0; i < 4410; ++i) {
        ASSERT_NEAR(plain[2 * i], tone(1000.0, i), 1e-5) << i;
        ASSERT_EQ(plain[2 * i + 1], plain[2 * i]);
    }

    // Seekable face: the frame position and the smoothed values, which settle within 23 frames; the phase shifts
    // that keep the waveform continuous while the frequency rises leave a constant offset. From frame 64 on the
    // output is sin(2 pi 1000 t + phase) for one phase, found by correlating a whole second (1,000 periods).
    constexpr int kSettled = 64;
    constexpr int kSecond = 44100;
    const std::vector<float> seekable = readSeekable(generator, 0, kSettled + kSecond);
    const double step = 2.0 * std::numbers::pi * 1000.0 / 44100.0;
    double inPhase = 0.0;
    double quadrature = 0.0;
    for (int i = kSettled; i < kSettled + kSecond; ++i) {
        ASSERT_EQ(seekable[2 * i + 1], seekable[2 * i]);
        inPhase += seekable[2 * i] * std::sin(step * i);
        quadrature += seekable[2 * i] * std::cos(step * i);
    }
    EXPECT_NEAR(2.0 * std::hypot(inPhase, quadrature) / kSecond, 1.0, 1e-4) << "amplitude";
    const double phase = std::atan2(quadrature, inPhase);
    for (int i = kSettled; i < kSettled + kSecond; ++i)
        ASSERT_NEAR(seekable[2 * i], std::sin(step * i + phase), 1e-4) << "frame " << i;
}

// A frequency change between two blocks keeps the waveform continuous: no step larger than the steepest slope of
// the faster tone.
TEST_F(Generator, FrequencyChangesKeepTheWaveformContinuous)
{
    SignalGenerator generator(&manager);
    feed(generator, constantWave(0.0f));
    std::vector<float> all;
    for (const double freq : {0.0625, 0.125, 0.03, 0.2}) {
        setNumber(generator, 0, freq);
        const std::vector<float> block = readPlain(generator, 1001);
        all.insert(all.end(), block.begin(), block.end());
    }
    const double steepest = 2.0 * std::numbers::pi * 0.2 * 16000.0 / 44100.0;
    for (size_t i = 2; i < all.size(); i += 2)
        ASSERT_LE(std::fabs(all[i] - all[i - 2]), steepest + 1e-4) << "frame " << i / 2;
}

TEST_F(Generator, SeekableFaceFollowsAnAmplitudeCurveAndBypassPassesTheInput)
{
    SignalGenerator generator(&manager);
    feedSeekable(generator, staircase(5.0f));
    EffectParameter amp;
    amp.idM = 1;
    EXPECT_FALSE(generator.hasAutomation(amp));
    AutomationCurve* curve = generator.automation(amp);
    ASSERT_NE(curve, nullptr);
    CurvePoint a;
    a.value = 0.0f;
    CurvePoint b;
    b.position = 44100;
    b.value = 1.0f;
    curve->beginEdit() = {a, b};
    curve->commit();
    generator.setAutomationMode(amp, AutomationFromCurve);
    generator.markAutomationChanged(amp);
    EXPECT_TRUE(generator.hasAutomation(amp));

    const std::vector<float> out = readSeekable(generator, 22050, 2048);
    float peak = 0.0f;
    for (int i = 1024; i < 2048; ++i)
        peak = std::max(peak, std::fabs(out[2 * i]));
    EXPECT_NEAR(peak, (22050.0 + 2048.0) / 44100.0, 0.01) << "the envelope follows the curve";

    generator.clearAutomation(amp);
    EXPECT_FALSE(generator.hasAutomation(amp));
    generator.setBypassed(1);
    EXPECT_EQ(readSeekable(generator, 10, 8), framesOf(staircase(5.0f), 10, 8));
}

} // namespace
} // namespace engine::fx::test
