// Prints the cost of the iTunes import at start: a generated iTunes library file (default 50,000 tracks in 500
// playlists) in the music folder of a temporary home, read by a new Library on its worker thread while a 1 ms timer
// on the GUI thread records the longest gap between its ticks; then the time from the Library's construction until
// the rows and the "iTunes" branch are filled, and the growth of the peak resident memory over that time.
//
//   itunes_import [TRACKS] [PLAYLISTS]
//
// Targets: load <= 3 s, peak memory growth <= 150 MB, longest GUI-thread turn <= 20 ms (its CPU time between two
// ticks; the wall time between them, printed too, also counts the time other processes took on a busy machine).

#include "BenchFolder.h"
#include "Figures.h"
#include "support/ITunesLibraryWriter.h"

#include "library/BrowserTreeItemModel.h"
#include "library/ITunesLibraryReader.h"
#include "library/ITunesTracksModel.h"
#include "library/Library.h"
#include "library/LibraryDatabase.h"
#include "library/RepairedUtf8Text.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// A line of /proc/self/status in MB ("VmRSS:", "VmHWM:").
double statusMegabytes(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// The peak resident memory starts again from the current one.
void resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// Written by a child process, so that the generator's memory never counts.
bool writeLibrary(const QString& path, int tracks, int playlists)
{
    const pid_t child = fork();
    if (child == 0) {
        const bool ok = kestro::test::writeITunesLibraryFile(path, kestro::test::generatedITunesTracks(tracks),
                                                             kestro::test::generatedITunesPlaylists(tracks, playlists));
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    const int tracks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50000;
    const int playlists = argc > 2 ? std::max(1, std::atoi(argv[2])) : 500;
    kestro::bench::BenchFolder folder("kestro-itunes-bench");
    if (folder.path().empty())
        return 1;
    const QString root = QString::fromStdString(folder.path());
    qputenv("HOME", root.toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (root + QStringLiteral("/data")).toUtf8());
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kestro-itunes-bench"));
    const QString file = QStandardPaths::writableLocation(QStandardPaths::MusicLocation) +
                         QStringLiteral("/iTunes/iTunes Music Library.xml");
    std::printf("writing %d tracks in %d playlists...\n", tracks, playlists);
    std::fflush(stdout);
    if (!writeLibrary(file, tracks, playlists) || !openLibraryDatabaseIn(root + QStringLiteral("/data"))) {
        std::fprintf(stderr, "cannot write the iTunes library or open the database\n");
        return 1;
    }

    qint64 longestTurnNs = 0;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setInterval(1);
    // The wall time between ticks also holds the time the system gave to other processes; the GUI thread's CPU time
    // between ticks is its own work.
    double lastTickCpuMs = 0;
    double longestTurnCpuMs = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestTurnNs = std::max(longestTurnNs, sinceTick.nsecsElapsed());
        sinceTick.restart();
        const double cpu = kestro::bench::threadCpuMilliseconds();
        longestTurnCpuMs = std::max(longestTurnCpuMs, cpu - lastTickCpuMs);
        lastTickCpuMs = cpu;
    });
    const double residentBefore = statusMegabytes("VmRSS:");
    resetPeakMemory();
    QElapsedTimer clock;
    clock.start();
    sinceTick.start();
    ticker.start();
    Library library(TagReader{}, root + QStringLiteral("/ids.dat"));
    library.init();
    const double constructionMs = double(clock.nsecsElapsed()) / 1e6;
    // The turns that count start after the construction (which the start routine runs anyway).
    sinceTick.restart();
    longestTurnNs = 0;
    lastTickCpuMs = kestro::bench::threadCpuMilliseconds();
    bool loaded = false;
    QObject::connect(library.iTunesTracksModel(), &ITunesTracksModel::loaded, [&] { loaded = true; });
    while (!loaded)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    ticker.stop();
    const double growth = statusMegabytes("VmHWM:") - residentBefore;
    const int rows = library.iTunesTracksModel()->rowCount();
    const int branch = library.browserTreeItemModel()->rowCount(library.browserTreeItemModel()->index(3, 0));
    const double turnMs = double(longestTurnNs) / 1e6;

    std::printf("file: %.1f MB, %d rows, %d playlists in the branch\n", double(QFileInfo(file).size()) / 1048576.0,
                rows, branch);
    std::printf("Library construction: %.1f ms\n", constructionMs);
    std::printf("load: %.2f s (target <= 3 s: %s)\n", seconds, seconds <= 3.0 ? "met" : "MISSED");
    std::printf("peak memory growth: %.1f MB (target <= 150 MB: %s)\n", growth, growth <= 150 ? "met" : "MISSED");
    std::printf("longest GUI-thread turn while loading: %.1f ms of CPU (target <= 20 ms: %s), %.1f ms of wall time\n",
                longestTurnCpuMs, longestTurnCpuMs <= 20 ? "met" : "MISSED", turnMs);

    // Where the time goes: the XML tokens alone, then the whole reading on this thread.
    QElapsedTimer part;
    part.start();
    double cpuBefore = kestro::bench::threadCpuMilliseconds();
    QFile xmlFile(file);
    xmlFile.open(QIODevice::ReadOnly);
    QXmlStreamReader xml(&xmlFile);
    qint64 tokens = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        ++tokens;
    }
    const double scanSeconds = double(part.nsecsElapsed()) / 1e9;
    const double scanCpu = (kestro::bench::threadCpuMilliseconds() - cpuBefore) / 1e3;
    part.restart();
    cpuBefore = kestro::bench::threadCpuMilliseconds();
    const auto contents = ITunesLibraryReader::read(file);
    const double readSeconds = double(part.nsecsElapsed()) / 1e9;
    const double readCpu = (kestro::bench::threadCpuMilliseconds() - cpuBefore) / 1e3;
    std::printf("XML tokens alone: %.2f s (CPU %.2f s, %lld tokens); the reading on this thread: %.2f s (CPU %.2f s, "
                "%lld tracks)\n",
                scanSeconds, scanCpu, static_cast<long long>(tokens), readSeconds, readCpu,
                static_cast<long long>(contents.tracks.size()));
    // The part of the reading that checks the bytes are text (and counts lines and columns for a damaged file).
    cpuBefore = kestro::bench::threadCpuMilliseconds();
    QFile textFile(file);
    textFile.open(QIODevice::ReadOnly);
    RepairedUtf8Text text(&textFile);
    RepairedUtf8Device pass(text, TextCursor{});
    pass.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    qint64 bytes = 0;
    QByteArray block(8192, Qt::Uninitialized);
    for (qint64 got = 0; (got = pass.read(block.data(), block.size())) > 0;)
        bytes += got;
    std::printf("the text check alone: CPU %.2f s for %.1f MB\n",
                (kestro::bench::threadCpuMilliseconds() - cpuBefore) / 1e3, double(bytes) / 1048576.0);
    return rows == tracks && branch == playlists ? 0 : 1;
}
