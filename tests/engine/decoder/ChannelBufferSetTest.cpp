// Copying interleaved blocks channel by channel: format conversion, channel-count rules, the 5.1 fold-down, and
// never a byte past the destination.
#include "engine/decoder/ChannelBufferSet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

using engine::ChannelBufferSet;
using engine::SampleFormat;

constexpr size_t kGuardBytes = 64;
// Read as a sample, the pattern is 32,639 in 16 bits and about 3.4e38 as a float. No test expects
// either value, so an unwritten sample cannot pass for a copied one.
constexpr uint8_t kGuard = 0x7F;

// An interleaved block with guard bytes behind it; the set covers only the block.
struct Block
{
    // The block itself is filled with the guard pattern too, which is what lets untouched() tell
    // whether anything was written. For 10 frames of 3 channels in 16 bits, 60 block bytes and 64
    // guard bytes give 124.
    Block(engine::SampleFormatType type, int32_t channels, int32_t frames)
        : format(type)
        , channels(channels)
        , frames(frames)
        , bytes(static_cast<size_t>(frames * channels * format.bytesPerSample()) + kGuardBytes, kGuard)
    {}
    [[nodiscard]] int32_t blockBytes() const { return frames * channels * format.bytesPerSample(); }
    // The set is told only the block's size, so a write into the guard area means that a copy ran
    // past its bounds. It points into `bytes`, so the Block must outlive it.
    [[nodiscard]] ChannelBufferSet set() { return {format, bytes.data(), blockBytes(), channels}; }
    [[nodiscard]] bool guardIntact() const
    {
        for (size_t i = static_cast<size_t>(blockBytes()); i < bytes.size(); ++i) {
            if (bytes[i] != kGuard)
                return false;
        }
        return true;
    }
    // Checks block and guard together, so it suits only a destination that put() has not filled.
    [[nodiscard]] bool untouched() const
    {
        for (uint8_t b : bytes) {
            if (b != kGuard)
                return false;
        }
        return true;
    }
    // T must be as wide as the block's format: the offset uses the format's sample size, while the
    // copy moves sizeof(T) bytes. memcpy avoids reading or writing a byte array through a pointer
    // of another type.
    template <typename T> void put(int32_t frame, int32_t channel, T value)
    {
        std::memcpy(&bytes[static_cast<size_t>((frame * channels + channel) * format.bytesPerSample())], &value,
                    sizeof value);
    }
    template <typename T> [[nodiscard]] T get(int32_t frame, int32_t channel) const
    {
        T value;
        std::memcpy(&value, &bytes[static_cast<size_t>((frame * channels + channel) * format.bytesPerSample())],
                    sizeof value);
        return value;
    }

    // Must stay declared before `bytes`: members are initialised in declaration order, and the
    // size of `bytes` is computed from this member.
    SampleFormat format;
    int32_t channels;
    int32_t frames;
    std::vector<uint8_t> bytes;
};

TEST(ChannelBufferSetTest, ViewsDescribeTheBlock)
{
    Block block(engine::PCM_S16, 3, 10);
    ChannelBufferSet set = block.set();
    ASSERT_EQ(set.channelCount(), 3);
    EXPECT_EQ(set.frames(), 10);
    EXPECT_EQ(set.buffer(2).index(), 2);
    // Frame 4 of channel 2 is sample 4 * 3 + 2 = 14, so its address is 28 bytes into the block.
    EXPECT_EQ(set.buffer(2).sample(4), block.bytes.data() + (4 * 3 + 2) * 2);

    ChannelBufferSet none(SampleFormat(engine::PCM_FLOAT), nullptr, 100, 2);
    EXPECT_TRUE(none.empty());
    // The data pointer and the size are valid here, so only the unknown format can make the set
    // empty.
    ChannelBufferSet unknown(SampleFormat(static_cast<engine::SampleFormatType>(77)), block.bytes.data(), 60, 3);
    EXPECT_TRUE(unknown.empty());
}

TEST(ChannelBufferSetTest, ConvertsSixteenBitToFloat)
{
    Block from(engine::PCM_S16, 2, 4);
    Block to(engine::PCM_FLOAT, 2, 4);
    // The values include both ends of the range: -32768 becomes exactly -1, while 32767 stays just
    // below 1. Every 16-bit value divided by 32768 is exact in a float, so the test can compare
    // for equality.
    const int16_t values[] = {0, 16384, -32768, 32767, 1, -1, 100, -100};
    for (int32_t i = 0; i < 8; ++i)
        from.put<int16_t>(i / 2, i % 2, values[i]);
    ChannelBufferSet source = from.set();
    ChannelBufferSet destination = to.set();
    source.copyTo(destination);
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(to.get<float>(i / 2, i % 2), static_cast<float>(values[i]) / 32768.0f) << i;
    EXPECT_TRUE(to.guardIntact());
}

// Channel-count and frame-count rules: what each destination channel receives (source channel c holds 0.1 x (c + 1)
// in every frame), or nothing.
TEST(ChannelBufferSetTest, CopiesByChannelAndFrameCounts)
{
    struct Case
    {
        const char* name;
        int32_t sourceChannels;
        int32_t sourceFrames;
        int32_t destinationChannels;
        int32_t destinationFrames;
        std::vector<bool> copied; // per destination channel
    };
    // Where the frame counts differ, nothing is copied, not even the frames that would fit. Where
    // they agree, channels pair up by index: mono fills only the first channel of a stereo
    // destination, and surplus source channels are dropped.
    const Case cases[] = {
        {"equal counts", 2, 8, 2, 8, {true, true}},
        {"equal channels, more destination frames", 2, 8, 2, 9, {false, false}},
        {"equal channels, fewer destination frames", 2, 8, 2, 7, {false, false}},
        {"mono into stereo", 1, 8, 2, 8, {true, false}},
        {"stereo into mono", 2, 8, 1, 8, {true}},
        {"four into three", 4, 8, 3, 8, {true, true, true}},
        {"different frames, different channels", 1, 8, 2, 6, {false, false}},
    };
    for (const Case& c : cases) {
        Block from(engine::PCM_FLOAT, c.sourceChannels, c.sourceFrames);
        for (int32_t f = 0; f < c.sourceFrames; ++f) {
            for (int32_t ch = 0; ch < c.sourceChannels; ++ch)
                from.put<float>(f, ch, 0.1f * static_cast<float>(ch + 1));
        }
        Block to(engine::PCM_FLOAT, c.destinationChannels, c.destinationFrames);
        ChannelBufferSet source = from.set();
        ChannelBufferSet destination = to.set();
        source.copyTo(destination);
        for (int32_t ch = 0; ch < c.destinationChannels; ++ch) {
            const float expected = 0.1f * static_cast<float>(ch + 1);
            // The first and the last frame stand for the whole channel. The expected value comes
            // from the same float expression that filled the source, so exact comparison works.
            const bool got = to.get<float>(0, ch) == expected && to.get<float>(c.destinationFrames - 1, ch) == expected;
            EXPECT_EQ(got, c.copied[static_cast<size_t>(ch)]) << c.name << ", channel " << ch;
        }
        EXPECT_TRUE(to.guardIntact()) << c.name;
    }
}

// A 5.1 source folds into stereo: left and right each with half the centre, in the destination's own format.
TEST(ChannelBufferSetTest, FoldsSixChannelsIntoStereoInEachFormat)
{
    Block floatSource(engine::PCM_FLOAT, 6, 3);
    Block shortSource(engine::PCM_S16, 6, 3);
    const float left[] = {0.5f, -0.75f, 0.0f};
    const float right[] = {0.25f, 0.5f, -1.0f};
    const float centre[] = {0.25f, -0.25f, 0.5f};
    // The last frame needs a sum wider than 16 bits: -32768 + -32768 is -65536, whose half,
    // -32768, fits again. On the right, 32767 - 32768 = -1 halves to 0.
    const int16_t leftS[] = {3, 100, -32768};
    const int16_t rightS[] = {-3, 101, 32767};
    const int16_t centreS[] = {-6, 1, -32768};
    for (int32_t f = 0; f < 3; ++f) {
        // All six channels get a loud filler first, and then the first three get their real
        // values. Channels 3 to 5 keep the filler, so if one of them leaked into the fold the sums
        // would be wrong.
        for (int32_t ch = 0; ch < 6; ++ch) {
            floatSource.put<float>(f, ch, 0.9f);
            shortSource.put<int16_t>(f, ch, 9999);
        }
        floatSource.put<float>(f, 0, left[f]);
        floatSource.put<float>(f, 1, right[f]);
        floatSource.put<float>(f, 2, centre[f]);
        shortSource.put<int16_t>(f, 0, leftS[f]);
        shortSource.put<int16_t>(f, 1, rightS[f]);
        shortSource.put<int16_t>(f, 2, centreS[f]);
    }

    Block floatOut(engine::PCM_FLOAT, 2, 3);
    ChannelBufferSet fs = floatSource.set();
    ChannelBufferSet fo = floatOut.set();
    fs.copyTo(fo);
    Block shortOut(engine::PCM_S16, 2, 3);
    ChannelBufferSet ss = shortSource.set();
    ChannelBufferSet so = shortOut.set();
    ss.copyTo(so);

    for (int32_t f = 0; f < 3; ++f) {
        // For frame 0 this is (0.5 + 0.25) / 2 = 0.375; halving the sum keeps two full-scale
        // inputs within full scale.
        EXPECT_FLOAT_EQ(floatOut.get<float>(f, 0), (left[f] + centre[f]) / 2) << f;
        EXPECT_FLOAT_EQ(floatOut.get<float>(f, 1), (right[f] + centre[f]) / 2) << f;
        // Integer halves truncate toward zero: (3 - 6) / 2 = -1.
        EXPECT_EQ(shortOut.get<int16_t>(f, 0), (leftS[f] + centreS[f]) / 2) << f;
        EXPECT_EQ(shortOut.get<int16_t>(f, 1), (rightS[f] + centreS[f]) / 2) << f;
    }
    EXPECT_TRUE(floatOut.guardIntact());
    EXPECT_TRUE(shortOut.guardIntact());
}

TEST(ChannelBufferSetTest, SixChannelsNeverWritePastASmallerDestination)
{
    Block from(engine::PCM_FLOAT, 6, 8);
    for (int32_t f = 0; f < 8; ++f) {
        for (int32_t ch = 0; ch < 6; ++ch)
            from.put<float>(f, ch, 0.5f);
    }
    ChannelBufferSet source = from.set();

    // The fold-down obeys the frame rule too: 8 frames into room for 5 writes nothing at all,
    // rather than the first 5.
    Block shorter(engine::PCM_FLOAT, 2, 5);
    ChannelBufferSet shorterSet = shorter.set();
    source.copyTo(shorterSet);
    EXPECT_TRUE(shorter.untouched());

    Block mono(engine::PCM_FLOAT, 1, 8);
    ChannelBufferSet monoSet = mono.set();
    source.copyTo(monoSet);
    // Frame 7 is the last one, so this shows that the copy covers the whole length of a mono
    // destination.
    EXPECT_EQ(mono.get<float>(7, 0), 0.5f);
    EXPECT_TRUE(mono.guardIntact());
}

TEST(ChannelBufferSetTest, SingleChannelCopyNeedsRoomForEveryFrame)
{
    Block from(engine::PCM_S16, 2, 6);
    Block to(engine::PCM_FLOAT, 2, 5);
    ChannelBufferSet source = from.set();
    ChannelBufferSet destination = to.set();
    // Copying one channel view bypasses the set's copyTo(), so the view has to check the length
    // itself. The source still holds its fill pattern, 32,639, which would become about 0.996 as a
    // float; those bytes differ from the guard, so a stray write would show.
    source.buffer(1).copyTo(destination.buffer(1));
    EXPECT_TRUE(to.untouched());
}

} // namespace
