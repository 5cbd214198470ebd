/*
 * Runs AlsaOutput through open, start, write, stop and close on a PCM that needs no hardware, then
 * against a PCM name that does not exist. The last test checks the order and the texts of the
 * backend's device list. What depends on the system's ALSA setup is skipped or left unchecked
 * where the setup lacks it.
 */
#include "platform/audio/AlsaOutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace platform::audio
{
namespace
{

// ALSA's "null" PCM accepts everything and plays nothing: the real code path without a sound card.
TEST(AlsaOutput, PlaysThroughTheNullPcm)
{
    AlsaOutput output("null");
    // Zero channels means the PCM cannot be used here, so the test is skipped instead of failing.
    if (output.maxChannels(PcmEncoding::Float32, 44100) == 0)
        GTEST_SKIP() << "this system has no ALSA null PCM";
    OutputConfig config;
    ASSERT_TRUE(output.open(config));
    EXPECT_GE(output.config().bufferFrames, config.periodFrames);
    ASSERT_TRUE(output.start());
    // Two samples for each frame, hence the factor 2.
    std::vector<float> period(static_cast<size_t>(config.periodFrames) * 2, 0.25f);
    int64_t accepted = 0;
    for (int i = 0; i < 8; ++i)
        accepted += output.write(period.data(), config.periodFrames);
    // Just the total is checked, because a single write may accept fewer frames than it was
    // offered.
    EXPECT_GT(accepted, 0);
    // Starts below the valid range, so a call that returns true without setting it fails the next
    // check.
    int64_t queued = -1;
    EXPECT_TRUE(output.queuedFrames(queued));
    EXPECT_GE(queued, 0);
    EXPECT_LE(queued, output.config().bufferFrames);
    output.stop();
    EXPECT_FALSE(output.queuedFrames(queued)) << "a stopped stream reports no position";
    output.close();
    EXPECT_FALSE(output.isOpen());
}

TEST(AlsaOutput, AMissingPcmFailsCleanly)
{
    AlsaOutput output("kestro_no_such_pcm");
    EXPECT_EQ(output.maxChannels(PcmEncoding::S16, 44100), 0);
    EXPECT_FALSE(output.open(OutputConfig{}));
    EXPECT_FALSE(output.isOpen());
    EXPECT_FALSE(output.start());
    // With nothing open, write() must accept no frames instead of failing harder.
    EXPECT_EQ(output.write("\0\0\0\0", 1), 0);
}

TEST(AlsaBackend, ListsDefaultFirstWhenTheSystemHasIt)
{
    AlsaBackend backend;
    const auto devices = backend.devices();
    const auto it = std::find_if(devices.begin(), devices.end(), [](const auto& d) { return d.id == "default"; });
    // A system without a "default" device is valid; its place matters just where it exists.
    if (it != devices.end()) {
        EXPECT_EQ(it, devices.begin());
    }
    for (const auto& d : devices) {
        EXPECT_FALSE(d.id.empty());
        EXPECT_EQ(d.description.find('\n'), std::string::npos);
    }
}

} // namespace
} // namespace platform::audio
