/*
 * Checks an audio output that plays into memory. Frames written go into a ring, consume() or the
 * clock thread takes them out again, and whatever is taken out is added to a recording that the
 * tests compare with what they wrote. An output has to be opened and then started before it
 * accepts frames. The last test covers the backend that hands out such outputs by device name.
 */
#include "platform/audio/VirtualOutput.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

namespace platform::audio
{
namespace
{

OutputConfig smallConfig()
{
    OutputConfig config;
    config.sampleRate = 44100;
    config.encoding = PcmEncoding::S16;
    config.channels = 2;
    config.bufferFrames = 8;
    config.periodFrames = 4;
    return config;
}

// Left counts up from `start` and right is its negative, so a lost, repeated or channel-swapped
// frame shows: staircase(2, 1) is 1, -1, 2, -2. Adjoining calls join up to one longer staircase.
std::vector<int16_t> staircase(int frames, int start)
{
    std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        out[static_cast<size_t>(i) * 2] = static_cast<int16_t>(start + i);
        out[static_cast<size_t>(i) * 2 + 1] = static_cast<int16_t>(-(start + i));
    }
    return out;
}

std::vector<int16_t> recorded(const VirtualOutput& output)
{
    const std::vector<unsigned char> bytes = output.recording();
    std::vector<int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
}

TEST(VirtualOutput, PlaysWhatWasWrittenInOrderAcrossTheRingSeam)
{
    VirtualOutput output;
    ASSERT_TRUE(output.open(smallConfig()));
    int64_t queued = -1;
    EXPECT_FALSE(output.queuedFrames(queued)) << "not playing yet";
    EXPECT_EQ(output.write(staircase(4, 0).data(), 4), 0) << "nothing is accepted before start";
    ASSERT_TRUE(output.start());

    EXPECT_EQ(output.write(staircase(6, 0).data(), 6), 6);
    // Six frames are queued already, so only frames 6 and 7 get in; that is why the next write
    // goes on from 8.
    EXPECT_EQ(output.write(staircase(6, 6).data(), 6), 2) << "only what fits the 8-frame ring";
    ASSERT_TRUE(output.queuedFrames(queued));
    EXPECT_EQ(queued, 8);
    EXPECT_EQ(output.consume(5), 5);
    EXPECT_EQ(output.write(staircase(4, 8).data(), 4), 4); // wraps around the ring's end
    EXPECT_EQ(output.consume(7), 7);
    EXPECT_EQ(output.playedFrames(), 12);

    const std::vector<int16_t> got = recorded(output);
    ASSERT_EQ(got.size(), 24u);
    EXPECT_EQ(got, staircase(12, 0));
    EXPECT_EQ(output.underrunCount(), 0u);
}

TEST(VirtualOutput, AConsumerThatRunsDryRecordsSilenceAndCountsAnUnderrun)
{
    VirtualOutput output;
    ASSERT_TRUE(output.open(smallConfig()));
    ASSERT_TRUE(output.start());
    ASSERT_EQ(output.write(staircase(2, 1).data(), 2), 2);
    EXPECT_EQ(output.consume(4), 2);
    EXPECT_EQ(output.underrunCount(), 1u);
    std::vector<int16_t> expected = staircase(2, 1);
    // Four frames were asked for and two were queued: four samples of sound, then four of silence.
    expected.resize(8, 0);
    EXPECT_EQ(recorded(output), expected);

    ASSERT_EQ(output.write(staircase(3, 9).data(), 3), 3);
    output.simulateUnderrun();
    int64_t queued = -1;
    ASSERT_TRUE(output.queuedFrames(queued));
    EXPECT_EQ(queued, 0) << "the stale frames are dropped, not played later";
    EXPECT_EQ(output.underrunCount(), 2u);
}

TEST(VirtualOutput, RefusesWhatItCannotPlay)
{
    VirtualOutput output(2);
    OutputConfig config = smallConfig();
    config.channels = 4;
    EXPECT_FALSE(output.open(config));
    EXPECT_EQ(output.maxChannels(PcmEncoding::Float32, 44100), 2);
    EXPECT_EQ(output.maxChannels(PcmEncoding::Float32, 400000), 0);
    // The forced failure is used up by one open; the same config opens right after it.
    output.failNextOpen();
    EXPECT_FALSE(output.open(smallConfig()));
    EXPECT_TRUE(output.open(smallConfig()));
}

TEST(VirtualOutput, ClockThreadConsumesPeriods)
{
    VirtualOutput output;
    OutputConfig config = smallConfig();
    config.bufferFrames = 4096;
    config.periodFrames = 256;
    ASSERT_TRUE(output.open(config));
    ASSERT_TRUE(output.start());
    std::vector<int16_t> block = staircase(1024, 0);
    ASSERT_EQ(output.write(block.data(), 1024), 1024);
    output.startClock(20.0);
    // The clock runs on its own thread, so wait until it has taken the whole block, and stop it
    // before reading the recording.
    while (output.recordedFrames() < 1024)
        std::this_thread::yield();
    output.stopClock();
    const std::vector<int16_t> got = recorded(output);
    // The clock may run on past the block before it is stopped, so the recording can be longer;
    // only its first 1024 stereo frames are compared.
    ASSERT_GE(got.size(), 2048u);
    EXPECT_EQ(std::vector<int16_t>(got.begin(), got.begin() + 2048), block);
}

TEST(VirtualBackend, CreatesNamedOutputsAndRemembersThem)
{
    VirtualBackend backend;
    backend.addDevice("Virtual A", 2);
    backend.addDevice("Virtual B", 4);
    const auto devices = backend.devices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[1].id, "Virtual B");
    auto output = backend.create(devices[1]);
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(backend.output("Virtual B"), output.get());
    EXPECT_EQ(output->maxChannels(PcmEncoding::S16, 48000), 4);
    // A device that is listed but has had no output created gives null.
    EXPECT_EQ(backend.output("Virtual A"), nullptr);
    EXPECT_EQ(backend.create({"missing", "missing"}), nullptr);
}

} // namespace
} // namespace platform::audio
