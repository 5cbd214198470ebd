// Reading a decoder's stream into a caller's channel buffers.
#include "engine/decoder/AudioStream.h"

#include "DecoderTestSupport.h"
#include "support/RealtimeScope.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

using engine::ChannelBufferSet;
using engine::SampleFormat;
using kestro::test::staircase;
using kestro::test::StaircaseDecoder;

// The returned set points into the vector's own storage, so the vector must outlive the set and
// must not be resized while it is in use. The size goes in as bytes and the frame count follows
// from it: 8,820 floats are 35,280 bytes, which at 2 channels of 4 bytes make 4,410 frames.
ChannelBufferSet floatTarget(std::vector<float>& block, int32_t channels)
{
    return {SampleFormat(engine::PCM_FLOAT), reinterpret_cast<uint8_t*>(block.data()),
            static_cast<int32_t>(block.size() * sizeof(float)), channels};
}

TEST(AudioStreamTest, ReadsInTheDecodersPiecesAtTheRightPositions)
{
    StaircaseDecoder decoder(44100, 2, 100000, 1000);
    decoder.recordPositions = true;
    std::vector<float> block(4410 * 2);
    ChannelBufferSet target = floatTarget(block, 2);
    ASSERT_EQ(decoder.stream.read(target, 20000), 4410);
    EXPECT_EQ(decoder.stream.readStart(), 20000);
    // The decoder serves at most 1,000 frames a call here, so 4,410 frames take five calls: four
    // full ones and a last one that supplies the remaining 410.
    EXPECT_EQ(decoder.positions, (std::vector<int64_t>{20000, 21000, 22000, 23000, 24000}));
    for (int32_t i = 0; i < 4410; ++i) {
        ASSERT_EQ(block[static_cast<size_t>(2 * i)], staircase(20000 + i, 0)) << i;
        ASSERT_EQ(block[static_cast<size_t>(2 * i + 1)], staircase(20000 + i, 1)) << i;
    }
}

// Reading 4,410 frames where only 1,000 are left returns 1,000; the rest of the target is silence, not what the
// previous read left behind.
TEST(AudioStreamTest, AShortReadReturnsWhatWasDeliveredAndSilenceAfterIt)
{
    StaircaseDecoder decoder(44100, 2, 10000);
    std::vector<float> block(4410 * 2);
    ChannelBufferSet target = floatTarget(block, 2);
    // This full read leaves signal in the whole block; without it, the silence check below could
    // pass on a tail that was never written.
    ASSERT_EQ(decoder.stream.read(target, 0), 4410);
    ASSERT_EQ(decoder.stream.read(target, 9000), 1000);
    EXPECT_EQ(block[2 * 999], staircase(9999, 0));
    for (size_t i = 2 * 1000; i < block.size(); ++i)
        ASSERT_EQ(block[i], 0.0f) << i;
    // Frame 10,000 is one past the last frame, so it already counts as the end, just as a position
    // far beyond it does.
    EXPECT_EQ(decoder.stream.read(target, 10000), 0);
    EXPECT_EQ(decoder.stream.read(target, 50000), 0);
}

TEST(AudioStreamTest, ConvertsIntoTheTargetsFormat)
{
    StaircaseDecoder decoder(44100, 2, 10000);
    std::vector<int16_t> block(300 * 2);
    ChannelBufferSet target(SampleFormat(engine::PCM_S16), reinterpret_cast<uint8_t*>(block.data()),
                            static_cast<int32_t>(block.size() * sizeof(int16_t)), 2);
    ASSERT_EQ(decoder.stream.read(target, 123), 300);
    const SampleFormat from(engine::PCM_FLOAT);
    const SampleFormat to(engine::PCM_S16);
    for (int32_t i = 0; i < 300; ++i) {
        // The expected value goes through the same SampleFormat conversion, so the test pins
        // position and channel without fixing a rounding rule of its own.
        const float value = staircase(123 + i, 1);
        int16_t expected = 0;
        from.convert(&value, 4, to, &expected, 2, 1);
        ASSERT_EQ(block[static_cast<size_t>(2 * i + 1)], expected) << i;
    }
}

TEST(AudioStreamTest, NothingToReadGivesZero)
{
    StaircaseDecoder decoder(44100, 2, 10000);
    ChannelBufferSet empty;
    EXPECT_EQ(decoder.stream.read(empty, 0), 0);

    engine::AudioStream silent; // no callback, no channels
    std::vector<float> block(64 * 2, 0.5f);
    ChannelBufferSet target = floatTarget(block, 2);
    EXPECT_EQ(silent.read(target, 0), 0);
    // With no channels to read from, the target is left as it was: unlike a short read, this one
    // does not write silence.
    EXPECT_EQ(block[0], 0.5f);
}

TEST(AudioStreamTest, SteadyReadsAllocateNothing)
{
    StaircaseDecoder decoder(44100, 2, 1000000, 700);
    std::vector<float> block(4410 * 2);
    ChannelBufferSet target = floatTarget(block, 2);
    // The first read stays outside the measured scope, so anything set up once on first use is not
    // counted.
    ASSERT_EQ(decoder.stream.read(target, 0), 4410);
    if (!kestro::test::RealtimeScope::hooksActive())
        GTEST_SKIP() << "the audio-thread guard is compiled out in sanitizer builds";
    {
        kestro::test::RealtimeScope scope;
        // The last read starts at 198,450 and ends at 202,860, far inside the million frames, so
        // each one must be full.
        for (int64_t position = 4410; position < 200000; position += 4410)
            ASSERT_EQ(decoder.stream.read(target, position), 4410);
        scope.end();
        EXPECT_EQ(scope.allocations(), 0u);
    }
}

} // namespace
