#include "CacheTestSupport.h"

#include "engine/ReadMissCounter.h"
#include "engine/cache/Block.h"
#include "engine/cache/BlockSourceRegistry.h"
#include "engine/cache/Hotspot.h"
#include "engine/cache/UrgentBlockSink.h"
#include "os/thread/AudioThreadScope.h"
#include "support/RealtimeScope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace engine::cache::test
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

// The cache system's side of the hand-over, reduced to a count.
class CountingSink : public UrgentBlockSink
{
  public:
    bool urgentBlock(Hotspot*) noexcept override
    {
        handed.fetch_add(1);
        return true;
    }
    std::atomic<int> handed{0};
};

// A period on the audio thread that meets a missing block: silence for that block's part only, the block marked
// urgent and handed over once, one miss counted per read, and nothing else: no decoder call, no file, no lock, no
// allocation. The decoder's length report reaches the owner on the thread that then decodes the block.
TEST_F(HotspotRealtime, APeriodThatMeetsAMissingBlockLeavesItToTheUrgentSinkAndTouchesNothing)
{
    CountingSink sink;
    hotspot->setUrgentSink(&sink);
    hotspot->setWindow(B / 2, true); // block 0 only; block 1 was never decoded
    hotspot->decodePending();
    ASSERT_EQ(hotspot->mappedStarts(), std::vector<int64_t>{0});
    track->queueLengthReports({190000});
    const int decodes = track->reads.load();

    ReadMissCounter misses;
    constexpr int64_t kSeam = 4410 - 256; // 256 frames of block 0, then 256 of block 1
    int served[3] = {};
    {
        os::thread::AudioThreadScope audio;
        ReadMissCounter::Scope counting(&misses);
        hotspot->read(buffer.data(), 4096, 0); // warm
        RealtimeScope scope;
        for (int& bytes : served)
            bytes = hotspot->read(buffer.data(), 4096, kSeam);
        scope.end();
        EXPECT_EQ(scope.allocations(), 0u);
        EXPECT_EQ(scope.frees(), 0u);
        EXPECT_EQ(scope.locks(), 0u);
        EXPECT_EQ(scope.fileAccesses(), 0u);
    }
    EXPECT_EQ(track->reads.load(), decodes) << "the audio thread called the decoder";
    for (int bytes : served)
        EXPECT_EQ(bytes, 256 * 8) << "only the mapped block's bytes are served";
    for (int k = 0; k < 512; ++k)
        ASSERT_EQ(buffer[k], rampSample(kSeam * 2 + k)) << k;
    for (int k = 512; k < 1024; ++k)
        ASSERT_EQ(buffer[k], 0.0f) << k;
    EXPECT_EQ(misses.figures().misses, 3u);
    EXPECT_EQ(sink.handed.load(), 1) << "handed over once until the sink takes it";
    EXPECT_EQ(hotspot->urgentStarts(), std::vector<int64_t>{B});
    {
        std::lock_guard<std::mutex> guard(owner.lock);
        EXPECT_TRUE(owner.lengths.empty()) << "nothing reaches the owner from the audio thread";
    }

    // The sink's thread decodes it; the next period plays it, and a later miss is handed over again.
    std::thread::id decodedOn;
    std::thread urgent([&] {
        hotspot->decodeUrgent();
        decodedOn = std::this_thread::get_id();
    });
    urgent.join();
    EXPECT_TRUE(hotspot->urgentStarts().empty());
    {
        std::lock_guard<std::mutex> guard(owner.lock);
        EXPECT_EQ(owner.lengths, std::vector<int64_t>{190000});
    }
    os::thread::AudioThreadScope audio;
    EXPECT_EQ(hotspot->read(buffer.data(), 4096, kSeam), 4096);
    for (int k = 0; k < 1024; ++k)
        ASSERT_EQ(buffer[k], rampSample(kSeam * 2 + k)) << k;
    EXPECT_EQ(hotspot->read(buffer.data(), 4096, 10 * 4410), 0);
    EXPECT_EQ(sink.handed.load(), 2);
    EXPECT_NE(decodedOn, std::thread::id());
}

// Off the audio thread (an export, an analysis) a high-priority read still decodes a missing block on the spot.
TEST_F(HotspotRealtime, OffTheAudioThreadAMissingBlockIsDecodedOnTheSpot)
{
    CountingSink sink;
    hotspot->setUrgentSink(&sink);
    EXPECT_EQ(hotspot->read(buffer.data(), 4096, 20 * 4410), 4096);
    EXPECT_EQ(buffer[0], rampSample(20 * 4410 * 2));
    EXPECT_EQ(sink.handed.load(), 0);
    EXPECT_TRUE(hotspot->urgentStarts().empty());
}

} // namespace
} // namespace engine::cache::test
