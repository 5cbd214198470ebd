// Prints the cost of the track table's search, filters and sort over a large library: a seven-letter word typed and
// deleted letter by letter (sorted by artist, then again under a 5,000-track collection filter), the time of each
// keystroke until the new row count is known, a filter change and sort changes, and how many pages of track data the
// library model read for a view showing the first 40 rows after each step.
//
//   library_search [TRACKS]     (default 100,000)
//
// The rows are generated in one transaction in a temporary database (titles and artists from a vocabulary, so that a
// typed word narrows the rows as it would in a real library); the database file is in the page cache. One title in
// seven ends in "Café" written composed, one in thirteen in "Café" written decomposed (e and a combining accent), and
// "café" is typed too: the search folds accents and normalisation forms on both sides.

#include "LibraryBenchTracks.h"
#include "library/LibraryDatabase.h"
#include "library/LibraryTrackModel.h"
#include "library/PersistentIdProgressive.h"
#include "library/TrackColumns.h"
#include "library/TrackTableModel.h"

#include "BenchFolder.h"
#include "Figures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

// Keeps fractions of a millisecond, so that a step shorter than 1 ms does not come out as zero.
double milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

const char* const kWords[] = {
    "sunrise", "midnight", "velvet", "echo",   "river",  "neon",    "shadow", "gravity", "pulse",  "horizon",
    "ember",   "crystal",  "drift",  "signal", "orbit",  "harbor",  "motion", "silver",  "thunder", "static",
    "lotus",   "phantom",  "summer", "cascade", "glow",  "anthem",  "fever",  "mirage",  "rhythm", "voltage",
};
// Taken from the array itself, so a word added to the list is picked up by word() without another
// edit.
constexpr int kWordCount = int(sizeof(kWords) / sizeof(kWords[0]));

// Wraps n around the list, so 30 gives "sunrise" again. n must not be negative, since the
// remainder would then index before the array; generate() passes hashes shifted right by at least
// 3 bits, which stay below 2^29 and so fit an int.
QString word(int n)
{
    return QString::fromLatin1(kWords[n % kWordCount]);
}

// Fills the default database connection, which must already be open with its tables in place.
// Returns false at the first insert that fails, before the commit, and main() then gives up.
bool generate(int tracks, int collectionTracks)
{
    QSqlDatabase db = QSqlDatabase::database();
    db.transaction();
    QSqlQuery query;
    // Prepared once and executed for each track. The loop binds every placeholder again on each
    // pass, so no value of the previous row carries over.
    query.prepare(QStringLiteral(
        "INSERT INTO library_tracks(persistent_id, url, creation_time, artist, title, album, year, comment, track, "
        "genre, length, tempo, key, rating, play_count, analysed) values(:pid, :url, 1700000000, :artist, :title, "
        ":album, :year, :comment, :track, :genre, :length, :tempo, :key, :rating, :plays, :analysed)"));
    for (int i = 0; i < tracks; ++i) {
        // Scatters the track number over 32 bits; the unsigned product wraps by definition. The
        // factor is odd, so different tracks get different values, and nothing is random: each run
        // with the same count builds the same rows. The columns below take different bits or
        // remainders of h.
        const unsigned h = unsigned(i) * 2654435761u;
        query.bindValue(QStringLiteral(":pid"), persistentIdValue(kestro::bench::libraryTrackId(i)));
        query.bindValue(QStringLiteral(":url"), kestro::bench::libraryTrackPath(i));
        // The second word changes only every 100 tracks, while the first follows the hash. For
        // track 1, h >> 7 is 20737779, which leaves 9 on division by 30, so the artist is "horizon
        // sunrise".
        query.bindValue(QStringLiteral(":artist"), QStringLiteral("%1 %2").arg(word(h >> 7), word(i / 100)));
        // For track 1 the shifted hashes leave 0 and 21, which gives "sunrise phantom (Mix 1)",
        // one of the rows the typed word has to find.
        QString title = QStringLiteral("%1 %2 (Mix %3)").arg(word(h >> 3), word(h >> 11)).arg(i % 7);
        // The composed form wins where both conditions hold: track 31 leaves 3 by 7 and 5 by 13
        // and gets only the composed ending. The decomposed one therefore falls on 6 of every 91
        // tracks.
        if (i % 7 == 3)
            title += QStringLiteral(" Caf\u00e9");
        else if (i % 13 == 5)
            title += QStringLiteral(" Cafe\u0301");
        query.bindValue(QStringLiteral(":title"), title);
        query.bindValue(QStringLiteral(":album"), QStringLiteral("Album %1").arg(i / 10));
        query.bindValue(QStringLiteral(":year"), 1990 + int(h % 35));
        // The factor of h is odd, so its lowest bit equals that of i: odd tracks have a comment,
        // and even ones bind a null string, which Qt stores as NULL.
        query.bindValue(QStringLiteral(":comment"), (h & 1) ? QStringLiteral("ripped from vinyl") : QString());
        query.bindValue(QStringLiteral(":track"), i % 10 + 1);
        query.bindValue(QStringLiteral(":genre"), (h & 2) ? QStringLiteral("House") : QStringLiteral("Techno"));
        query.bindValue(QStringLiteral(":length"), 180 + int(h % 420));
        // Runs from 100.0 to 169.9 in steps of a tenth.
        query.bindValue(QStringLiteral(":tempo"), 100.0 + (h % 700) / 10.0);
        query.bindValue(QStringLiteral(":key"), QStringLiteral("%1A").arg(h % 12 + 1));
        // Ratings run from 0 to 5, so the minimum of 3 that main() filters by has rows on both
        // sides of it.
        query.bindValue(QStringLiteral(":rating"), int(h % 6));
        query.bindValue(QStringLiteral(":plays"), int(h % 4));
        query.bindValue(QStringLiteral(":analysed"), int((h >> 5) & 1));
        if (!query.exec())
            return false;
    }
    QSqlQuery rows;
    rows.prepare(QStringLiteral("INSERT INTO collections_tracks (collection_id, track_id) VALUES (1, :pid)"));
    for (int i = 0; i < collectionTracks; ++i) {
        // Takes tracks at an even step rather than the first ones. With 100,000 tracks and 5,000
        // collection rows the step is 20, so the collection holds tracks 0, 20, 40 and so on up to
        // 99,980.
        rows.bindValue(QStringLiteral(":pid"), persistentIdValue(kestro::bench::libraryTrackId(i * (tracks / collectionTracks))));
        if (!rows.exec())
            return false;
    }
    return db.commit();
}

// Delivers events until the table's rows wait for nothing (a sort's statement runs on a worker).
void waitForRows(TrackTableModel& table)
{
    // Sleeps until an event arrives instead of spinning, which leaves the processor to the worker.
    // The condition is tested first, so a table with nothing pending returns at once.
    while (table.isRefreshPending())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// A view showing the first rows: the page reads it causes.
int showFirstRows(TrackTableModel& table, const LibraryTrackModel& library)
{
    // The counter runs on over the model's life, so only the difference belongs to this view.
    const int before = library.rowCache().reads();
    // A search may leave fewer than 40 rows; with none, no cell is asked for.
    for (int row = 0; row < std::min(40, table.rowCount()); ++row) {
        // The values are thrown away: asking for them is what makes the model load the page a row
        // lies on.
        for (int column : {TRACKCOLUMN_TITLE, TRACKCOLUMN_ARTIST, TRACKCOLUMN_BPM, TRACKCOLUMN_RATING})
            (void)table.index(row, column).data();
    }
    return library.rowCache().reads() - before;
}

// The verdict goes by the largest sample, not the median. With a target of 50, a median of 20 and
// a maximum of 60 print "median met, max MISSED"; a median above 50 prints "MISSED".
void printFigures(const char* what, const std::vector<double>& samples, double target)
{
    const kestro::bench::Figures f = kestro::bench::figuresOf(samples);
    std::printf("%-34s median %6.1f ms  p99 %6.1f ms  max %6.1f ms  (target %.0f ms each: %s)\n", what, f.median,
                f.p99, f.max, target, f.max <= target ? "met" : (f.median <= target ? "median met, max MISSED" : "MISSED"));
}

struct Typing
{
    std::vector<double> keystrokes;
    // The worst single step, not a sum over the steps.
    int maxPagesRead = 0;
};

// Types the word letter by letter, then deletes it letter by letter.
Typing typeAndDelete(TrackTableModel& table, const LibraryTrackModel& library, const QString& word,
                     const QStringList& fields)
{
    Typing typing;
    QStringList texts;
    // "sunrise" gives 14 texts: seven growing from "s" to the full word, then seven shrinking from
    // "sunris" to the empty text. The table is therefore left without a search text for the next
    // measurement.
    for (int n = 1; n <= word.size(); ++n)
        texts << word.left(n);
    for (int n = word.size() - 1; n >= 0; --n)
        texts << word.left(n);
    for (const QString& text : texts) {
        const auto start = Clock::now();
        // No events are delivered between this call and the row count, so the sample covers just
        // the work done inside the two calls. The cells are read after the sample is stored and do
        // not count towards the keystroke.
        table.setSearch(text, fields);
        const int rows = table.rowCount();
        typing.keystrokes.push_back(milliseconds(Clock::now() - start));
        const int pages = showFirstRows(table, library);
        typing.maxPagesRead = std::max(typing.maxPagesRead, pages);
        // The star takes the padding width from the argument, 1 for "sunrise" and 8 for the empty
        // text, to line up the columns. It counts characters rather than UTF-8 bytes, so a
        // composed accent takes one column.
        std::printf("  \"%s\"%*s %6d rows  %6.1f ms  %d page read(s)\n", qUtf8Printable(text),
                    int(8 - text.size()), "", rows, typing.keystrokes.back(), pages);
    }
    return typing;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Text that is not a number becomes 0 in atoi and is raised to 1,000 like any smaller count.
    const int tracks = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 100000;
    kestro::bench::BenchFolder folder("kestro-library-search-bench");
    if (folder.path().empty() || !openLibraryDatabaseIn(QString::fromStdString(folder.path())))
        return 1;
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    qSetMessagePattern(QString());
    const auto generateStart = Clock::now();
    if (!generate(tracks, 5000))
        return 1;
    std::printf("library_search: %d tracks (5,000 in a collection) generated in %.0f ms\n", tracks,
                milliseconds(Clock::now() - generateStart));
    // Other load on the machine distorts the times, so it is printed beside them. Only the first
    // three fields of the line are kept, and where the file cannot be opened the line is left out.
    QFile load(QStringLiteral("/proc/loadavg"));
    if (load.open(QIODevice::ReadOnly))
        std::printf("machine load (1, 5, 15 min): %s\n", load.readAll().split(' ').mid(0, 3).join(' ').constData());

    // The library model is given this object's address, so it is declared first and destroyed
    // after the model.
    PersistentIdProgressive maker;
    LibraryTrackModel library(&maker);
    auto start = Clock::now();
    TrackTableModel table(&library, nullptr, nullptr, nullptr);
    std::printf("%-34s %6.1f ms, %d rows\n", "table over the library", milliseconds(Clock::now() - start),
                table.rowCount());
    const QStringList fields = {"artist", "title", "album", "comment", "genre", "bpm", "key"};

    // Collects one sample for each sort and filter change, six in all, for the summary at the end.
    std::vector<double> changes;
    start = Clock::now();
    table.sort(TRACKCOLUMN_ARTIST, Qt::AscendingOrder);
    waitForRows(table);
    changes.push_back(milliseconds(Clock::now() - start));
    std::printf("%-34s %6.1f ms, %d page read(s) to show 40 rows\n", "sort by artist", changes.back(),
                showFirstRows(table, library));

    // The search text is read on a worker while nobody types yet.
    start = Clock::now();
    // Each pass delivers what is pending and returns without waiting, so the longest one shows how
    // long this thread would have been held up while the text was read.
    std::vector<double> turns;
    while (!table.librarySearchReady()) {
        const auto turn = Clock::now();
        QCoreApplication::processEvents();
        turns.push_back(milliseconds(Clock::now() - turn));
    }
    std::printf("%-34s %6.1f ms in %zu idle turns, longest turn %.1f ms\n", "search text read", milliseconds(Clock::now() - start),
                turns.size(), kestro::bench::figuresOf(turns).max);

    std::printf("typing \"sunrise\" over the whole library, sorted by artist:\n");
    Typing whole = typeAndDelete(table, library, QStringLiteral("sunrise"), fields);
    std::printf("typing \"caf\u00e9\" (composed) over the whole library, sorted by artist:\n");
    const Typing accented = typeAndDelete(table, library, QStringLiteral("caf\u00e9"), fields);
    // Joins both words into one set of samples, 14 from "sunrise" and 8 from "café".
    whole.keystrokes.insert(whole.keystrokes.end(), accented.keystrokes.begin(), accented.keystrokes.end());
    whole.maxPagesRead = std::max(whole.maxPagesRead, accented.maxPagesRead);

    start = Clock::now();
    table.resetFilter();
    // The filter is described by several calls with no events delivered in between, and the loop
    // below then waits for the refresh.
    table.setFilterFlags(TRACKFILTER_COLLECTION);
    table.setCollectionId(1);
    while (table.isRefreshPending())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Takes off the fixed 100 ms that pass before the refresh, leaving its own cost: 112 ms
    // elapsed count as 12. The constant has to follow that wait if it changes, here and for the
    // rating filter.
    const double collection = milliseconds(Clock::now() - start) - 100.0;
    changes.push_back(collection);
    std::printf("%-34s %6.1f ms after the 100 ms wait, %d rows, %d page read(s) to show 40 rows\n",
                "collection filter", collection, table.rowCount(), showFirstRows(table, library));

    std::printf("typing \"sunrise\" under the collection filter:\n");
    Typing inCollection = typeAndDelete(table, library, QStringLiteral("sunrise"), fields);

    // The collection filter is still set and the search text is empty again, so these sorts order
    // the collection's rows, not the whole library.
    for (int column : {TRACKCOLUMN_TITLE, TRACKCOLUMN_BPM, TRACKCOLUMN_LENGTH}) {
        start = Clock::now();
        table.sort(column, Qt::DescendingOrder);
        waitForRows(table);
        changes.push_back(milliseconds(Clock::now() - start));
        std::printf("%-34s %6.1f ms\n", qUtf8Printable(QStringLiteral("sort by %1, descending").arg(trackColumnName(column))),
                    changes.back());
    }
    start = Clock::now();
    // Drops the collection filter, so the rating filter runs over the whole library.
    table.resetFilter();
    table.setFilterFlags(TRACKFILTER_RATING);
    table.setMinimumRating(3);
    while (table.isRefreshPending())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    changes.push_back(milliseconds(Clock::now() - start) - 100.0);
    std::printf("%-34s %6.1f ms after the 100 ms wait, %d rows\n", "rating filter", changes.back(), table.rowCount());

    // Adds the 14 steps typed under the collection filter to the 22 over the whole library, so the
    // target is judged on 36 samples.
    std::vector<double> keystrokes = whole.keystrokes;
    keystrokes.insert(keystrokes.end(), inCollection.keystrokes.begin(), inCollection.keystrokes.end());
    printFigures("keystroke until the row count", keystrokes, 50);
    printFigures("filter or sort change", changes, 150);
    const int pages = std::max(whole.maxPagesRead, inCollection.maxPagesRead);
    std::printf("%-34s %d per step for 40 shown rows (target: only the pages of the rows shown, 1: %s)\n",
                "page reads", pages, pages <= 1 ? "met" : "MISSED");
    // The folder object is destroyed only after the return, so the database is closed while its
    // files are still there. A missed target shows in the printed text alone; the exit code
    // reports whether the set-up worked.
    closeLibraryDatabase();
    return 0;
}
