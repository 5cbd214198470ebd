// A deck that loads a track while the analysis queue analyses it: one item for the path, and the last write of the
// track-data file holds the deck's edits and the whole analysis, whatever the order of the deck's load, its edit,
// the analysis's end and the deck's release; and analyses and decks crossing on the same tracks from many threads.
#include "AnalyzerTestSupport.h"

#include "engine/analyzer/AnalyzerWorker.h"
#include "engine/analyzer/AnalyzerWorkerNotificationIf.h"
#include "engine/cache/CacheItem.h"
#include "engine/cache/CacheSystem.h"
#include "engine/cache/Hotspot.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace engine::test
{
namespace
{

using namespace std::chrono_literals;

// True on an analysis worker's own thread (the system keeps the first 15 bytes of "Analyzer Work Thread").
bool onAnalysisWorkerThread()
{
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    return std::strncmp(name, "Analyzer Work", 13) == 0;
}

enum class Event
{
    Load,    // the deck acquires the track's item and opens it
    Edit,    // the deck sets its cue point and a hot cue
    End,     // the analysis runs to its end and the worker lets the item go
    Release, // the deck lets the item go
};

std::string describe(const std::vector<Event>& order)
{
    static const char* const kNames[] = {"load", "edit", "end", "release"};
    std::string text;
    for (const Event event : order)
        text += std::string(text.empty() ? "" : ", ") + kNames[static_cast<int>(event)];
    return text;
}

TEST_F(AnalyzerTest, TheLastWriteHoldsTheDecksEditsAndTheAnalysisWhateverTheOrder)
{
    // The analysis starts first and is held in its first block until End; the deck's events come meanwhile.
    const std::vector<std::vector<Event>> orders = {
        {Event::End, Event::Load, Event::Edit, Event::Release},
        {Event::Load, Event::End, Event::Edit, Event::Release},
        {Event::Load, Event::Edit, Event::End, Event::Release},
        {Event::Load, Event::Edit, Event::Release, Event::End},
    };
    const Analyzer::Options analyzerOptions = options(2);
    int64_t cue = 12345;
    int hotcue = 3;
    int64_t hotcuePosition = 54321;

    for (size_t k = 0; k < orders.size(); ++k) {
        const std::vector<Event>& order = orders[k];
        SCOPED_TRACE(describe(order));
        const String path = tracks(1, 4.0, "order" + std::to_string(k)).front();
        Gate gate;
        gate.close();
        probe.onProcess = [&] {
            if (onAnalysisWorkerThread())
                gate.pass();
        };
        RecordingListener local;
        Analyzer analyzer(analyzerOptions);
        // Whatever happens below, the analysis is let go before the analyzer waits for it.
        struct OpenAtExit
        {
            Gate& gate;
            ~OpenAtExit() { gate.open(); }
        } openAtExit{gate};
        analyzer.analyze(&local, {path});
        ASSERT_TRUE(gate.waitForArrivals(1)) << "the analysis is under way";

        cache::CacheItem* deck = nullptr;
        bool ended = false;
        bool loadedDuringAnalysis = false;
        for (const Event event : order) {
            switch (event) {
            case Event::Load:
                deck = cacheSystem->acquireCacheItem(path);
                ASSERT_NE(deck, nullptr);
                ASSERT_TRUE(deck->open());
                loadedDuringAnalysis = !ended;
                break;
            case Event::Edit:
                deck->setCuePoint(&cue);
                deck->setHotcuePoint(&hotcue, &hotcuePosition);
                break;
            case Event::End:
                gate.open();
                ASSERT_TRUE(local.waitForAllFinished());
                ended = true;
                break;
            case Event::Release:
                cacheSystem->releaseCacheItem(&deck);
                EXPECT_EQ(deck == nullptr, ended) << "while the analysis runs it holds the deck's item";
                deck = nullptr;
                break;
            }
        }
        ASSERT_TRUE(kestro::test::eventually([&] { return cacheSystem->itemCount() == 0; }, 30s))
            << "every item of the path was let go";
        probe.onProcess = nullptr;
        {
            std::lock_guard<std::mutex> guard(probe.lock);
            EXPECT_EQ(probe.wavesCreated[path.c_str()], loadedDuringAnalysis ? 1 : 2)
                << "a deck that loads the track during its analysis shares the analysis's item";
        }

        ASSERT_TRUE(exists(dataPath(path)));
        cache::CacheItem written(path, &idleOwner, itemOptions(&probe, false));
        ASSERT_TRUE(written.open());
        EXPECT_TRUE(written.isCuePointSet());
        EXPECT_EQ(written.cuePoint(), cue);
        EXPECT_TRUE(written.isHotcueSet(hotcue));
        EXPECT_EQ(written.hotcuePoint(hotcue), hotcuePosition);
        EXPECT_TRUE(written.generatorsFinished()) << "the analysis is complete in the file";
        EXPECT_FALSE(written.hasDecoder()) << "nothing is left to decode";
    }
}

// Analyses that start, are stopped part-way or run to their end, on several threads, while decks on other threads
// load the same tracks, analyse their beats again (as after a grid edit), are heard and not, read through readers
// of their own and let the tracks go: the runs hand unfinished analyses back to the cache workers while the items
// end analyses and remove their generator hotspots. No analysis is lost (one a deck waits for always ends), and at
// the end every item is gone and nothing is left queued.
TEST_F(AnalyzerTest, AnalysesAndDecksCrossingOnTheSameTracksLoseNoAnalysis)
{
    struct Owner final : AnalyzerWorkerNotificationIf
    {
        void started(AnalyzerWorker* /*worker*/, const String& /*path*/) override {}
        void finished(AnalyzerWorker* /*worker*/, const String& /*path*/, AnalysisOutcome outcome) override
        {
            (outcome == AnalysisOutcome::Stopped ? stopped : ended).fetch_add(1);
        }
        void progress(AnalyzerWorker* /*worker*/, const String& /*path*/, int64_t /*total*/,
                      int64_t /*position*/) override
        {}
        std::atomic<int> stopped{0};
        std::atomic<int> ended{0};
    } owner;
    // The test's cache, counting the unfinished analyses the runs hand to its workers.
    std::atomic<int> handedBack{0};
    cache::CacheSystem::Options cacheOptions;
    cacheOptions.processorCount = 2;
    cacheOptions.makeItem = [this](const String& path, cache::CacheItemNotificationIf* itemOwner) {
        return new cache::CacheItem(path, itemOwner, itemOptions(&probe, false));
    };
    cacheOptions.handBackSeam = [&handedBack](cache::Hotspot* /*hotspot*/) { handedBack.fetch_add(1); };
    cacheSystem = std::make_unique<cache::CacheSystem>(cacheOptions);
    const Analyzer::Options analyzerOptions = options(2);
    const std::vector<String> paths = tracks(6, 6.0, "crossing");
    // A block takes a while to analyse, so that a run stopped after a few milliseconds is often half-way; the
    // blocks that runs analyse on their own threads are counted.
    std::atomic<int> drivenBlocks{0};
    probe.onProcess = [&drivenBlocks] {
        if (onAnalysisWorkerThread())
            drivenBlocks.fetch_add(1);
        std::this_thread::sleep_for(300us);
    };
    std::atomic<bool> stop{false};
    std::atomic<int> reanalyses{0};
    std::atomic<int> waits{0};
    std::atomic<int> lost{0};
    std::atomic<int> unopened{0};
    std::vector<std::thread> threads;

    for (unsigned t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(11 + t);
            while (!stop.load()) {
                const String& path = paths[random() % paths.size()];
                const int blocksBefore = drivenBlocks.load();
                AnalyzerWorker worker(path, &owner, analyzerOptions.worker);
                // A deck may load the track while a run analyses it (once some run analysed a block); the run is
                // stopped at once, part-way, or let run to its end. A run stopped while the deck holds the track
                // hands its analysis to the cache.
                cache::CacheItem* deck = nullptr;
                if (random() % 2 == 0) {
                    while (drivenBlocks.load() == blocksBefore && !worker.isDone())
                        std::this_thread::yield();
                    deck = cacheSystem->acquireCacheItem(path);
                }
                const unsigned how = random() % 4;
                if (how < 3) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(2 * how));
                    worker.requestStop();
                }
                while (!worker.isDone())
                    std::this_thread::sleep_for(1ms);
                if (deck != nullptr) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 3));
                    cacheSystem->releaseCacheItem(&deck);
                }
            }
        });
    }
    for (unsigned t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(31 + t);
            while (!stop.load()) {
                cache::CacheItem* item = cacheSystem->acquireCacheItem(paths[random() % paths.size()]);
                if (item == nullptr || !item->open()) {
                    unopened.fetch_add(1);
                    cacheSystem->releaseCacheItem(&item);
                    continue;
                }
                const auto reanalyse = [&] {
                    if (item->generatorHotspot() == nullptr && item->generatorsFinished()) {
                        item->startGenerators(static_cast<uint8_t>(cache::CacheItem::kBeatGenerator));
                        reanalyses.fetch_add(1);
                    }
                };
                for (int step = 0; step < 4; ++step) {
                    switch (random() % 4) {
                    case 0: // heard from a position, or not heard
                        item->setPriority(random() % 2 == 0 ? cache::kPriorityHigh : cache::kPriorityLow,
                                          static_cast<int64_t>(random() % 150000));
                        break;
                    case 1: // the beats analysed again once the analysis is over (its hotspot given back)
                        reanalyse();
                        break;
                    case 2: { // a reader of its own, placed and let go
                        cache::Hotspot* reader =
                            item->createHotspot(0, 2 * 65536 * 8, cache::kPriorityMedium, true, cache::kPriorityLow);
                        std::this_thread::sleep_for(1ms);
                        item->destroyHotspot(&reader);
                        break;
                    }
                    default:
                        std::this_thread::sleep_for(1ms);
                        break;
                    }
                }
                if (random() % 4 == 0) {
                    // The deck keeps the track until its analysis is over: an analysis whose task was lost never is.
                    waits.fetch_add(1);
                    if (!kestro::test::eventually([&] { return item->generatorsFinished(); }, 20s))
                        lost.fetch_add(1);
                    else if (random() % 2 == 0)
                        reanalyse();
                }
                cacheSystem->releaseCacheItem(&item);
            }
        });
    }
    // At least 1.5 s, and until each crossing happened a few times (at most 10 s on a slow machine).
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] { return std::chrono::steady_clock::now() - start; };
    while (elapsed() < 1500ms ||
           ((reanalyses.load() < 3 || handedBack.load() < 3 || owner.stopped.load() < 3) && elapsed() < 10s))
        std::this_thread::sleep_for(10ms);
    stop.store(true);
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(lost.load(), 0) << "of " << waits.load() << " analyses a deck waited for";
    EXPECT_EQ(unopened.load(), 0);
    EXPECT_GT(owner.stopped.load() + owner.ended.load(), 10);
    EXPECT_GT(owner.stopped.load(), 0);
    EXPECT_GT(reanalyses.load(), 0);
    EXPECT_GT(handedBack.load(), 0) << "unfinished analyses went on on the cache workers";
    EXPECT_TRUE(kestro::test::eventually([&] { return cacheSystem->itemCount() == 0; }, 30s));
    for (const int priority : {cache::kPriorityHigh, cache::kPriorityMedium, cache::kPriorityLow})
        EXPECT_EQ(cacheSystem->queuedTasks(priority), 0u) << "priority " << priority;
    // No worker feeds a generator (and counts into this test's locals) any more.
    cacheSystem->shutdown();
    probe.onProcess = nullptr;
}

} // namespace
} // namespace engine::test
