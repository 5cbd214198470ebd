// Prints the cost of the library's track model over a large library: opening it with its first page shown, the
// page reads while a view walks every row, lookups by path, id and persistent id, and the memory after the walk.
//
//   library_model [TRACKS]     (default 100,000)
//
// The rows are generated in one transaction in a temporary database (texts of typical lengths); the database file is
// in the page cache, so the figures are those of SQLite and the model, not of a cold disk.

#include "LibraryBenchDatabase.h"
#include "LibraryBenchTracks.h"
#include "library/LibraryDatabase.h"
#include "library/LibraryTrack.h"
#include "library/LibraryTrackModel.h"
#include "library/PersistentIdProgressive.h"

#include "BenchFolder.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

double milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Figures
{
    double mean = 0;
    double p99 = 0;
    double max = 0;
};

Figures summarise(std::vector<double> samples)
{
    Figures f;
    if (samples.empty())
        return f;
    std::sort(samples.begin(), samples.end());
    double sum = 0;
    for (double s : samples)
        sum += s;
    f.mean = sum / static_cast<double>(samples.size());
    f.p99 = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
    f.max = samples.back();
    return f;
}

// The verdict is the mean's: on a loaded machine the maximum measures the scheduler more than the code.
void print(const char* what, const Figures& f, double target)
{
    std::printf("%-26s mean %7.3f ms  p99 %7.3f ms  max %7.3f ms  (target %.0f ms, mean: %s; p99: %s)\n", what, f.mean,
                f.p99, f.max, target, f.mean <= target ? "met" : "MISSED", f.p99 <= target ? "met" : "MISSED");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int tracks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    kestro::bench::BenchFolder folder("kestro-library-model-bench");
    if (folder.path().empty() || !openLibraryDatabaseIn(QString::fromStdString(folder.path())))
        return 1;
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    qSetMessagePattern(QString());
    const auto generateStart = Clock::now();
    if (!kestro::bench::generateLibraryTracks(tracks))
        return 1;
    std::printf("library_model: %d tracks generated in %.0f ms\n", tracks, milliseconds(Clock::now() - generateStart));
    QFile load(QStringLiteral("/proc/loadavg"));
    if (load.open(QIODevice::ReadOnly))
        std::printf("machine load (1, 5, 15 min): %s\n", load.readAll().split(' ').mid(0, 3).join(' ').constData());

    const double rssBefore = kestro::bench::residentMegabytes();
    PersistentIdProgressive maker;
    const auto openStart = Clock::now();
    auto* model = new LibraryTrackModel(&maker);
    const QString first = model->data(model->index(0, LibraryTrackModel::ColumnTitle)).toString();
    const double open = milliseconds(Clock::now() - openStart);
    std::printf("%-26s %7.1f ms  (target 300 ms: %s)  rows %d, first \"%s\"\n", "open + first page", open,
                open <= 300 ? "met" : "MISSED", model->rowCount(), qUtf8Printable(first));

    // A view's walk: every cell of the text columns; the first cell of each page reads the page.
    std::vector<double> pages;
    const auto walkStart = Clock::now();
    for (int row = 0; row < model->rowCount(); ++row) {
        const auto start = Clock::now();
        for (int column : {LibraryTrackModel::ColumnTitle, LibraryTrackModel::ColumnArtist,
                           LibraryTrackModel::ColumnBpm, LibraryTrackModel::ColumnRating})
            (void)model->data(model->index(row, column));
        if (row % 256 == 0)
            pages.push_back(milliseconds(Clock::now() - start));
    }
    const double walk = milliseconds(Clock::now() - walkStart);
    print("page read (256 rows)", summarise(pages), 5);
    std::printf("%-26s %7.0f ms for %d rows, %d statements\n", "whole walk", walk, model->rowCount(),
                model->rowCache().reads());
    const double rssAfter = kestro::bench::residentMegabytes();
    std::printf("%-26s %7.1f MB resident, %.1f MB for the model (target 50 MB: %s), %d rows cached\n", "after the walk",
                rssAfter, rssAfter - rssBefore, rssAfter - rssBefore <= 50 ? "met" : "MISSED",
                model->rowCache().size());

    std::mt19937 random(7);
    std::uniform_int_distribution<int> pick(0, tracks - 1);
    std::vector<double> byPath, byId, byPersistentId;
    for (int i = 0; i < 1000; ++i) {
        const int n = pick(random);
        auto start = Clock::now();
        LibraryTrack* a = model->trackByPath(kestro::bench::libraryTrackPath(n));
        byPath.push_back(milliseconds(Clock::now() - start));
        start = Clock::now();
        LibraryTrack* b = model->trackById(pick(random) + 1);
        byId.push_back(milliseconds(Clock::now() - start));
        start = Clock::now();
        LibraryTrack* c = model->trackByPersistentId(kestro::bench::libraryTrackId(pick(random)));
        byPersistentId.push_back(milliseconds(Clock::now() - start));
        if (a == nullptr || b == nullptr || c == nullptr) {
            std::printf("lookup failed\n");
            return 1;
        }
    }
    print("lookup by path", summarise(byPath), 1);
    print("lookup by id", summarise(byId), 1);
    print("lookup by persistent id", summarise(byPersistentId), 1);
    delete model;
    closeLibraryDatabase();
    return 0;
}
