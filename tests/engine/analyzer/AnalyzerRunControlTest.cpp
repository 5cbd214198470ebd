/*
 * Steers an analyzer from outside while it works: more paths are handed in, the run is cancelled
 * or the analyzer destroyed, and a deck holds or lets go the same track. Where timing matters, a
 * closed Gate in the probe's process hook holds the analyses inside a block; the test waits for
 * arrivals, acts, and only then opens the gate. Results come from the listener's records, read
 * after the run has reported its end, and from the track-data files on disk.
 */
#include "AnalyzerTestSupport.h"

#include "engine/cache/CacheItem.h"
#include "engine/cache/CacheSystem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace engine::test
{
namespace
{

using namespace std::chrono_literals;

// For states that no listener report announces, such as a reference count. The 30 s bound turns a
// hang into a failed check.
bool eventually(const std::function<bool()>& condition)
{
    return kestro::test::eventually(condition, 30s);
}

// Copies the reports under the listener's lock, so a caller must not hold that lock already:
// std::mutex isn't recursive. A path reported twice keeps its last outcome, so the size counts
// distinct paths, not reports.
std::map<std::string, AnalysisOutcome> outcomes(RecordingListener& listener)
{
    std::lock_guard<std::mutex> guard(listener.lock);
    std::map<std::string, AnalysisOutcome> result;
    for (const auto& [path, outcome] : listener.analyzed)
        result[path] = outcome;
    return result;
}

TEST_F(AnalyzerTest, PathsHandedDuringARunJoinIt)
{
    Gate gate;
    gate.close();
    probe.onProcess = [&] { gate.pass(); };
    const std::vector<String> first = tracks(3, 2.0, "first");
    const std::vector<String> more = tracks(2, 2.0, "more");

    // Two processors give one analysis at a time, so the rest of the first list is still queued
    // when the second arrives.
    Analyzer analyzer(options(2));
    analyzer.analyze(&listener, first);
    ASSERT_TRUE(gate.waitForArrivals(1)) << "the first analysis is under way";
    // The gate is still closed here, so the first run can't have ended and these paths must join
    // it.
    analyzer.analyze(&listener, more);
    EXPECT_TRUE(analyzer.isRunning());
    gate.open();
    ASSERT_TRUE(listener.waitForAllFinished());

    const auto reported = outcomes(listener);
    EXPECT_EQ(reported.size(), first.size() + more.size());
    for (const auto& [path, outcome] : reported)
        EXPECT_EQ(outcome, AnalysisOutcome::Complete) << path;
    // Taken only after outcomes() has returned, as that function locks the same mutex.
    std::lock_guard<std::mutex> guard(listener.lock);
    EXPECT_EQ(listener.allFinishedCount, 1) << "one run";
    EXPECT_EQ(listener.analyzedBeforeLastAllFinished, first.size() + more.size());
}

TEST_F(AnalyzerTest, PathsHandedFromAllFinishedStartAnotherRound)
{
    const std::vector<String> first = tracks(1, 1.0, "first");
    const std::vector<String> more = tracks(1, 1.0, "more");
    Analyzer analyzer(options(2));
    bool handed = false;
    // Hands in new paths from inside the report itself. The flag limits this to the first report;
    // without it each round would start another.
    listener.onAllFinished = [&] {
        if (!handed) {
            handed = true;
            analyzer.analyze(&listener, more);
        }
    };
    analyzer.analyze(&listener, first);
    ASSERT_TRUE(listener.waitForAllFinished(2));
    EXPECT_EQ(outcomes(listener).size(), 2u);
    // Polled, because the second report can arrive before the analyzer has gone idle.
    EXPECT_TRUE(eventually([&] { return !analyzer.isRunning(); }));
}

// Cancelling, or deleting the analyzer, while every analysis is inside a decoding step.
TEST_F(AnalyzerTest, StoppingARunEndsTheAnalysesUnderWayAndDropsTheQueue)
{
    enum class Stop
    {
        Cancel,
        Destroy
    };
    for (const Stop stop : {Stop::Cancel, Stop::Destroy}) {
        SCOPED_TRACE(stop == Stop::Cancel ? "cancel" : "destroy");
        // Separate file names per pass, so the second pass doesn't find track data the first one
        // wrote.
        const std::string prefix = stop == Stop::Cancel ? "cancel" : "destroy";
        Gate gate;
        gate.close();
        probe.onProcess = [&] { gate.pass(); };
        RecordingListener local;
        const std::vector<String> paths = tracks(5, 3.0, prefix);

        // Three processors give two analyses at once, so two of the five tracks are held at the
        // gate and three stay queued. The pointer lets the destroying pass delete the analyzer
        // from another thread.
        auto analyzer = std::make_unique<Analyzer>(options(3));
        analyzer->analyze(&local, paths);
        ASSERT_TRUE(gate.waitForArrivals(2)) << "both analyses are feeding their first block";
        // Stopping blocks until the steps under way return, and those wait for the gate. Called on
        // this thread, it would never reach the line that opens the gate.
        auto stopped = std::async(std::launch::async, [&] {
            if (stop == Stop::Cancel)
                analyzer->cancel();
            else
                analyzer.reset();
        });
        EXPECT_EQ(stopped.wait_for(100ms), std::future_status::timeout) << "waits for the steps under way";
        gate.open();
        ASSERT_EQ(stopped.wait_for(30s), std::future_status::ready) << "no hang";
        // The hook refers to this pass's gate, so it goes before items are opened again below.
        probe.onProcess = nullptr;

        const auto reported = outcomes(local);
        EXPECT_EQ(reported.size(), 2u) << "only the analyses under way report; the queue is dropped";
        for (const auto& [path, outcome] : reported) {
            EXPECT_EQ(outcome, AnalysisOutcome::Stopped) << path;
            EXPECT_TRUE(exists(dataPath(String(path.c_str())))) << "what was analysed is kept";
            cache::CacheItem item(String(path.c_str()), &idleOwner, itemOptions(&probe, false));
            ASSERT_TRUE(item.open());
            EXPECT_FALSE(item.generatorsFinished()) << "the analysis resumes at the next open";
        }
        EXPECT_EQ(local.allFinishedCount, 1);
        // A path without a report was dropped from the queue before it started, so it must have
        // left no file.
        for (const String& path : paths) {
            if (reported.count(path.c_str()) == 0) {
                EXPECT_FALSE(exists(dataPath(path))) << path.c_str();
            }
        }

        if (stop == Stop::Cancel) {
            // The analyzer is idle again: a new run takes every path, and the stopped ones resume.
            analyzer->analyze(&local, paths);
            // The count is cumulative: the cancelled run reported its end once, the new run makes
            // it two.
            ASSERT_TRUE(local.waitForAllFinished(2));
            EXPECT_EQ(local.analyzed.size(), 2 + paths.size());
            // The first two entries are the Stopped reports of the cancelled run. The five after
            // them, seven in all, belong to the new one.
            for (size_t i = 2; i < local.analyzed.size(); ++i)
                EXPECT_EQ(local.analyzed[i].second, AnalysisOutcome::Complete) << local.analyzed[i].first;
        }
    }
}

TEST_F(AnalyzerTest, ATrackADeckHoldsIsAnalysedByTheDecksItemAlone)
{
    const std::vector<String> paths = tracks(2, 2.0, "deck");
    Analyzer analyzer(options(3));
    // Acquired before the run starts, so the analysis finds the deck's item already there and
    // shares it.
    cache::CacheItem* deck = cacheSystem->acquireCacheItem(paths[0]);
    ASSERT_TRUE(deck->open());

    analyzer.analyze(&listener, paths);
    ASSERT_TRUE(listener.waitForAllFinished());

    const auto reported = outcomes(listener);
    EXPECT_EQ(reported.at(paths[0].c_str()), AnalysisOutcome::CompleteHeldByDeck);
    EXPECT_EQ(reported.at(paths[1].c_str()), AnalysisOutcome::Complete);
    {
        std::lock_guard<std::mutex> guard(probe.lock);
        EXPECT_EQ(probe.wavesCreated[paths[0].c_str()], 1) << "one item for the held track";
        EXPECT_EQ(probe.wavesCreated[paths[1].c_str()], 1);
    }
    {
        std::lock_guard<std::mutex> guard(listener.lock);
        const RecordingListener::Progress& last = listener.progressByPath[paths[0].c_str()];
        EXPECT_GT(last.total, 0);
        EXPECT_EQ(last.position, last.total);
    }
    // Only the held track's item is left; the other went when its analysis ended.
    EXPECT_EQ(cacheSystem->itemCount(), 1u);
    EXPECT_EQ(deck->referenceCount(), 1) << "the analysis let the item go";
    EXPECT_TRUE(deck->generatorsFinished());
    EXPECT_FALSE(exists(dataPath(paths[0]))) << "the deck's item writes it when the deck lets it go";

    // The deck's was the last reference, so this release writes the file that was absent a moment
    // ago. The reopened item then needs no decoder.
    cacheSystem->releaseCacheItem(&deck);
    ASSERT_TRUE(exists(dataPath(paths[0])));
    cache::CacheItem reopened(paths[0], &idleOwner, itemOptions(&probe, false));
    ASSERT_TRUE(reopened.open());
    EXPECT_FALSE(reopened.hasDecoder());
}

TEST_F(AnalyzerTest, ATrackTheDeckLetsGoDuringItsAnalysisIsWrittenWhenItEnds)
{
    const std::vector<String> paths = tracks(1, 2.0, "eject");
    Gate gate;
    gate.close();
    probe.onProcess = [&] { gate.pass(); };
    Analyzer analyzer(options(2));
    cache::CacheItem* deck = cacheSystem->acquireCacheItem(paths[0]);
    ASSERT_TRUE(deck->open());
    ASSERT_TRUE(gate.waitForArrivals(1)) << "the cache system feeds the deck's item";

    analyzer.analyze(&listener, paths);
    // Two references are the deck's and the analysis's. Releasing before the second exists would
    // drop the last one and the item with it.
    ASSERT_TRUE(eventually([&] { return deck->referenceCount() == 2; })) << "the analysis holds the deck's item";
    cacheSystem->releaseCacheItem(&deck);
    // The release clears the caller's pointer only when the item goes away. The deck has given up
    // its reference, so the pointer is compared here but not followed.
    EXPECT_NE(deck, nullptr) << "still held by the analysis";
    gate.open();
    ASSERT_TRUE(listener.waitForAllFinished());
    probe.onProcess = nullptr;

    // Plain Complete, not CompleteHeldByDeck: the deck had already let go when the analysis ended.
    EXPECT_EQ(outcomes(listener).at(paths[0].c_str()), AnalysisOutcome::Complete);
    EXPECT_EQ(cacheSystem->itemCount(), 0u);
    EXPECT_TRUE(exists(dataPath(paths[0])));
    std::lock_guard<std::mutex> guard(probe.lock);
    EXPECT_EQ(probe.wavesCreated[paths[0].c_str()], 1);
}

} // namespace
} // namespace engine::test
