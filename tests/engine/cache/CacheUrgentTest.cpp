// Blocks that a read on the audio thread found missing: the cache's urgent thread decodes them at once, without a
// worker, and a hotspot being removed is neither decoded after its removal nor deleted under the urgent thread.
#include "CacheTestSupport.h"

#include "engine/cache/Block.h"
#include "engine/cache/BlockSourceRegistry.h"
#include "engine/cache/CacheSystem.h"
#include "engine/cache/Hotspot.h"
#include "os/thread/AudioThreadScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace engine::cache::test
{
namespace
{

using namespace std::chrono_literals;

const int64_t B = Block::standardSize();
constexpr int64_t kBlockFrames = 4410;

class CacheUrgentTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        busyTrack = library.add("busy.wav", 400000);
        playedTrack = library.add("played.wav", 400000);
        CacheSystem::Options options;
        options.processorCount = 1;
        cache = std::make_unique<CacheSystem>(options);
        owner.scheduler = cache.get();
    }
    void TearDown() override
    {
        busyTrack->gate.open();
        playedTrack->gate.open();
        cache->shutdown();
    }

    // A high-priority hotspot with an empty window, made for the cache as a cache item makes them.
    Hotspot* make(const char* path)
    {
        auto* hotspot = new Hotspot(String(path), &owner, kPriorityHigh, kPriorityHigh, registry);
        cache->hotspotCreated(hotspot);
        return hotspot;
    }
    // One period's read of the block `block` on an audio thread.
    void audioRead(Hotspot* hotspot, int64_t block)
    {
        std::thread audio([&] {
            os::thread::AudioThreadScope scope;
            std::vector<float> buffer(1024);
            hotspot->read(buffer.data(), 4096, block * kBlockFrames);
        });
        audio.join();
    }
    static bool mapped(Hotspot* hotspot, int64_t block)
    {
        const std::vector<int64_t> starts = hotspot->mappedStarts();
        return std::find(starts.begin(), starts.end(), block * B) != starts.end();
    }

    RampLibrary library;
    BlockSourceRegistry registry{library.factory()};
    std::shared_ptr<RampTrack> busyTrack;
    std::shared_ptr<RampTrack> playedTrack;
    RecordingOwner owner;
    std::unique_ptr<CacheSystem> cache;
};

TEST_F(CacheUrgentTest, AnUrgentBlockIsDecodedAtOnceWhileTheOnlyWorkerIsBusy)
{
    busyTrack->gate.close();
    Hotspot* busy = make("busy.wav");
    busy->setWindow(4 * B, true); // the worker takes the step and waits inside the first decode
    ASSERT_TRUE(busyTrack->gate.waitForArrivals(1));

    Hotspot* played = make("played.wav");
    audioRead(played, 50);
    EXPECT_TRUE(eventually([&] { return mapped(played, 50); }));
    EXPECT_EQ(cache->busyWorkerCount(), 1u) << "the worker is still held";
    EXPECT_EQ(playedTrack->readThreads.size(), 1u);

    busyTrack->gate.open();
    cache->hotspotRemoved(&busy);
    cache->hotspotRemoved(&played);
    EXPECT_EQ(played, nullptr);
}

TEST_F(CacheUrgentTest, RemovalWaitsForTheUrgentDecodeAndDropsTheHandOversLeft)
{
    playedTrack->gate.close();
    Hotspot* played = make("played.wav");
    audioRead(played, 10);
    ASSERT_TRUE(playedTrack->gate.waitForArrivals(1)); // the urgent thread decodes block 10, held
    audioRead(played, 20);                             // handed over again meanwhile

    std::atomic<bool> removed{false};
    std::thread remover([&] {
        cache->hotspotRemoved(&played);
        removed.store(true);
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(removed.load()) << "deleted while the urgent thread decodes it";
    playedTrack->gate.open();
    remover.join();
    EXPECT_EQ(played, nullptr);
    EXPECT_EQ(owner.removed.load(), 1);

    // The urgent thread goes on serving other hotspots (a deleted one is never touched: sanitizer runs check).
    Hotspot* next = make("played.wav");
    audioRead(next, 30);
    EXPECT_TRUE(eventually([&] { return mapped(next, 30); }));
    std::this_thread::sleep_for(20ms);
    {
        std::lock_guard<std::mutex> guard(playedTrack->lock);
        for (int64_t frame : playedTrack->readFrames)
            EXPECT_NE(frame, 20 * kBlockFrames) << "block 20 of the removed hotspot was decoded";
    }
    cache->hotspotRemoved(&next);
}

} // namespace
} // namespace engine::cache::test
