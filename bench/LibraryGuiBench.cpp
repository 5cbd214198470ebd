// Prints how long the GUI thread is kept from its events while the library works at 100,000 tracks: a generated
// library with the browser's track table over it (a reader of its first rows after every change, as a view would)
// and a 1 ms timer on the GUI thread whose gaps are recorded, then in turn:
//
//   - a first scan of a generated folder of FILES audio files (WAV, each with content of its own);
//   - "Analyze" over every track (the queueing only: the analyser records what it is handed);
//   - a drop of 500 files on a collection;
//   - deleting 500 neighbouring tracks of the table from the library (marked, then purged);
//   - sorting by each column: each sort's call, the time until its rows show, the longest GUI gap meanwhile;
//   - typing a search into a table made a moment before (its first keystroke after opening): each keystroke's call
//     and the time until its rows show.
//
// For each step: the longest gap between two timer ticks and the 99th percentile of the gaps (goal: at most 50 ms
// and 16 ms), and the step's time.
//
//   library_gui [TRACKS] [FILES]     (defaults 100,000 and 10,000)
//
// The files and the database are in the page cache: the figures are those of the program, not of a cold disk.

#include "engine/analyzer/AnalyzerIf.h"
#include "engine/analyzer/AnalyzerNotificationIf.h"
#include "library/BrowserTreeItemModel.h"
#include "library/CollectionModel.h"
#include "library/Library.h"
#include "library/LibraryAgent.h"
#include "library/LibraryDatabase.h"
#include "library/LibraryTrackModel.h"
#include "library/TrackCollection.h"
#include "library/TrackColumns.h"
#include "library/TrackTableModel.h"

#include "../tests/library/TagFixtures.h"
#include "BenchFolder.h"
#include "Figures.h"
#include "FirstRowsReader.h"
#include "GuiWait.h"
#include "LibraryBenchDatabase.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QSqlQuery>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace
{

using kestro::bench::FirstRowsReader;
using kestro::bench::millisecondsSince;
using kestro::bench::SteadyClock;

// The gaps between the ticks of a 1 ms timer on the GUI thread.
class GapProbe
{
  public:
    GapProbe()
    {
        timer_.setInterval(1);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            gaps_.push_back(static_cast<double>(since_.nsecsElapsed()) / 1e6);
            since_.restart();
        });
    }
    void start()
    {
        gaps_.clear();
        since_.start();
        timer_.start();
    }
    std::vector<double> stop()
    {
        timer_.stop();
        // The gap still open counts as well.
        gaps_.push_back(static_cast<double>(since_.nsecsElapsed()) / 1e6);
        return gaps_;
    }

  private:
    QTimer timer_;
    QElapsedTimer since_;
    std::vector<double> gaps_;
};

struct Step
{
    const char* name;
    double milliseconds = 0;
    double longestGap = 0;
    double p99Gap = 0;
};

std::vector<Step> steps;

// Runs `start`, then delivers events until `done` holds (at most a minute), with the probe on; records the step.
bool measure(const char* name, const std::function<void()>& start, const std::function<bool()>& done)
{
    GapProbe probe;
    probe.start();
    const auto begin = SteadyClock::now();
    start();
    // The condition is looked at every 20 ms: its own cost stays out of the gaps.
    auto looked = SteadyClock::now();
    bool ended = false;
    while (!ended && millisecondsSince(begin) < 600000) {
        QCoreApplication::processEvents();
        if (millisecondsSince(looked) >= 20) {
            looked = SteadyClock::now();
            ended = done();
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const double took = millisecondsSince(begin);
    // A few more turns: what the step left queued runs inside the step.
    const auto settle = SteadyClock::now();
    kestro::bench::waitFor([&] { return millisecondsSince(settle) > 100; });
    const std::vector<double> gaps = probe.stop();
    const kestro::bench::Figures f = kestro::bench::figuresOf(gaps);
    steps.push_back({name, took, f.max, f.p99});
    std::printf("%-30s %8.0f ms   longest GUI gap %6.1f ms   p99 %5.1f ms%s\n", name, took, f.max, f.p99,
                ended ? "" : "   (DID NOT END)");
    std::fflush(stdout);
    return ended;
}

// Records what it is handed; reports nothing.
class QueueingAnalyzer : public engine::AnalyzerIf
{
  public:
    void analyze(engine::AnalyzerNotificationIf*, const std::vector<String>& paths) override
    {
        handed.fetch_add(static_cast<int>(paths.size()));
        ++calls;
    }
    void cancel() override {}
    std::atomic<int> handed{0};
    std::atomic<int> calls{0};
};


bool makeFiles(const QString& root, int count)
{
    const QString base = root + QStringLiteral("/base.wav");
    if (!kestro::test::writeUntaggedAudio(base.toStdString(), kestro::test::TaggedFormat::Wav))
        return false;
    for (int i = 0; i < count; ++i) {
        const QString folder = root + QStringLiteral("/music/Artist %1/Album %2").arg(i / 400).arg(i / 20);
        QDir().mkpath(folder);
        const QString file = folder + QStringLiteral("/%1 - Title %2.wav").arg(i % 20 + 1).arg(i);
        if (!QFile::copy(base, file))
            return false;
        // Inside the samples: the file's first bytes differ from every other file's.
        QFile wav(file);
        if (!wav.open(QIODevice::ReadWrite) || !wav.seek(100))
            return false;
        wav.write(QByteArray::number(i).rightJustified(8, '0'));
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const int tracks = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 100000;
    const int files = argc > 2 ? std::max(100, std::atoi(argv[2])) : 10000;
    kestro::bench::BenchFolder folder("kestro-library-gui-bench");
    if (folder.path().empty())
        return 1;
    const QString root = QString::fromStdString(folder.path());
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toUtf8()); // the settings stay in the folder
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("kestro-library-gui-bench"));
    if (!openLibraryDatabaseIn(root) || !kestro::bench::generateLibraryTracks(tracks)) {
        std::fprintf(stderr, "cannot make the %d-track library\n", tracks);
        return 1;
    }
    std::printf("library_gui: %d tracks; making %d files...\n", tracks, files);
    std::fflush(stdout);
    // The generated tracks' files exist (empty, under the bench folder), so that the scan does not take them for
    // gone.
    {
        QSqlQuery move;
        move.prepare(QStringLiteral("UPDATE library_tracks SET url = :root || url"));
        move.bindValue(QStringLiteral(":root"), root + QStringLiteral("/library"));
        if (!move.exec()) {
            std::fprintf(stderr, "cannot move the generated tracks\n");
            return 1;
        }
        for (int i = 0; i < tracks; ++i) {
            const QString file = root + QStringLiteral("/library") + kestro::bench::libraryTrackPath(i);
            if (i % 10 == 0)
                QDir().mkpath(QFileInfo(file).path());
            QFile touch(file);
            if (!touch.open(QIODevice::WriteOnly)) {
                std::fprintf(stderr, "cannot make %s\n", qPrintable(file));
                return 1;
            }
        }
    }
    if (!makeFiles(root, files)) {
        std::fprintf(stderr, "cannot make the files\n");
        return 1;
    }
    QFile load(QStringLiteral("/proc/loadavg"));
    if (load.open(QIODevice::ReadOnly))
        std::printf("machine load (1, 5, 15 min): %s\n", load.readAll().split(' ').mid(0, 3).join(' ').constData());

    int exitCode = 0;
    {
        Library library(TagReader{}, root + QStringLiteral("/ids.dat"));
        library.init();
        auto* analyzer = new QueueingAnalyzer;
        library.setAnalyzer(std::unique_ptr<engine::AnalyzerIf>(analyzer));
        auto table = std::make_unique<TrackTableModel>(library.trackModel(), nullptr, nullptr, nullptr);
        FirstRowsReader reader(table.get());
        QCoreApplication::processEvents();

        // The first scan.
        library.setLocation(root + QStringLiteral("/music"));
        bool scanned = false;
        QObject::connect(&library, &Library::scanFinished, [&] { scanned = true; });
        QObject::connect(&library, &Library::scanFailed, [&] { scanned = true; });
        measure("first scan", [&] { library.scan(); }, [&] { return scanned; });
        const int expected = tracks + files;
        if (library.trackCount() != expected) {
            std::printf("  the library holds %d tracks, not %d\n", library.trackCount(), expected);
            exitCode = 1;
        }
        kestro::bench::waitFor([&] { return table->rowCount() == library.trackCount(); });

        // "Analyze" over every track: the queueing.
        measure(
            "analyze (queueing)",
            [&] {
                library.populateAnalysisQueue();
                library.analyze();
            },
            [&] { return analyzer->handed.load() >= expected; });
        library.stopAnalyzer();

        // A drop of 500 files on a collection: the scanned files (in the library) and files not in it.
        const QModelIndex added = library.addCollection(QStringLiteral("Dropped"));
        const int collectionId = library.collection(added)->id();
        QList<QUrl> urls;
        for (int i = 0; i < 500; ++i) {
            urls << QUrl::fromLocalFile(root + QStringLiteral("/music/Artist %1/Album %2/%3 - Title %4.wav")
                                                   .arg(i / 400)
                                                   .arg(i / 20)
                                                   .arg(i % 20 + 1)
                                                   .arg(i));
        }
        measure(
            "drop 500 on a collection",
            [&] {
                QMimeData mime;
                mime.setUrls(urls);
                library.collectionModel()->dropMimeData(&mime, Qt::CopyAction, -1, -1, added);
            },
            [&] {
                QSqlQuery count;
                count.prepare(QStringLiteral("SELECT count(*) FROM collections_tracks WHERE collection_id = :id"));
                count.bindValue(QStringLiteral(":id"), collectionId);
                return count.exec() && count.next() && count.value(0).toInt() >= 500;
            });

        // Deleting 500 tracks from the library: marked in the table, then purged.
        BrowserTreeItemModel* tree = library.browserTreeItemModel();
        QModelIndexList marked;
        // A selection as a shift-click makes it: 500 neighbouring rows, from the middle of the table.
        for (int row = table->rowCount() / 2; row < table->rowCount() / 2 + 500 && row < table->rowCount(); ++row)
            marked << table->index(row, 0);
        const int before = library.trackCount();
        measure(
            "delete 500 tracks",
            [&] {
                library.markTracksForDeletion(tree->itemOf(tree->index(0, 0)), marked);
                library.purgeTrackDeletionList();
            },
            [&] { return library.trackCount() <= before - 500 && table->rowCount() == library.trackCount(); });

        // Sorting by each column: each sort's call, the time until its rows show, and the longest GUI-thread gap
        // meanwhile (the GUI thread's own work for it).
        std::vector<double> sortCalls;
        std::vector<double> sortsShown;
        std::vector<double> sortGaps;
        auto untilShown = [&](const SteadyClock::time_point& begin) {
            while (table->isRefreshPending() && millisecondsSince(begin) < 60000) {
                QCoreApplication::processEvents();
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            return millisecondsSince(begin);
        };
        measure(
            "sort by each column",
            [&] {
                for (int column = 0; column < kTrackColumnCount; ++column) {
                    GapProbe probe;
                    probe.start();
                    const auto begin = SteadyClock::now();
                    table->sort(column, Qt::AscendingOrder);
                    (void)table->rowCount();
                    sortCalls.push_back(millisecondsSince(begin));
                    sortsShown.push_back(untilShown(begin));
                    QCoreApplication::processEvents();
                    sortGaps.push_back(kestro::bench::figuresOf(probe.stop()).max);
                }
            },
            [] { return true; });
        auto printList = [](const char* what, const std::vector<double>& values) {
            std::printf("  %s:", what);
            for (double value : values)
                std::printf(" %.0f", value);
            const kestro::bench::Figures f = kestro::bench::figuresOf(values);
            std::printf(" ms (median %.1f, longest %.1f)\n", f.median, f.max);
        };
        printList("sort calls", sortCalls);
        printList("sorts until shown", sortsShown);
        printList("sorts' longest GUI gap", sortGaps);
        std::printf("  sorts: longest GUI-thread gap %.1f ms (goal at most 150 ms)\n",
                    kestro::bench::figuresOf(sortGaps).max);

        // Typing a search right after the table was made: each keystroke's call and the time until its rows show.
        table.reset();
        std::vector<double> keystrokes;
        std::vector<double> keystrokesShown;
        double opening = 0;
        const QStringList fields = {"artist", "title", "album", "comment", "genre", "bpm", "key"};
        measure(
            "open, then type a search",
            [&] {
                const auto opened = SteadyClock::now();
                table = std::make_unique<TrackTableModel>(library.trackModel(), nullptr, nullptr, nullptr);
                opening = millisecondsSince(opened);
                for (const QString& text : {QStringLiteral("t"), QStringLiteral("tr"), QStringLiteral("tra"),
                                            QStringLiteral("trac"), QStringLiteral("track")}) {
                    const auto begin = SteadyClock::now();
                    table->setSearch(text, fields);
                    (void)table->rowCount();
                    keystrokes.push_back(millisecondsSince(begin));
                    keystrokesShown.push_back(untilShown(begin));
                    QCoreApplication::processEvents();
                }
            },
            [] { return true; });
        std::printf("  opening the table: %.1f ms\n  keystrokes:", opening);
        for (double k : keystrokes)
            std::printf(" %.1f", k);
        std::printf(" ms (the first is the first after opening)\n  keystrokes until shown:");
        for (double k : keystrokesShown)
            std::printf(" %.1f", k);
        std::printf(" ms (the first waits for the search text, read on a worker)\n");
    }
    std::printf("\nsummary (goal: longest gap <= 50 ms, p99 <= 16 ms, sorts <= 150 ms)\n");
    double longest = 0;
    double p99 = 0;
    for (const Step& step : steps) {
        longest = std::max(longest, step.longestGap);
        p99 = std::max(p99, step.p99Gap);
    }
    std::printf("worst longest gap %.1f ms, worst p99 %.1f ms\n", longest, p99);
    closeLibraryDatabase();
    return exitCode;
}
