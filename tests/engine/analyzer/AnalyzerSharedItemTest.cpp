// A deck that loads a track while the analysis queue analyses it: one item for the path, and the last write of the
// track-data file holds the deck's edits and the whole analysis, whatever the order of the deck's load, its edit,
// the analysis's end and the deck's release.
#include "AnalyzerTestSupport.h"

#include "engine/cache/CacheItem.h"
#include "engine/cache/CacheSystem.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <chrono>
#include <cstring>
#include <string>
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

} // namespace
} // namespace engine::test
