/*
 * Checks how decoded audio blocks are shared, recycled and scheduled. A registry hands out one
 * counted source per path; the source decodes a missing block from a ramp track, maps it while
 * callers hold it, and keeps it on a free list after the last release. Known ramp values expose a
 * wrong offset, and the track's read counter shows whether a block was decoded or reused.
 * Successful acquire and getBlock calls are paired with releases, because several expectations
 * compare exact counts.
 */
#include "CacheTestSupport.h"

#include "engine/cache/Block.h"
#include "engine/cache/BlockSource.h"
#include "engine/cache/BlockSourceRegistry.h"

#include <gtest/gtest.h>

#include <future>

namespace engine::cache::test
{
namespace
{

// In bytes: 35280 bytes are 8820 float samples, or 4410 stereo frames.
const int64_t B = Block::standardSize();

class BlockSourceTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        track = library.add("track.wav", 100000);
        source = registry.acquire(String("track.wav"));
        // A fatal failure here skips the test body, but TearDown still runs and gives the
        // reference back.
        ASSERT_TRUE(source->openDecoder());
    }
    void TearDown() override { registry.release(source); }

    // The sample values of the block at `start` are the ramp's.
    static bool holdsRamp(const Block& block)
    {
        // Starts are byte positions and the ramp is indexed by interleaved sample, hence the
        // division by 4: a block at B begins with ramp sample 8820.
        const int64_t first = block.start() / 4;
        for (int64_t i = 0; i < block.size() / 4; ++i) {
            if (block.data()[i] != rampSample(first + i))
                return false;
        }
        return true;
    }

    // Must stay declared before the registry, whose initializer asks it for the decoder factory.
    RampLibrary library;
    BlockSourceRegistry registry{library.factory()};
    std::shared_ptr<RampTrack> track;
    BlockSource* source = nullptr;
};

TEST(BlockTest, HasTheStandardSizeAndRefusesReadsOutsideIt)
{
    EXPECT_EQ(B, 35280);
    Block block(nullptr, -B, B); // before the stream: silence
    float out[4] = {9, 9, 9, 9};
    // Sixteen bytes from B - 16 end exactly at the block's end, so this read is accepted; the
    // nines in the buffer show that silence was really written.
    block.read(out, 16, static_cast<int>(B) - 16);
    EXPECT_EQ(out[0], 0.0f);

    block.read(out, 16, static_cast<int>(B) - 8);
    for (float sample : out)
        EXPECT_EQ(sample, 0.0f) << "a refused read leaves silence, not what the buffer held";
}

TEST_F(BlockSourceTest, DecodesAMissingBlockOnceAndSharesIt)
{
    EXPECT_EQ(source->getBlock(0, B, false), nullptr) << "absent and not to be decoded";

    Block* first = source->getBlock(B, B, true);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->start(), B);
    EXPECT_TRUE(holdsRamp(*first));
    Block* again = source->getBlock(B, B, true);
    EXPECT_EQ(again, first);
    EXPECT_EQ(source->referenceCountAt(B), 2);
    EXPECT_EQ(track->reads.load(), 1);

    // Each successful getBlock took its own reference, so the first release leaves the block in
    // use and the second one frees it.
    source->releaseBlock(again);
    EXPECT_FALSE(source->isFree(B));
    source->releaseBlock(first);
    EXPECT_TRUE(source->isFree(B));
    EXPECT_EQ(source->mappedBlocks(), 0u);
}

TEST_F(BlockSourceTest, AReleasedBlockComesBackWithoutDecodingUntilItIsReused)
{
    Block* block = source->getBlock(0, B, true);
    source->releaseBlock(block);
    const int reads = track->reads.load();

    Block* back = source->getBlock(0, B, false);
    EXPECT_EQ(back, block) << "still holding start 0 on the free list";
    EXPECT_EQ(track->reads.load(), reads);
    source->releaseBlock(back);

    // Another start reuses that block (most recently released first) and decodes into it.
    Block* other = source->getBlock(5 * B, B, true);
    EXPECT_EQ(other, block);
    EXPECT_EQ(other->start(), 5 * B);
    EXPECT_TRUE(holdsRamp(*other));
    // A null result carries no reference, so nothing has to be released for it.
    EXPECT_EQ(source->getBlock(0, B, false), nullptr) << "start 0 is gone with the reuse";
    source->releaseBlock(other);
    // One block object served both starts, so the free list holds one entry, not two.
    EXPECT_EQ(source->freeBlocks(), 1u);
}

TEST_F(BlockSourceTest, BlocksPastTheEndAreSilentAndBeforeTheStartToo)
{
    // 800000 bytes / 35280 rounds down to 22, so the block starts at byte 776160, which is sample
    // 194040. Of its 8820 samples, the first 200000 - 194040 = 5960 belong to the stream and the
    // rest are silence.
    const int64_t lastStart = (100000 * 8 / B) * B; // holds the stream's end
    Block* tail = source->getBlock(lastStart, B, true);
    const int64_t valid = 100000 * 2 - lastStart / 4;
    EXPECT_EQ(tail->data()[valid - 1], rampSample(lastStart / 4 + valid - 1));
    EXPECT_EQ(tail->data()[valid], 0.0f);
    Block* before = source->getBlock(-2 * B, B, true);
    EXPECT_EQ(before->data()[0], 0.0f);
    EXPECT_EQ(before->data()[B / 4 - 1], 0.0f);
    source->releaseBlock(tail);
    source->releaseBlock(before);
}

// A high-priority read that misses a block must not queue behind every worker of the path: it waits for the decode
// under way and goes next.
TEST_F(BlockSourceTest, AnUrgentCallerWaitsOnlyForTheDecodeUnderWay)
{
    EXPECT_TRUE(source->decodeLock().inheritsPriority()) << "a worker holding the lock runs at the reader's priority";
    track->gate.close();
    auto worker = std::async(std::launch::async, [&] { return source->getBlock(0, B, true, false); });
    // The first worker must be inside its read, holding the decode lock, before anyone else asks;
    // otherwise the order of the reads would be left to chance.
    ASSERT_TRUE(track->gate.waitForArrivals(1));
    auto queuedWorker = std::async(std::launch::async, [&] { return source->getBlock(B, B, true, false); });
    // The ordinary worker has to be queued before the reader starts. Only then does the reader's
    // earlier decode show priority rather than arrival order.
    ASSERT_TRUE(eventually([&] { return source->decodeLock().waiting() == 1; }));
    auto reader = std::async(std::launch::async, [&] { return source->getBlock(2 * B, B, true, true); });
    ASSERT_TRUE(eventually([&] { return source->decodeLock().waiting() == 2; }));

    track->gate.open();
    Block* blocks[3] = {worker.get(), queuedWorker.get(), reader.get()};
    {
        std::lock_guard<std::mutex> guard(track->lock);
        ASSERT_EQ(track->readFrames.size(), 3u);
        EXPECT_EQ(track->readFrames[0], 0);
        // Byte positions become frames at 8 bytes each, so the expected order is 0, 8820, 4410.
        EXPECT_EQ(track->readFrames[1], 2 * B / 8) << "the urgent reader decodes right after the decode under way";
        EXPECT_EQ(track->readFrames[2], B / 8);
    }
    for (Block* block : blocks)
        source->releaseBlock(block);
}

TEST_F(BlockSourceTest, TheDecoderIsOpenedOncePerPath)
{
    BlockSource* second = registry.acquire(String("track.wav"));
    EXPECT_EQ(second, source);
    EXPECT_EQ(source->referenceCount(), 2);
    EXPECT_TRUE(second->openDecoder());
    EXPECT_EQ(track->opens.load(), 1);
    int64_t length = 0;
    EXPECT_TRUE(source->useDecoder([&](decoder::DecoderIf& decoder) { length = decoder.audioStream()->length(); }));
    EXPECT_EQ(length, 100000);
    // Drops only the second reference; the fixture's own keeps the source registered until
    // TearDown.
    registry.release(second);
    EXPECT_EQ(registry.sourceCount(), 1u);
}

TEST(BlockSourceRegistryTest, KeepsASourcePerPathWhileReferenced)
{
    RampLibrary library;
    BlockSourceRegistry registry(library.factory());
    BlockSource* a = registry.acquire(String("a.wav"));
    BlockSource* b = registry.acquire(String("b.wav"));
    EXPECT_NE(a, b);
    // This lookup also takes a reference, which is why a.wav is released twice below.
    EXPECT_EQ(registry.acquire(String("a.wav")), a);
    EXPECT_EQ(registry.sourceCount(), 2u);
    // A source whose decoder cannot be opened stays registered and still needs its release.
    EXPECT_FALSE(b->openDecoder()) << "no such track";
    registry.release(a);
    registry.release(b);
    EXPECT_EQ(registry.sourceCount(), 1u);
    registry.release(a);
    EXPECT_EQ(registry.sourceCount(), 0u);
    // For these two characters the hash is 97 * 31 + 98 = 3105.
    EXPECT_EQ(PathHash()(String("ab")), static_cast<size_t>('a' * 31 + 'b'));
}

} // namespace
} // namespace engine::cache::test
