// An analysis run that lets its item go while a deck holds it hands the unfinished analysis to the cache workers.
// The item may end that analysis on another thread at that very moment: the hand-back then queues nothing, or the
// removal of the generator hotspot takes the queued task out again; the queue never keeps a task of a deleted
// hotspot.
#include "CacheTestSupport.h"

#include "engine/cache/BlockSourceRegistry.h"
#include "engine/cache/CacheItem.h"
#include "engine/cache/CacheSystem.h"
#include "engine/cache/GeneratorAbs.h"
#include "engine/cache/GeneratorNotification.h"
#include "engine/cache/Hotspot.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>

namespace engine::cache::test
{
namespace
{

using namespace std::chrono_literals;

// A generator that wants the whole track once.
class WantingGenerator final : public GeneratorAbs
{
  public:
    WantingGenerator(const char* name, GeneratorNotification* owner)
        : ownerM(owner)
    {
        setName(String(name));
    }
    [[nodiscard]] bool needsData() const override { return !finishedM.load(); }
    [[nodiscard]] int64_t nextNeededPosition() const override { return needsData() ? 0 : lengthM; }
    void process(const float* /*buffer*/, int32_t /*bytes*/, int64_t /*positionBytes*/) override {}
    void finish() override
    {
        if (!finishedM.exchange(true) && ownerM != nullptr)
            ownerM->finished();
    }
    void reset() override { finishedM.store(false); }

  private:
    GeneratorNotification* ownerM;
    std::atomic<bool> finishedM{false};
};

// Stands in for an analysis run: notes the generator hotspot the cache hands to it (it runs no step) and deletes
// what the cache gives back, as the analysis worker does.
class NotingDriver final : public CacheItemNotificationIf
{
  public:
    void hotspotCreated(Hotspot* /*hotspot*/) override {}
    void scheduleTask(Hotspot* hotspot) override { noted.store(hotspot); }
    void hotspotRemoved(Hotspot** hotspot) override
    {
        givenBack.fetch_add(1);
        if (HotspotNotificationIf* owner = (*hotspot)->owner())
            owner->hotspotRemoved(*hotspot);
        (*hotspot)->setOwner(nullptr);
        delete *hotspot;
        *hotspot = nullptr;
    }

    std::atomic<Hotspot*> noted{nullptr};
    std::atomic<int> givenBack{0};
};

TEST(CacheAnalysisHandBack, AnAnalysisEndedElsewhereDuringTheHandBackLeavesNoTaskOfItsHotspot)
{
    kestro::test::TempHome home;
    RampLibrary library;
    BlockSourceRegistry registry{library.factory()};
    // One analysis block: feeding it once ends the analysis.
    const String path(home.file("handback.wav").c_str());
    library.add(path.c_str(), CacheItem::kAnalysisBlockFrames / 2);
    auto held = library.add("held.wav", 50000);

    CacheItem* item = nullptr;
    std::atomic<int> seamCalls{0};
    std::future<void> ending;
    bool endedDuringTheHandBack = false;
    CacheSystem::Options options;
    options.processorCount = 2;
    options.makeItem = [&](const String& track, CacheItemNotificationIf* owner) {
        CacheItem::Options itemOptions;
        itemOptions.beat = [](tools::IxoFileBeat* /*block*/, GeneratorNotification* generatorOwner) {
            return std::make_unique<WantingGenerator>("BEAT", generatorOwner);
        };
        itemOptions.wave = [](tools::IxoFileWave* /*block*/, const String& /*path*/) {
            return std::make_unique<WantingGenerator>("WAVE", nullptr);
        };
        itemOptions.decoder = library.factory();
        itemOptions.registry = &registry;
        return new CacheItem(track, owner, std::move(itemOptions));
    };
    options.handBackSeam = [&](Hotspot* hotspot) {
        seamCalls.fetch_add(1);
        // The item ends its analysis on another thread, as the worker running the hotspot's step does when it feeds
        // the last block: it stops the analysis and gives the generator hotspot to the cache, which deletes it.
        ending = std::async(std::launch::async, [item, hotspot] { item->blockReady(hotspot); });
        endedDuringTheHandBack = ending.wait_for(300ms) == std::future_status::ready;
    };
    CacheSystem system(options);

    // One of the two workers is busy, and one is held back for high-priority work: a low task stays queued.
    held->gate.close();
    RecordingOwner busyOwner;
    busyOwner.scheduler.store(&system);
    auto* busy = new Hotspot(String("held.wav"), &busyOwner, kPriorityHigh, kPriorityLow, registry);
    busy->setWindow(0, true);
    ASSERT_TRUE(held->gate.waitForArrivals(1));

    NotingDriver driver;
    bool drives = false;
    item = system.acquireForAnalysis(path, &driver, drives);
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(drives);
    ASSERT_TRUE(item->open());
    Hotspot* generator = item->generatorHotspot();
    ASSERT_NE(generator, nullptr);
    EXPECT_EQ(driver.noted.load(), generator) << "the run drives the analysis";
    CacheItem* deck = system.acquireCacheItem(path);
    ASSERT_EQ(deck, item);

    CacheItem* run = item;
    system.releaseAnalysisItem(&run, &driver);
    EXPECT_EQ(run, item) << "the deck still holds the item";
    ASSERT_EQ(seamCalls.load(), 1) << "the run handed its unfinished analysis back";
    ending.get();
    EXPECT_FALSE(endedDuringTheHandBack) << "the removal of the hotspot waits for the hand-back to be over";
    EXPECT_EQ(item->generatorHotspot(), nullptr);
    EXPECT_TRUE(item->generatorsFinished());
    EXPECT_EQ(driver.givenBack.load(), 0) << "the run had let the hotspot go: the cache deleted it";
    EXPECT_EQ(system.queuedTasks(kPriorityLow), 0u) << "no task is left of the deleted hotspot";

    system.releaseCacheItem(&deck);
    EXPECT_EQ(system.itemCount(), 0u);
    // The scheduler stops before the busy worker is let go, so that nothing could run a task left behind.
    auto stopping = std::async(std::launch::async, [&] { system.shutdown(); });
    std::this_thread::sleep_for(100ms);
    held->gate.open();
    stopping.get();
    delete busy;
    EXPECT_EQ(registry.sourceCount(), 0u);
}

} // namespace
} // namespace engine::cache::test
