// Integration: a sine source played through the buffered output device, on a virtual output (recorded and checked
// sample by sample) and on ALSA's "null" PCM (the real output path without a sound card).
#include "DeviceTestSupport.h"
#include "engine/DeviceClock.h"
#include "platform/audio/AlsaOutput.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace engine::output::test
{
namespace
{

using DevicePlaybackTest = DeviceFixture;

// Two seconds of a 1 kHz sine at the device's rate and format: every recorded frame is the sine at its own time
// (44,100 / rate source frames per device frame, 16 frames of interpolator delay), so a lost, repeated or shifted
// period, a phase jump at a period seam or a wrong sample encoding shows as an error far above the interpolator's.
TEST_F(DevicePlaybackTest, ASinePlaysWithoutGapOrDiscontinuity)
{
    struct Case
    {
        int32_t rate;
        SampleFormatType format;
    };
    for (const Case& c : {Case{44100, PCM_FLOAT}, Case{48000, PCM_S16}, Case{96000, PCM_S24}, Case{88200, PCM_S32}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, format " << c.format);
        BufferedDevice& device = makeDevice();
        device.setSampleRate(c.rate);
        device.setSampleFormat(SampleFormat(c.format));
        SineSource& sine = source<SineSource>(1000.0, 0.5);
        ASSERT_TRUE(manager.connect(&sine, &device));
        const int64_t frames = 2 * static_cast<int64_t>(c.rate);
        ASSERT_TRUE(playFrames(output(device), frames));
        ASSERT_TRUE(manager.disconnect(&sine, &device));

        const std::vector<double> samples = decode(output(device).recording(), c.format);
        ASSERT_GE(samples.size(), static_cast<size_t>(2 * frames));
        const double step = 44100.0 / c.rate;
        double worst = 0.0;
        int64_t worstFrame = 0;
        for (int64_t j = 0; j < frames; ++j) {
            const double ideal =
                sine.amplitude() * std::sin(sine.radiansPerFrame() * (static_cast<double>(j) * step + 16.0));
            const double error = std::max(std::abs(samples[2 * j] - ideal), std::abs(samples[2 * j + 1] + ideal));
            if (error > worst) {
                worst = error;
                worstFrame = j;
            }
        }
        // The interpolator stays within about -60 dB of the ideal sine; a seam or a gap costs far more.
        EXPECT_LT(20.0 * std::log10(worst / sine.amplitude()), -55.0) << "worst at device frame " << worstFrame;
        EXPECT_EQ(device.underrunCount(), 0u);
    }
}

TEST_F(DevicePlaybackTest, ASinePlaysThroughAlsaNull)
{
    auto alsa = std::make_unique<platform::audio::AlsaOutput>("null");
    if (alsa->maxChannels(platform::audio::PcmEncoding::Float32, 44100) == 0)
        GTEST_SKIP() << "this system has no ALSA null PCM";
    BufferedDevice& device = makeDevice(std::move(alsa), "ALSA: Discard all samples");
    SineSource& sine = source<SineSource>(440.0, 0.25);
    ASSERT_TRUE(manager.connect(&sine, &device));
    ASSERT_EQ(device.state(), 2);

    // The null PCM plays at once: two seconds of engine frames pass quickly, a ring's worth per pass.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (device.clock().position() < 2 * 44100 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_GE(device.clock().position(), 2 * 44100);
    EXPECT_EQ(device.state(), 2);
    int64_t queued = -1;
    EXPECT_TRUE(device.queuedFrames(queued));
    ASSERT_TRUE(manager.disconnect(&sine, &device));
    EXPECT_EQ(device.state(), 0);
}

} // namespace
} // namespace engine::output::test
