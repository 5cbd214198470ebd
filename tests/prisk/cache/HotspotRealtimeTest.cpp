#include "CacheTestSupport.h"

#include "prisk/cache/Block.h"
#include "prisk/cache/BlockSourceRegistry.h"
#include "prisk/cache/Hotspot.h"
#include "support/RealtimeScope.h"

#include <gtest/gtest.h>

#include <vector>

namespace prisk::cache::test
{
namespace
{

using kestro::test::RealtimeScope;

const int64_t B = Block::standardSize();

// The audio thread's view of a playing clip's hotspot: 512-frame periods, high priority.
class HotspotRealtime : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!RealtimeScope::hooksActive())
            GTEST_SKIP() << "allocation and lock hooks are compiled out under sanitizers";
        track = library.add("track.wav", 200000);
        track->record.store(false);
        hotspot = std::make_unique<Hotspot>(String("track.wav"), &owner, kPriorityHigh, kPriorityLow, registry);
        buffer.assign(1024, 0.0f);
    }

    RampLibrary library;
    BlockSourceRegistry registry{library.factory()};
    RecordingOwner owner;
    std::shared_ptr<RampTrack> track;
    std::unique_ptr<Hotspot> hotspot;
    std::vector<float> buffer;
};

TEST_F(HotspotRealtime, ReadsFromTheDecodedWindowTakeNoLockAndAllocateNothing)
{
    hotspot->setWindow(40 * B, true);
    hotspot->decodePending();
    hotspot->read(buffer.data(), 4096, 0);

    RealtimeScope scope;
    int copied = 0;
    for (int64_t period = 0; period < 300; ++period)
        copied += hotspot->read(buffer.data(), 4096, period * 512);
    scope.end();
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.frees(), 0u);
    EXPECT_EQ(scope.locks(), 0u);
    EXPECT_EQ(copied, 300 * 4096);
    EXPECT_EQ(buffer[1023], rampSample(299 * 1024 + 1023));
}

TEST_F(HotspotRealtime, AMissingBlockTakesOnlyThePathsLocksAndAllocatesNothingOnceWarm)
{
    // Warm up: the first decode makes a block, the decoder's buffer and the source's map storage; the block then
    // waits on the free list.
    hotspot->read(buffer.data(), 4096, 0);
    ASSERT_EQ(hotspot->blockSource()->freeBlocks(), 1u);

    RealtimeScope scope;
    int copied = 0;
    for (int64_t block = 10; block < 30; ++block) // every read misses a block and decodes it here
        copied += hotspot->read(buffer.data(), 4096, block * 4410);
    scope.end();

    // Per missing block: the source's map lock 4 times (look-up, re-check and take a free block, enter the block,
    // release it), the decode lock 3 times (its gate before and after, the lock itself) and the block's lock while
    // it is filled.
    constexpr uint64_t kLocksPerMissingBlock = 4 + 3 + 1;
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.frees(), 0u);
    EXPECT_EQ(scope.locks(), 20 * kLocksPerMissingBlock);
    EXPECT_EQ(copied, 20 * 4096);
    EXPECT_EQ(buffer[0], rampSample(29 * 4410 * 2));
}

} // namespace
} // namespace prisk::cache::test
