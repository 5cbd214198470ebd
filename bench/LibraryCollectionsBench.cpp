// Prints the cost of the library's collection operations on a large collection: a collection of 10,000 clip rows
// (every tenth track, each row with a small automation blob) in a library of 100,000 tracks; reading its clip rows,
// its tracks, exporting and importing it as a text file, and clearing it.
//
//   library_collections [TRACKS] [ROWS]     (defaults 100,000 and 10,000)
//
// The rows are generated in one transaction in a temporary database in the page cache.

#include "LibraryBenchTracks.h"
#include "library/CollectionTrack.h"
#include "library/Library.h"
#include "library/LibraryDatabase.h"
#include "library/TrackCollection.h"

#include "BenchFolder.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace
{

using Clock = std::chrono::steady_clock;

bool generateTracks(int tracks)
{
    QSqlDatabase db = QSqlDatabase::database();
    db.transaction();
    QSqlQuery query;
    query.prepare(QStringLiteral("INSERT INTO library_tracks(persistent_id, url, creation_time, title) "
                                 "values(:pid, :url, 1700000000, :title)"));
    for (int i = 0; i < tracks; ++i) {
        query.bindValue(QStringLiteral(":pid"), persistentIdValue(kestro::bench::libraryTrackId(i)));
        query.bindValue(QStringLiteral(":url"), kestro::bench::libraryTrackPath(i));
        query.bindValue(QStringLiteral(":title"), QStringLiteral("Track title number %1").arg(i));
        if (!query.exec())
            return false;
    }
    return db.commit();
}

bool generateRows(int collectionId, int rows, int tracks)
{
    FxParameterData automation;
    automation[QStringLiteral("Eq")][QStringLiteral("GainLow")] = {CurvePoint{0.5f, 0, 0, 0, 0, 0, 0, 0},
                                                                   CurvePoint{0.8f, 44100, 0, 0, 0, 0, 0, 0}};
    const QByteArray blob = CollectionTrack::serializeFxParameterData(automation);
    QSqlDatabase db = QSqlDatabase::database();
    db.transaction();
    QSqlQuery query;
    query.prepare(QStringLiteral("INSERT INTO collections_tracks (collection_id, track_id, timeline_position, "
                                 "clip_duration, stretch, fx_parameter_data) VALUES (:c, :t, :p, 441000, 1.0, :fx)"));
    for (int i = 0; i < rows; ++i) {
        query.bindValue(QStringLiteral(":c"), collectionId);
        query.bindValue(QStringLiteral(":t"), persistentIdValue(kestro::bench::libraryTrackId((i * 10) % tracks)));
        query.bindValue(QStringLiteral(":p"), static_cast<qint64>(i) * 441000);
        query.bindValue(QStringLiteral(":fx"), blob);
        if (!query.exec())
            return false;
    }
    return db.commit();
}

constexpr double kTargetMs = 200;

// Runs `work` five times (after `prepare` each time) and prints the mean and the maximum.
void measure(const char* what, const std::function<qsizetype()>& work, const std::function<void()>& prepare = {})
{
    double sum = 0;
    double worst = 0;
    qsizetype count = 0;
    constexpr int kRuns = 5;
    for (int run = 0; run < kRuns; ++run) {
        if (prepare)
            prepare();
        const auto start = Clock::now();
        count = work();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        sum += ms;
        worst = std::max(worst, ms);
    }
    const double mean = sum / kRuns;
    std::printf("%-22s mean %8.1f ms  max %8.1f ms  (%lld rows; target %.0f ms: %s)\n", what, mean, worst,
                static_cast<long long>(count), kTargetMs, mean <= kTargetMs ? "met" : "MISSED");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int tracks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    const int rows = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10000;
    kestro::bench::BenchFolder folder("kestro-library-collections-bench");
    const QString base = QString::fromStdString(folder.path());
    if (base.isEmpty() || !openLibraryDatabaseIn(base))
        return 1;
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, base + QStringLiteral("/settings"));
    if (!generateTracks(tracks))
        return 1;
    QFile load(QStringLiteral("/proc/loadavg"));
    if (load.open(QIODevice::ReadOnly))
        std::printf("machine load (1, 5, 15 min): %s\n", load.readAll().split(' ').mid(0, 3).join(' ').constData());

    {
        Library library({}, base + QStringLiteral("/ids.dat"));
        library.init();
        const int set = library.collection(library.addCollection(QStringLiteral("Big")))->id();
        if (!generateRows(set, rows, tracks))
            return 1;
        std::printf("library_collections: %d tracks, a collection of %d rows\n", tracks, rows);

        measure("collectionTracks", [&] {
            const QList<CollectionTrack*> clips = library.collectionTracks(set);
            const qsizetype n = clips.size();
            qDeleteAll(clips);
            return n;
        });
        measure("tracks(int)", [&] { return library.tracks(set).size(); });
        const QString file = base + QStringLiteral("/Big.txt");
        measure("exportCollection", [&] { return library.exportCollection(set, file) ? qsizetype(rows) : 0; });
        measure(
            "importCollection",
            [&] {
                library.importCollection(file);
                return qsizetype(rows);
            },
            [&] {
                // Each run imports into a new collection; the earlier imports go first.
                while (library.collectionCount() > 1)
                    library.removeCollection(library.collectionModel()->index(1, 0));
            });
        std::printf("%-22s %lld rows read back\n", "imported collection",
                    static_cast<long long>(library.tracks(library.collectionModel()->root()->child(1)).size()));
        measure(
            "clearCollection",
            [&] {
                library.clearCollection(set);
                return qsizetype(rows);
            },
            [&] { generateRows(set, rows, tracks); });
    }
    closeLibraryDatabase();
    return 0;
}
