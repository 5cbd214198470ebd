#include "engine/fx/Volume.h"
#include "MixerFxFixture.h"

namespace engine::fx::test
{
namespace
{

constexpr int kInterval = 882; // 20 ms

void setInteger(AudioEffectIf& effect, int32_t id, int64_t value)
{
    EffectParameter record;
    record.idM = id;
    record.intValueM = value;
    effect.setParameter(record);
}

using VolumeMeters = MixerFxTest;

TEST_F(VolumeMeters, SquareWaveAtHalfVolumeReadsHalfAfterTheFaderAndFullBefore)
{
    Volume volume(&manager);
    setNumber(volume, 0, 0.5);
    const Wave square = squareWave(100);
    feed(volume, square);

    // The first block's only interval beat is frame 0, while the fader is still rising from 0 (smoothing).
    readPlain(volume, kInterval);
    EXPECT_LT(numberNamed(volume, "VU Left"), 0.1);
    EXPECT_DOUBLE_EQ(numberNamed(volume, "VU PreLeft"), 1.0);
    for (int block = 1; block < 12; ++block) {
        const std::vector<float> out = readPlain(volume, kInterval);
        EXPECT_NEAR(numberNamed(volume, "VU Left"), 0.5, 1e-6) << "interval " << block;
        EXPECT_NEAR(numberNamed(volume, "VU Right"), 0.5, 1e-6);
        EXPECT_DOUBLE_EQ(numberNamed(volume, "VU PreLeft"), 1.0);
        EXPECT_DOUBLE_EQ(numberNamed(volume, "VU PreRight"), 1.0);
        for (int i = 0; i < kInterval; ++i)
            ASSERT_NEAR(out[2 * i], 0.5 * square(int64_t{kInterval} * block + i, 0), 1e-6) << i;
    }
}

// Loud (1.0) for two intervals, then quiet (0.25). The post-fader maximum rose last at frame 882 and holds for
// "VU Max Reset Interval" (14,700) frames; the pre-fader one, with its reset interval set to 5,000, rose last at frame
// 0. Each then follows its read-out.
TEST_F(VolumeMeters, MaximaHoldForTheirResetIntervalAfterTheLastRiseThenFollowTheReadOut)
{
    Volume volume(&manager);
    setInteger(volume, 8, 5000);
    feed(volume, [](int64_t frame, int) { return frame < 2 * kInterval ? 1.0f : 0.25f; });

    readPlain(volume, 5000); // frames 0 .. 4,999
    EXPECT_DOUBLE_EQ(numberNamed(volume, "VU PreMax Left"), 1.0);
    EXPECT_DOUBLE_EQ(numberNamed(volume, "VU PreLeft"), 0.25);
    readPlain(volume, 1); // frame 5,000: 5,000 frames after the rise
    EXPECT_DOUBLE_EQ(numberNamed(volume, "VU PreMax Left"), 0.25);
    EXPECT_DOUBLE_EQ(numberNamed(volume, "VU PreMax Right"), 0.25);

    readPlain(volume, 882 + 14700 - 5001); // up to frame 15,581
    EXPECT_NEAR(numberNamed(volume, "VU Max Left"), 1.0, 1e-6);
    EXPECT_NEAR(numberNamed(volume, "VU Max Right"), 1.0, 1e-6);
    EXPECT_NEAR(numberNamed(volume, "VU Left"), 0.25, 1e-6);
    readPlain(volume, 1); // frame 15,582
    EXPECT_NEAR(numberNamed(volume, "VU Max Left"), 0.25, 1e-6);
    EXPECT_NEAR(numberNamed(volume, "VU Max Right"), 0.25, 1e-6);

    // A new rise holds again.
    feed(volume, constantWave(0.5f));
    readPlain(volume, 2 * kInterval);
    EXPECT_NEAR(numberNamed(volume, "VU Max Left"), 0.75, 1e-6);
}

// The read-outs hold the peak of the frames since the previous interval beat; the beat follows "VU Interval" (below 1
// counts as 1) for the pre-fader read-outs too, whatever "VU PreInterval" says.
TEST_F(VolumeMeters, ReadOutsFollowTheIntervalAndItsLowerBound)
{
    struct Case
    {
        int64_t interval;
        int64_t lastBeat; // after frames 0 .. 999
    };
    const Case cases[] = {{300, 900}, {441, 882}, {1000, 0}, {1, 999}, {0, 999}, {-5, 999}};
    for (const Case& c : cases) {
        Volume volume(&manager);
        setInteger(volume, 5, c.interval);
        setInteger(volume, 7, 7);
        feed(volume, [](int64_t frame, int channel) { return static_cast<float>(frame + channel) / 44100.0f; });
        readPlain(volume, 1000);
        EXPECT_NEAR(numberNamed(volume, "VU PreLeft"), static_cast<double>(c.lastBeat) / 44100.0, 1e-7)
            << "interval " << c.interval;
        EXPECT_NEAR(numberNamed(volume, "VU PreRight"), static_cast<double>(c.lastBeat + 1) / 44100.0, 1e-7);
        EXPECT_EQ(numberNamed(volume, "VU PreInterval"), 7.0) << "stored and reported";
    }
}

TEST_F(VolumeMeters, SeekableFaceFollowsAVolumeCurveAndMetersIt)
{
    Volume volume(&manager);
    feedSeekable(volume, constantWave(0.8f));
    EffectParameter fader;
    AutomationCurve* curve = volume.automation(fader);
    CurvePoint a;
    a.value = 0.0f;
    CurvePoint b;
    b.position = 1000;
    b.value = 1.0f;
    curve->beginEdit() = {a, b};
    curve->commit();
    volume.setAutomationMode(fader, AutomationFromCurve);
    volume.markAutomationChanged(fader);

    const std::vector<float> out = readSeekable(volume, 500, kInterval);
    for (int i = 0; i < kInterval; ++i) {
        const double v = std::min(1.0, (500.0 + i) / 1000.0);
        ASSERT_NEAR(out[2 * i], 0.8 * v, 1e-5) << i;
    }
    readSeekable(volume, 500 + kInterval, 1); // the second interval beat
    EXPECT_NEAR(numberNamed(volume, "VU Left"), 0.8, 1e-5);
    EXPECT_NEAR(numberNamed(volume, "VU PreLeft"), 0.8, 1e-6);
}

} // namespace
} // namespace engine::fx::test
