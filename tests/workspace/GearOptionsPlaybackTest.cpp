// Integration: a routing text decides on which channels of a sound device a gear's source plays.

#include "GuiApplication.h"
#include "engine/output/DeviceTestSupport.h"
#include "workspace/GearOptions.h"
#include "workspace/SourceGearRegistry.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{

using engine::output::test::SineSource;
using GearOptionsPlaybackTest = engine::output::test::DeviceFixture;

QString routingText(int left, int right)
{
    // The index and name must match the device made in the test. The first arg() fills %1 and the
    // second %2, so the left channel has to come first.
    return QStringLiteral("{ \"external\": [{\"index\":0,\"name\":\"ALSA: Four channels\",\"selections\":{\"Master\":"
                          "{\"index\":0,\"selected\":true,\"selectedleft\":%1,\"selectedright\":%2}}}], "
                          "\"internal\": []}")
        .arg(left)
        .arg(right);
}

// The peak of each of the four channels over recorded frames [first, end).
std::array<double, 4> peaks(const platform::audio::VirtualOutput& output, int64_t first, int64_t end)
{
    // The samples are interleaved: channel c of frame f sits at 4 * f + c. The loop ends at the
    // last complete frame, so a short recording gives lower peaks and no read past the end.
    const std::vector<double> samples = engine::output::test::decode(output.recording(), engine::PCM_FLOAT);
    std::array<double, 4> peak{};
    for (int64_t frame = first; frame < end && 4 * frame + 3 < static_cast<int64_t>(samples.size()); ++frame) {
        for (size_t channel = 0; channel < 4; ++channel)
            peak[channel] = std::max(peak[channel], std::abs(samples[static_cast<size_t>(4 * frame) + channel]));
    }
    return peak;
}

TEST_F(GearOptionsPlaybackTest, ASineRoutedByTheTextPlaysOnTheChannelsItNames)
{
    auto four = std::make_unique<platform::audio::VirtualOutput>(4);
    // Taken before the pointer is moved into the device, because the test still needs the output
    // to play and read frames.
    platform::audio::VirtualOutput& output = *four;
    engine::output::BufferedDevice& device = makeDevice(std::move(four), "ALSA: Four channels");
    device.setSampleRate(44100);
    device.setSampleFormat(engine::SampleFormat(engine::PCM_FLOAT));
    SineSource& sine = source<SineSource>(1000.0, 0.5);
    SourceGearRegistry gears;
    // Declared after the registry it points to, so it is destroyed first.
    GearOptions options(nullptr, nullptr, nullptr, QStringLiteral("GearTypePlayer_0"), &sine, 1, 0,
                        QStringLiteral("{00000000-0000-0000-0000-000000000001}"), &manager, &gears);

    options.parseRoutingText(routingText(0, 1));
    ASSERT_TRUE(engine::output::test::playFrames(output, 16384));
    // The first 8192 frames are left out, so the start of playback is not judged. The remaining
    // 8192 hold about 185 periods of 1000 Hz at 44100 frames per second, enough for a peak close
    // to 0.5.
    std::array<double, 4> peak = peaks(output, 8192, 16384);
    EXPECT_GT(peak[0], 0.45);
    EXPECT_GT(peak[1], 0.45);
    EXPECT_EQ(peak[2], 0.0);
    EXPECT_EQ(peak[3], 0.0);

    options.parseRoutingText(routingText(2, 3));
    // Frames recorded from here on may still carry sound buffered for the old channels, so 16384
    // are skipped before measuring. Without that gap the exact zero expected on channels 0 and 1
    // could fail.
    const int64_t start = output.recordedFrames();
    ASSERT_TRUE(engine::output::test::playFrames(output, start + 32768));
    peak = peaks(output, start + 16384, start + 32768);
    EXPECT_EQ(peak[0], 0.0);
    EXPECT_EQ(peak[1], 0.0);
    EXPECT_GT(peak[2], 0.45);
    EXPECT_GT(peak[3], 0.45);
}

} // namespace
