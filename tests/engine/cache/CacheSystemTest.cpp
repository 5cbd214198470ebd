/*
 * Checks the cache system's promises on sharing items, handing tasks to workers, removing hotspots
 * and shutting down. The fixture builds a CacheSystem with a chosen processor count and counts
 * item deletions; hotspots report to a RecordingOwner, which passes their decoding requests back
 * to that system. Where a test needs a worker to be busy, it closes a track's gate, requests a
 * block and waits for the arrival, so the worker is known to be inside a decode. Such a gate has
 * to be opened again before shutdown, which waits for busy workers.
 */
#include "CacheTestSupport.h"

#include "engine/cache/Block.h"
#include "engine/cache/BlockSourceRegistry.h"
#include "engine/cache/CacheItem.h"
#include "engine/cache/CacheSystem.h"
#include "engine/cache/Hotspot.h"
#include "os/systeminfo/SystemInfo.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <vector>

namespace engine::cache::test
{
namespace
{

using namespace std::chrono_literals;

const int64_t B = Block::standardSize();

// Counts its deletions (an item's deletion is what writes its track-data file).
class CountedItem : public CacheItem
{
  public:
    CountedItem(const String& path, CacheItemNotificationIf* owner, std::atomic<int>& deleted)
        : CacheItem(path, owner)
        , deleted_(deleted)
    {}
    ~CountedItem() override { deleted_.fetch_add(1); }

  private:
    std::atomic<int>& deleted_;
};

// Members are declared so that the library, registry, owner and deletion counter outlive the
// hotspots and the system that use them. The system is created by start() rather than SetUp(), as
// tests need different processor counts.
class CacheSystemTest : public ::testing::Test
{
  protected:
    void TearDown() override
    {
        // Workers first: a worker may still be inside a hotspot that the test owns.
        if (system != nullptr)
            system->shutdown();
        hotspots.clear();
        system.reset();
    }

    void start(int processors)
    {
        CacheSystem::Options options;
        options.processorCount = processors;
        // Replaces the item the system would make, so that a test can see when the system deletes
        // one.
        options.makeItem = [this](const String& path, CacheItemNotificationIf* owner) {
            return new CountedItem(path, owner, deletedItems);
        };
        system = std::make_unique<CacheSystem>(options);
        // Must come before a hotspot gets its window: without a scheduler the request would be
        // counted but reach no worker.
        owner.scheduler.store(system.get());
    }
    // A hotspot that hands its decoding to the cache system.
    Hotspot* make(const char* path, int priority, RecordingOwner* by = nullptr)
    {
        // The fixture owns these hotspots, so they must not be given to hotspotRemoved, which
        // deletes its hotspot; tests of removal use a plain new instead.
        hotspots.push_back(
            std::make_unique<Hotspot>(String(path), by != nullptr ? by : &owner, priority, kPriorityLow, registry));
        return hotspots.back().get();
    }
    // One block to decode: a task that runs once the window is placed.
    static void requestOneBlock(Hotspot* hotspot) { hotspot->setWindow(0, true); }

    RampLibrary library;
    BlockSourceRegistry registry{library.factory()};
    RecordingOwner owner;
    std::atomic<int> deletedItems{0};
    std::vector<std::unique_ptr<Hotspot>> hotspots;
    std::unique_ptr<CacheSystem> system;
};

TEST(CacheSystemInstance, HasAWorkerPerProcessorAndStopsAtExit)
{
    CacheSystem* cache = CacheSystem::instance();
    EXPECT_EQ(cache, CacheSystem::instance());
    EXPECT_EQ(static_cast<uint64_t>(cache->workerCount()), os::systeminfo::SystemInfo::instance()->processorCount());
    // Polled, because the workers reach their waiting state in their own time after the instance
    // is made.
    EXPECT_TRUE(eventually([&] { return cache->freeWorkerCount() == static_cast<size_t>(cache->workerCount()); }));
}

TEST_F(CacheSystemTest, KeepsOneSharedItemPerPath)
{
    start(2);
    CacheItem* first = system->acquireCacheItem(String("a.mp3"));
    CacheItem* second = system->acquireCacheItem(String("a.mp3"));
    CacheItem* other = system->acquireCacheItem(String("b.mp3"));
    EXPECT_EQ(first, second);
    EXPECT_NE(first, other);
    EXPECT_EQ(first->owner(), system.get());
    EXPECT_EQ(system->itemCount(), 2u);

    // The count falls from 2 to 1, so nothing is deleted; the release of first below brings it to
    // 0 and clears that pointer.
    system->releaseCacheItem(&second);
    EXPECT_EQ(second, first) << "another clip still holds it: the pointer is left alone";
    EXPECT_EQ(system->itemCount(), 2u);
    EXPECT_EQ(deletedItems.load(), 0);
    system->releaseCacheItem(&first);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(deletedItems.load(), 1);
    EXPECT_EQ(system->itemCount(), 1u);
    // This item is left unreleased on purpose of the check; shutdown in TearDown deletes what is
    // still registered.
    EXPECT_NE(system->acquireCacheItem(String("a.mp3")), nullptr) << "a new item for the path";
}

// An analysis run and the decks get one item per path, whoever asks first; the run drives the analysis only of an
// item it made, and the item goes at its last release.
TEST_F(CacheSystemTest, AnAnalysisAndTheDecksShareOneItemPerPath)
{
    // The callbacks can be empty because no hotspot is made here; the driver serves as the
    // identity passed when acquiring and releasing. Both items are gone before it leaves scope.
    struct Driver : CacheItemNotificationIf
    {
        void hotspotCreated(Hotspot* /*hotspot*/) override {}
        void hotspotRemoved(Hotspot** /*hotspot*/) override {}
        void scheduleTask(Hotspot* /*hotspot*/) override {}
    } driver;
    start(1);
    bool drives = false;
    CacheItem* analysis = system->acquireForAnalysis(String("a.mp3"), &driver, drives);
    ASSERT_NE(analysis, nullptr);
    EXPECT_TRUE(drives) << "nobody held the track";
    CacheItem* deck = system->acquireCacheItem(String("a.mp3"));
    EXPECT_EQ(deck, analysis) << "the deck shares the analysis's item";
    EXPECT_EQ(deck->referenceCount(), 2);
    system->releaseCacheItem(&deck);
    EXPECT_EQ(deletedItems.load(), 0) << "the analysis still holds it";
    system->releaseAnalysisItem(&analysis, &driver);
    EXPECT_EQ(analysis, nullptr);
    EXPECT_EQ(deletedItems.load(), 1);

    CacheItem* held = system->acquireCacheItem(String("b.mp3"));
    // drives is still true from the first call, so the false checked below must have been written
    // by this one.
    CacheItem* joined = system->acquireForAnalysis(String("b.mp3"), &driver, drives);
    EXPECT_EQ(joined, held);
    EXPECT_FALSE(drives) << "the deck's item is analysed by the cache workers";
    system->releaseAnalysisItem(&joined, &driver);
    EXPECT_EQ(joined, held) << "the deck still holds it: the pointer is left alone";
    EXPECT_EQ(deletedItems.load(), 1);
    system->releaseCacheItem(&held);
    EXPECT_EQ(deletedItems.load(), 2);
    EXPECT_EQ(system->itemCount(), 0u);
}

TEST_F(CacheSystemTest, OneWorkerStillRunsBackgroundWorkWhileNoDeckPlays)
{
    library.add("track.wav", 50000);
    start(1);
    Hotspot* analysis = make("track.wav", kPriorityLow);
    // A window of 2 * B reaches the first byte of the third block, so blocks 0, B and 2 * B are
    // all expected, while a window of 0 asks for one.
    analysis->setWindow(2 * B, true);
    ASSERT_TRUE(eventually([&] { return owner.ready.load() == 1; }));
    EXPECT_EQ(analysis->mappedStarts(), (std::vector<int64_t>{0, B, 2 * B}));
}

TEST_F(CacheSystemTest, ALowTaskWaitsForTheReservedWorkersWhileADeckPlays)
{
    auto held = library.add("held.wav", 50000);
    library.add("track.wav", 50000);
    start(4);
    system->playerStarted();
    // A separate owner, so that the low task's report cannot be confused with one from the held
    // hotspot.
    RecordingOwner lowOwner;
    lowOwner.scheduler.store(system.get());

    held->gate.close();
    requestOneBlock(make("held.wav", kPriorityHigh));
    ASSERT_TRUE(held->gate.waitForArrivals(1));
    requestOneBlock(make("track.wav", kPriorityLow, &lowOwner));
    // Gives a wrongly started low task time to report; without the pause the zero below would
    // prove little.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(lowOwner.ready.load(), 0) << "3 of 4 workers are free, and 3 are held back while a deck plays";
    EXPECT_EQ(system->queuedTasks(kPriorityLow), 1u);

    system->playerStopped(); // one worker held back now: the low task runs at once
    EXPECT_TRUE(eventually([&] { return lowOwner.ready.load() == 1; }));
    // Still one arrival: the first worker never left its read, so the low task ran on another.
    EXPECT_EQ(held->gate.arrivals(), 1);
    // Without this the shutdown in TearDown would wait for the held worker without end.
    held->gate.open();
}

TEST_F(CacheSystemTest, AHotspotRemovedFromItsOwnWorkerGoesOnceTheStepEnds)
{
    library.add("track.wav", 50000);
    start(2);
    std::atomic<bool> returned{false};
    std::atomic<bool> cleared{false};
    std::atomic<bool> keptDuringTheStep{false};
    // Runs on the worker, inside blockReady and so inside the hotspot's own step. It is set before
    // the hotspot exists, so no worker can call it while it is being assigned.
    owner.onBlockReady = [&](Hotspot* hotspot) {
        Hotspot* pointer = hotspot;
        system->hotspotRemoved(&pointer);
        cleared.store(pointer == nullptr);
        // A hotspot keeps its source registered while it lives, so a count of 1 shows it has not
        // been deleted yet.
        keptDuringTheStep.store(registry.sourceCount() == 1);
        // Stored last, so that once the test sees it the two results above are already in place.
        returned.store(true);
    };
    auto* hotspot = new Hotspot(String("track.wav"), &owner, kPriorityMedium, kPriorityLow, registry);
    requestOneBlock(hotspot);
    ASSERT_TRUE(eventually([&] { return returned.load(); })) << "the worker must not wait for itself";
    EXPECT_TRUE(cleared.load());
    EXPECT_TRUE(keptDuringTheStep.load()) << "the step still runs inside the hotspot";
    EXPECT_TRUE(eventually([&] { return registry.sourceCount() == 0; })) << "deleted after the step";
    EXPECT_EQ(owner.removed.load(), 1);
}

TEST_F(CacheSystemTest, RemovingAHotspotWaitsForTheWorkerThatRunsIt)
{
    auto track = library.add("track.wav", 50000);
    start(2);
    track->gate.close();
    auto* hotspot = new Hotspot(String("track.wav"), &owner, kPriorityHigh, kPriorityLow, registry);
    requestOneBlock(hotspot);
    ASSERT_TRUE(track->gate.waitForArrivals(1));

    // Runs on a thread of its own because the call blocks until the gate opens, and it is this
    // thread that opens it.
    auto removal = std::async(std::launch::async, [&] {
        system->hotspotRemoved(&hotspot);
        return hotspot;
    });
    // The owner hears of the removal before the wait; the wait lasts as long as the worker's step.
    ASSERT_TRUE(eventually([&] { return owner.removed.load() == 1; }));
    // The owner has been told, yet the call has not returned: the worker is still held in its
    // read.
    EXPECT_EQ(removal.wait_for(50ms), std::future_status::timeout);
    track->gate.open();
    EXPECT_EQ(removal.get(), nullptr);
    EXPECT_EQ(registry.sourceCount(), 0u);
    EXPECT_EQ(owner.ready.load(), 0) << "a removed hotspot reports nothing more";
}

TEST_F(CacheSystemTest, ShutdownWaitsForBusyWorkersAndDeletesTheRegisteredItems)
{
    auto track = library.add("track.wav", 50000);
    start(3);
    // Acquired twice and never released, so one item stays registered with two references.
    // Shutdown deletes it regardless, after which this pointer must not be followed.
    CacheItem* shared = system->acquireCacheItem(String("a.mp3"));
    system->acquireCacheItem(String("a.mp3"));
    CacheItem* single = system->acquireCacheItem(String("b.mp3"));
    system->releaseCacheItem(&single);
    // Sets the base for the count below: b.mp3 is gone, a.mp3 adds one at shutdown, which makes 2
    // and not 3.
    ASSERT_EQ(deletedItems.load(), 1);

    track->gate.close();
    requestOneBlock(make("track.wav", kPriorityHigh));
    ASSERT_TRUE(track->gate.waitForArrivals(1));
    auto shutdown = std::async(std::launch::async, [&] { system->shutdown(); });
    EXPECT_EQ(shutdown.wait_for(50ms), std::future_status::timeout) << "a busy worker is waited for";
    track->gate.open();
    shutdown.get();

    EXPECT_EQ(owner.ready.load(), 1) << "the step in hand was finished";
    EXPECT_EQ(deletedItems.load(), 2) << "the item still registered was deleted, so its file gets written";
    EXPECT_EQ(system->itemCount(), 0u);
    // Both lists are empty after shutdown: workers are gone, not merely idle.
    EXPECT_EQ(system->freeWorkerCount() + system->busyWorkerCount(), 0u);
    (void)shared;
}

} // namespace
} // namespace engine::cache::test
