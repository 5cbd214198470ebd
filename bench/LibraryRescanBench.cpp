// Prints the figures of the folder scan over a large library with the track table attached (a track table model over
// the library, whose first rows a reader looks at after every change, as a view does):
//
//   - the first scan of FILES short WAV files in nested folders: its time, the GUI thread's longest turn, and the peak
//     size of the database's write-ahead journal (sampled every millisecond by a thread of its own) beside the size of
//     the database it ends with (goal: at most 3 times);
//   - the folder emptied (the files moved away, the folder left, as a drive unplugged from its mount point) and a
//     rescan: every track turns missing (goal: the rescan within 10 s, the GUI thread's longest turn at most 50 ms);
//   - the files back and a rescan: every track found again (goal: within 20 s, the GUI thread's longest turn at most
//     50 ms);
//   - the same two rescans with the track table sorted (by title): its rows are read again, on a worker, as the
//     tracks leave and come back (the same goals);
//   - a tenth of the album folders renamed and a rescan: their tracks are known again under the new names.
//
//   library_rescan [FILES]     (default 100,000)
//
// The GUI thread's turns are the gaps between the ticks of a 1 ms timer on it. The machine's load is printed before
// and after: other programs' work lengthens the figures.

#include "library/Library.h"
#include "library/LibraryAgent.h"
#include "library/LibraryDatabase.h"
#include "library/LibraryTrackModel.h"
#include "library/TrackColumns.h"
#include "library/TrackTableModel.h"

#include "BenchFolder.h"
#include "Figures.h"
#include "FirstRowsReader.h"
#include "GuiWait.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

using kestro::bench::FirstRowsReader;
using kestro::bench::millisecondsSince;
using kestro::bench::SteadyClock;

// The calling thread's time on a processor and waiting for one (in the run queue), in ms, from the scheduler's
// statistics: what a long turn of the GUI thread was made of.
struct SchedulerTimes
{
    double running = 0;
    double waiting = 0;
};
SchedulerTimes schedulerTimes()
{
    SchedulerTimes times;
    if (FILE* file = std::fopen("/proc/thread-self/schedstat", "r")) {
        unsigned long long running = 0;
        unsigned long long waiting = 0;
        if (std::fscanf(file, "%llu %llu", &running, &waiting) == 2)
            times = {static_cast<double>(running) / 1e6, static_cast<double>(waiting) / 1e6};
        std::fclose(file);
    }
    return times;
}

// The gaps between the ticks of a 1 ms timer on the GUI thread; of the longest, how long the thread ran and how long
// it waited for a processor (the rest it was blocked).
class GapProbe
{
  public:
    GapProbe()
    {
        timer_.setInterval(1);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        gaps_.clear();
        longest_ = {};
        since_.start();
        at_ = schedulerTimes();
        timer_.start();
    }
    std::vector<double> stop()
    {
        timer_.stop();
        tick();
        return gaps_;
    }
    // Of the longest gap: running, waiting for a processor.
    [[nodiscard]] SchedulerTimes longest() const { return longest_; }

  private:
    void tick()
    {
        const double gap = static_cast<double>(since_.nsecsElapsed()) / 1e6;
        const SchedulerTimes now = schedulerTimes();
        if (gaps_.empty() || gap > *std::max_element(gaps_.begin(), gaps_.end()))
            longest_ = {now.running - at_.running, now.waiting - at_.waiting};
        gaps_.push_back(gap);
        at_ = now;
        since_.restart();
    }

    QTimer timer_;
    QElapsedTimer since_;
    std::vector<double> gaps_;
    SchedulerTimes at_;
    SchedulerTimes longest_;
};

// The largest size a file reaches while it runs, looked at every millisecond on a thread of its own.
class SizeSampler
{
  public:
    explicit SizeSampler(const QByteArray& path)
        : path_(path)
        , thread_([this] {
            while (running_.load()) {
                struct stat status = {};
                if (::stat(path_.constData(), &status) == 0)
                    peak_.store(std::max<long long>(peak_.load(), status.st_size));
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        })
    {}
    ~SizeSampler()
    {
        running_.store(false);
        thread_.join();
    }
    [[nodiscard]] long long peak() const { return peak_.load(); }

  private:
    QByteArray path_;
    std::atomic<bool> running_{true};
    std::atomic<long long> peak_{0};
    std::thread thread_;
};


struct Run
{
    double seconds = 0;
    double longestTurn = 0;
    double p99Turn = 0;
    SchedulerTimes longest; // of the longest turn: running, waiting for a processor
    bool ended = false;
};

// One scan to its end with the probe on.
Run scan(Library& library)
{
    bool done = false;
    const auto finished = QObject::connect(&library, &Library::scanFinished, [&] { done = true; });
    const auto failed = QObject::connect(&library, &Library::scanFailed, [&](const QString& message) {
        std::printf("  scan failed: %s\n", qPrintable(message));
        done = true;
    });
    GapProbe probe;
    probe.start();
    const auto begin = SteadyClock::now();
    library.scan();
    while (!done && millisecondsSince(begin) < 1800000) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    Run run;
    run.ended = done;
    run.seconds = millisecondsSince(begin) / 1000.0;
    // What the scan left queued runs inside the measurement.
    const auto settle = SteadyClock::now();
    kestro::bench::waitFor([&] { return millisecondsSince(settle) > 200; });
    const kestro::bench::Figures f = kestro::bench::figuresOf(probe.stop());
    run.longestTurn = f.max;
    run.p99Turn = f.p99;
    run.longest = probe.longest();
    QObject::disconnect(finished);
    QObject::disconnect(failed);
    return run;
}

// A short WAV file whose samples follow `seed`: each file its own content.
bool writeWav(const QByteArray& path, int seed)
{
    QByteArray samples;
    for (int i = 0; i < 256; ++i) {
        const auto value = static_cast<qint16>((seed * 131 + i * 977 + (seed >> 8) * i) % 30000);
        samples.append(reinterpret_cast<const char*>(&value), 2);
    }
    QByteArray header;
    const auto u32 = [&header](quint32 v) { header.append(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&header](quint16 v) { header.append(reinterpret_cast<const char*>(&v), 2); };
    header.append("RIFF");
    u32(36 + static_cast<quint32>(samples.size()));
    header.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(44100);
    u32(44100 * 2);
    u16(2);
    u16(16);
    header.append("data");
    u32(static_cast<quint32>(samples.size()));
    const QByteArray bytes = header + samples;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size();
    ::close(fd);
    return written;
}

QString albumFolder(const QString& music, int i)
{
    return music + QStringLiteral("/Artist %1/Album %2").arg(i / 400).arg(i / 20);
}

void printLoad(const char* when)
{
    QFile load(QStringLiteral("/proc/loadavg"));
    if (load.open(QIODevice::ReadOnly))
        std::printf("machine load %s (1, 5, 15 min): %s on %u processors\n", when,
                    load.readAll().split(' ').mid(0, 3).join(' ').constData(), std::thread::hardware_concurrency());
}

void printRun(const char* name, const Run& run, int tracks)
{
    std::printf("%-28s %8.2f s   longest GUI turn %7.1f ms (ran %.1f, waited for a processor %.1f)   p99 %5.1f ms   "
                "%d tracks shown%s\n",
                name, run.seconds, run.longestTurn, run.longest.running, run.longest.waiting, run.p99Turn, tracks,
                run.ended ? "" : "   (DID NOT END)");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    const int files = argc > 1 ? std::max(100, std::atoi(argv[1])) : 100000;
    kestro::bench::BenchFolder folder("kestro-library-rescan-bench");
    if (folder.path().empty())
        return 1;
    const QString root = QString::fromStdString(folder.path());
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toUtf8()); // the settings stay in the folder
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kestro-library-rescan-bench"));
    printLoad("at the start");
    const QString music = root + QStringLiteral("/music");
    std::printf("making %d files...\n", files);
    std::fflush(stdout);
    for (int i = 0; i < files; ++i) {
        const QString album = albumFolder(music, i);
        if (i % 20 == 0)
            QDir().mkpath(album);
        if (!writeWav(QFile::encodeName(album + QStringLiteral("/%1 - Title %2.wav").arg(i % 20 + 1).arg(i)), i)) {
            std::fprintf(stderr, "cannot make the files\n");
            return 1;
        }
    }
    const QString data = root + QStringLiteral("/data");
    if (!openLibraryDatabaseIn(data)) {
        std::fprintf(stderr, "cannot open the database\n");
        return 1;
    }
    const QString database = data + QLatin1Char('/') + QLatin1String(kLibraryDatabaseFileName);
    int exitCode = 0;
    {
        Library library(TagReader{}, root + QStringLiteral("/ids.dat"));
        library.init();
        library.setLocation(music);
        auto table = std::make_unique<TrackTableModel>(library.trackModel(), nullptr, nullptr, nullptr);
        FirstRowsReader reader(table.get());
        QCoreApplication::processEvents();

        // The first scan, the journal watched.
        Run first;
        long long journalPeak = 0;
        {
            SizeSampler journal(QFile::encodeName(database + QStringLiteral("-wal")));
            first = scan(library);
            journalPeak = journal.peak();
        }
        QSqlQuery pages(QStringLiteral("SELECT (SELECT page_count FROM pragma_page_count()) * "
                                       "(SELECT page_size FROM pragma_page_size())"));
        const long long databaseBytes = pages.next() ? pages.value(0).toLongLong() : 0;
        printRun("first scan", first, table->rowCount());
        const double ratio = databaseBytes > 0 ? double(journalPeak) / double(databaseBytes) : 0.0;
        std::printf("  journal peak %.1f MB, database %.1f MB: %.2f times (goal at most 3)\n", journalPeak / 1048576.0,
                    databaseBytes / 1048576.0, ratio);
        if (library.trackCount() != files || ratio > 3.0)
            exitCode = 1;

        // The folder emptied: every track turns missing.
        const QString away = root + QStringLiteral("/music-away");
        QDir().rename(music, away);
        QDir().mkpath(music);
        const Run emptied = scan(library);
        kestro::bench::waitFor([&] { return table->rowCount() == library.trackCount(); });
        printRun("rescan, folder emptied", emptied, table->rowCount());
        std::printf("  goal: within 10 s, longest GUI turn at most 50 ms\n");
        if (library.trackCount() != 0 || emptied.seconds > 10.0 || emptied.longestTurn > 50.0)
            exitCode = 1;

        // The files back: every track found again.
        const auto bringBack = [&](const char* name) {
            QDir(music).removeRecursively();
            QDir().rename(away, music);
            const Run back = scan(library);
            const auto settle = SteadyClock::now();
            kestro::bench::waitFor([&] { return !table->isRefreshPending() && table->rowCount() == files; });
            const double shown = back.seconds + millisecondsSince(settle) / 1000.0;
            printRun(name, back, table->rowCount());
            std::printf("  the table shows every track %.2f s after the scan began; goal: within 20 s, longest GUI "
                        "turn at most 50 ms\n",
                        shown);
            if (library.trackCount() != files || table->rowCount() != files || shown > 20.0 || back.longestTurn > 50.0)
                exitCode = 1;
        };
        bringBack("rescan, files back");

        // The same with the table sorted by title: unplugged, then back.
        table->sort(TRACKCOLUMN_TITLE, Qt::AscendingOrder);
        kestro::bench::waitFor([&] { return !table->isRefreshPending() && table->rowCount() == files; });
        QDir().rename(music, away);
        QDir().mkpath(music);
        const Run emptiedSorted = scan(library);
        kestro::bench::waitFor([&] { return table->rowCount() == library.trackCount(); });
        printRun("sorted, folder emptied", emptiedSorted, table->rowCount());
        if (library.trackCount() != 0 || emptiedSorted.seconds > 10.0 || emptiedSorted.longestTurn > 50.0)
            exitCode = 1;
        bringBack("sorted, files back");
        table->sort(-1);

        // A tenth of the album folders renamed: their tracks are known again.
        int renamed = 0;
        for (int i = 0; i < files; i += 200) {
            const QString album = albumFolder(music, i);
            if (QDir().rename(album, album + QStringLiteral(" (remastered)")))
                renamed += std::min(20, files - i);
        }
        const Run moved = scan(library);
        kestro::bench::waitFor([&] { return table->rowCount() == library.trackCount(); });
        printRun("rescan, a tenth renamed", moved, table->rowCount());
        const LibraryAgent::Result result = library.agent()->lastResult();
        std::printf("  %d of %d renamed files known again, %d tracks in all\n", result.moved, renamed,
                    library.trackCount());
        if (result.moved != renamed || library.trackCount() != files)
            exitCode = 1;
        table.reset();
    }
    closeLibraryDatabase();
    printLoad("at the end");
    return exitCode;
}
