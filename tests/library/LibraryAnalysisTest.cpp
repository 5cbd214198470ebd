#include "LibraryFixture.h"
#include "LibraryTestApplication.h"

#include "common/TextHelpers.h"
#include "engine/analyzer/Analyzer.h"
#include "engine/analyzer/AnalyzerIf.h"
#include "engine/analyzer/AnalyzerNotificationIf.h"
#include "engine/cache/IxoFileContainer.h"
#include "engine/cache/IxoFileParser.h"
#include "library/Library.h"
#include "library/LibraryDatabase.h"
#include "library/LibraryTrack.h"
#include "library/LibraryTrackModel.h"
#include "support/AudioFixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

namespace
{

using engine::AnalysisOutcome;
using kestro::test::eventuallyWithEvents;
using kestro::test::LibraryFixture;
using kestro::test::SeedTrack;

// Records what it is handed; the test plays the analyser's reports from another thread.
class FakeAnalyzer : public engine::AnalyzerIf
{
  public:
    struct Log
    {
        QList<QStringList> handed;
        engine::AnalyzerNotificationIf* listener = nullptr;
        std::atomic<int> cancels{0}; // the library cancels on a thread of its own
    };
    explicit FakeAnalyzer(Log* log)
        : log_(log)
    {}
    void analyze(engine::AnalyzerNotificationIf* listener, const std::vector<String>& paths) override
    {
        QStringList list;
        for (const String& path : paths)
            list << common::stringToQString(path);
        log_->handed << list;
        log_->listener = listener;
    }
    void cancel() override { ++log_->cancels; }

  private:
    Log* log_;
};

class LibraryAnalysisTest : public LibraryFixture
{
  protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("music"))));
        reopen();
    }
    // A new library over the rows seeded so far, with the fake analyser.
    void reopen()
    {
        library_.reset();
        flushEvents();
        library_ = std::make_unique<Library>(TagReader{}, path(QStringLiteral("ids.dat")));
        library_->init();
        library_->setAnalyzer(std::make_unique<FakeAnalyzer>(&log_));
    }
    void TearDown() override
    {
        forbidGuiThreadLibraryWrites(false);
        library_.reset();
        flushEvents();
        LibraryFixture::TearDown();
    }

    // Writes a track-data file at `dataFile` (its own name, not derived here) with one container, holding a beat
    // block of `bpm` when given.
    static bool writeData(const QString& dataFile, std::optional<float> bpm)
    {
        engine::tools::IxoFileParser parser;
        auto container = std::make_unique<engine::tools::IxoFileContainer>();
        container->setGuid(common::qStringToString(QStringLiteral("0f8b2c1e-3d4a-4b5c-8d6e-7f8091a2b3c4")));
        if (bpm) {
            auto beat = std::make_unique<engine::tools::IxoFileBeat>();
            beat->setBpm(*bpm);
            container->beatBlocks().push_back(std::move(beat));
        }
        parser.blocks().push_back(std::move(container));
        return parser.write(common::qStringToString(dataFile), false);
    }

    // Plays the reports on a thread of their own, as the analyser does, and waits until the library has handled
    // the run (analyzerFinished).
    void report(const QList<QPair<QString, AnalysisOutcome>>& reports)
    {
        // The queue is handed once the library has looked it up (off the GUI thread).
        ASSERT_TRUE(eventuallyWithEvents([&] { return log_.listener != nullptr; }));
        QSignalSpy finished(library_.get(), &Library::analyzerFinished);
        engine::AnalyzerNotificationIf* listener = log_.listener;
        std::thread analyser([&] {
            for (const auto& [path, outcome] : reports)
                listener->trackAnalyzed(common::qStringToString(path), outcome);
            listener->allFinished();
        });
        analyser.join();
        ASSERT_TRUE(eventuallyWithEvents([&] { return !finished.isEmpty(); }));
    }

    double storedTempo(int id)
    {
        return scalar(QStringLiteral("SELECT tempo FROM library_tracks WHERE id = %1").arg(id)).toDouble();
    }
    int analysed(int id)
    {
        return scalar(QStringLiteral("SELECT analysed FROM library_tracks WHERE id = %1").arg(id)).toInt();
    }

    FakeAnalyzer::Log log_;
    std::unique_ptr<Library> library_;
};

// The track-data file is the track's name up to its last dot with ".kestrodb", beside it.
TEST_F(LibraryAnalysisTest, CompleteAnalysisStoresTheTempoOfTheTrackDataFile)
{
    const struct
    {
        const char* track;
        const char* data;
        std::optional<float> bpm;
        double expected;
    } cases[] = {
        {"a.flac", "a.kestrodb", 128.0f, 128.0},
        {"b.mp3", "b.kestrodb", 97.6f, 97.0},
        {"c.d.wav", "c.d.kestrodb", 140.0f, 140.0},
        {"e.wav", "e.kestrodb", std::nullopt, 0.0}, // a container without a beat block
        {"f.wav", nullptr, std::nullopt, 0.0},      // no file at all
    };
    QList<QPair<QString, AnalysisOutcome>> reports;
    QList<int> ids;
    for (const auto& c : cases) {
        const QString track = path(QStringLiteral("music/") + QLatin1String(c.track));
        ids << seed(SeedTrack{track, QByteArray("{pid-") + c.track + '}', 90.0});
        if (c.data != nullptr)
            ASSERT_TRUE(writeData(path(QStringLiteral("music/") + QLatin1String(c.data)), c.bpm));
        reports << qMakePair(track, AnalysisOutcome::Complete);
    }
    reopen();
    library_->populateAnalysisQueue();
    library_->analyze();
    QSignalSpy ready(library_.get(), &Library::analysisReady);
    // What the database holds when analyzerFinished() is emitted.
    int readyAtEnd = -1;
    double firstTempoAtEnd = -1.0;
    QObject::connect(library_.get(), &Library::analyzerFinished, library_.get(), [&] {
        readyAtEnd = static_cast<int>(ready.size());
        firstTempoAtEnd = storedTempo(ids.first());
    });
    report(reports);
    EXPECT_EQ(readyAtEnd, static_cast<int>(std::size(cases))) << "one analysisReady per report, all before the end";
    EXPECT_EQ(firstTempoAtEnd, cases[0].expected);
    EXPECT_EQ(ready.size(), readyAtEnd);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].track);
        EXPECT_EQ(storedTempo(ids[static_cast<int>(i)]), cases[i].expected);
        EXPECT_EQ(analysed(ids[static_cast<int>(i)]), 1);
        EXPECT_EQ(library_->track(reports[static_cast<int>(i)].first)->tempo(), cases[i].expected);
    }
}

TEST_F(LibraryAnalysisTest, EachOutcomeDecidesWhetherTheTempoIsStored)
{
    const struct
    {
        AnalysisOutcome outcome;
        std::optional<float> fileBpm; // the track-data file, when there is one
        double expected;              // the track had 90
        int analysedMark;
    } cases[] = {
        {AnalysisOutcome::Complete, 120.0f, 120.0, 1},
        {AnalysisOutcome::CompleteHeldByDeck, 121.0f, 121.0, 0}, // the file already holds a tempo
        {AnalysisOutcome::CompleteHeldByDeck, std::nullopt, 90.0, 0},
        {AnalysisOutcome::Missing, 122.0f, 90.0, 0},
        {AnalysisOutcome::Unreadable, std::nullopt, 90.0, 0},
        {AnalysisOutcome::Stopped, 123.0f, 90.0, 0},
    };
    QList<QPair<QString, AnalysisOutcome>> reports;
    QList<int> ids;
    int n = 0;
    for (const auto& c : cases) {
        const QString track = path(QStringLiteral("music/t%1.wav").arg(n));
        ids << seed(SeedTrack{track, QByteArray("{pid-") + QByteArray::number(n) + '}', 90.0});
        if (c.fileBpm)
            ASSERT_TRUE(writeTrackData(track, *c.fileBpm));
        reports << qMakePair(track, c.outcome);
        ++n;
    }
    // A report for a path the library does not know carries no track.
    reports << qMakePair(path(QStringLiteral("music/unknown.wav")), AnalysisOutcome::Complete);
    reopen();
    library_->populateAnalysisQueue();
    library_->analyze();
    QSignalSpy ready(library_.get(), &Library::analysisReady);
    // Tempi and marks are committed off the GUI thread: its library writes fail meanwhile.
    forbidGuiThreadLibraryWrites(true);
    report(reports);
    forbidGuiThreadLibraryWrites(false);
    ASSERT_EQ(ready.size(), reports.size());
    EXPECT_EQ(ready.last().at(0).value<LibraryTrack*>(), nullptr);
    for (int i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(storedTempo(ids[i]), cases[i].expected);
        EXPECT_EQ(analysed(ids[i]), cases[i].analysedMark);
        // The record comes with the reports that store a tempo; the others make none.
        const LibraryTrack* track = ready[i].at(0).value<LibraryTrack*>();
        EXPECT_EQ(track != nullptr, i < 2);
        if (track != nullptr)
            EXPECT_EQ(track->id(), ids[i]);
    }
    EXPECT_EQ(library_->trackModel()->recordCount(), 2);
    // The complete analysis marks the record analysed: with a tempo it shows the number.
    EXPECT_TRUE(ready[0].at(0).value<LibraryTrack*>()->isAnalysed());
}

TEST_F(LibraryAnalysisTest, AnalyzeAddsUnknownPathsFirstAndHandsNoPathTwiceInARun)
{
    const QString kept = path(QStringLiteral("music/kept.wav"));
    const QString removed = path(QStringLiteral("music/removed.wav"));
    ASSERT_TRUE(writeWav(kept, 1));
    ASSERT_TRUE(writeWav(removed, 2));
    seed(SeedTrack{kept, "{kept}"});
    const int removedId = seed(SeedTrack{removed, "{removed}"});
    reopen();

    library_->analyze();
    ASSERT_EQ(log_.handed.size(), 1);
    EXPECT_TRUE(log_.handed[0].isEmpty()) << "an empty queue hands an empty list";

    // The paths are read off the GUI thread (its bulk reads are forbidden here) and come as the queue later.
    forbidGuiThreadLibraryWrites(true);
    library_->populateAnalysisQueue();
    EXPECT_TRUE(library_->analysisQueue().isEmpty());
    ASSERT_TRUE(eventuallyWithEvents([&] {
        return library_->analysisQueue() == QStringList{kept, removed};
    })) << library_->analysisQueue().join(QLatin1Char(' ')).toStdString();
    forbidGuiThreadLibraryWrites(false);
    // A queued path that left the library meanwhile is added again before the list is handed.
    library_->removeTrack(removedId);
    ASSERT_TRUE(eventuallyWithEvents([&] { return !library_->trackExists(removed); }));
    // The queue is looked up and its unknown paths added off the GUI thread: the library's thread check fails a
    // look-up or write there meanwhile.
    forbidGuiThreadLibraryWrites(true);
    library_->analyze();
    ASSERT_TRUE(eventuallyWithEvents([&] { return log_.handed.size() == 2; }));
    forbidGuiThreadLibraryWrites(false);
    EXPECT_EQ(log_.handed[1], (QStringList{kept, removed}));
    EXPECT_TRUE(library_->trackExists(removed));

    library_->analyze();
    ASSERT_TRUE(eventuallyWithEvents([&] { return log_.handed.size() == 3; }));
    EXPECT_TRUE(log_.handed[2].isEmpty()) << "a second analyze() during the run hands nothing twice";

    // After the run the queue is empty (analyzerFinished stops the analyser) and a new run hands the paths again.
    report({});
    EXPECT_TRUE(library_->analysisQueue().isEmpty());
    EXPECT_TRUE(eventuallyWithEvents([&] { return log_.cancels.load() >= 1; }));
    library_->populateAnalysisQueue();
    library_->analyze();
    ASSERT_TRUE(eventuallyWithEvents([&] { return log_.handed.size() == 4; }));
    EXPECT_EQ(log_.handed[3].size(), 2);

    // A stop while the paths are read drops them.
    library_->stopAnalyzer();
    library_->populateAnalysisQueue();
    library_->analyze();
    library_->stopAnalyzer();
    flushEvents();
    library_->populateAnalysisQueue(); // read after the other, so its answer comes after the dropped one
    ASSERT_TRUE(eventuallyWithEvents([&] { return library_->analysisQueue().size() == 2; }));
    EXPECT_EQ(log_.handed.size(), 4) << "the analyze() waiting for the dropped paths was dropped with them";
}

TEST_F(LibraryAnalysisTest, DequeueClaimsEachTrackOnce)
{
    const int first = seed(SeedTrack{path(QStringLiteral("music/1.wav")), "{1}"});
    const int second = seed(SeedTrack{path(QStringLiteral("music/2.wav")), "{2}"});
    reopen();
    QSignalSpy finished(library_.get(), &Library::analyzerFinished);

    LibraryTrack* a = library_->dequeueForAnalysis();
    LibraryTrack* b = library_->dequeueForAnalysis();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->id(), first);
    EXPECT_EQ(b->id(), second);
    EXPECT_TRUE(finished.isEmpty());
    for (int call = 1; call <= 3; ++call) {
        EXPECT_EQ(library_->dequeueForAnalysis(), nullptr);
        EXPECT_EQ(finished.size(), call) << "analyzerFinished on every call once all are claimed";
    }
}

// The engine's analyser on generated tracks: each finished track's tempo ends in the library.
TEST_F(LibraryAnalysisTest, RealAnalyserStoresTheTempi)
{
    const double bpms[] = {100.0, 120.0, 140.0};
    QList<int> ids;
    for (double bpm : bpms) {
        const QString track = path(QStringLiteral("music/clicks%1.wav").arg(bpm));
        QDir().mkpath(QFileInfo(track).absolutePath());
        ASSERT_TRUE(kestro::test::writeClicks(track.toStdString(), 20.0, bpm));
        ids << seed(SeedTrack{track, QByteArray("{clicks") + QByteArray::number(bpm) + '}'});
    }
    reopen();
    library_->setAnalyzer(std::make_unique<engine::Analyzer>());
    QSignalSpy ready(library_.get(), &Library::analysisReady);
    QSignalSpy finished(library_.get(), &Library::analyzerFinished);
    library_->populateAnalysisQueue();
    library_->analyze();
    ASSERT_TRUE(eventuallyWithEvents([&] { return !finished.isEmpty(); }, std::chrono::seconds(120)));
    EXPECT_EQ(ready.size(), 3);
    for (int i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(bpms[i]);
        EXPECT_NEAR(storedTempo(ids[i]), bpms[i], 2.0);
        EXPECT_EQ(analysed(ids[i]), 1);
    }
    EXPECT_TRUE(library_->analysisQueue().isEmpty()) << "the finished run empties the queue";
}

} // namespace
