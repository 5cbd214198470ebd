// Prints the speed of the folder scan: a first scan of a generated library folder (tagged MP3, FLAC, WAV and OGG
// files of a few seconds, in nested folders) and a rescan with nothing changed, in files per second, with the longest
// turn the GUI thread took meanwhile (measured by a 1 ms timer on it). Beside the audio, one folder in a hundred
// holds files that are not audio under audio names (an empty ".mp3", a text ".flac", a macOS "._" copy): the scan
// must add every audio file and skip those, and the figures say so.
//
// Then the memory of the analysis bookkeeping: a generated library of TRACKS rows (no files) is opened, every track
// is handed to an analyser that reports each at once (as a track held by a deck: no tempo to store), and the
// resident memory after the run is compared with that of the open library (goal: at most 20 MB more): the
// process's resident memory, its anonymous part after the allocator gave back what it could, and the memory the
// allocator has handed out and not got back.
//
//   library_scan [FILES] [TRACKS]     (defaults 10,000 and 100,000)
//
// One file per format is made (MP3 with the ffmpeg tool), the others are copies tagged anew, each changed within
// its first bytes so that every file has its own persistent id. The files are in the page cache: the figures are
// those of the scan, not of a cold disk.

#include "engine/analyzer/AnalyzerIf.h"
#include "engine/analyzer/AnalyzerNotificationIf.h"
#include "library/Library.h"
#include "library/LibraryAgent.h"
#include "library/LibraryDatabase.h"
#include "library/LibraryTrackModel.h"

#include "../tests/library/TagFixtures.h"
#include "BenchFolder.h"
#include "LibraryBenchDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

namespace
{

using kestro::test::TaggedFormat;

struct Figures
{
    double seconds = 0;
    qint64 longestTurnMs = 0;
    int reported = 0;
};

// Runs one scan to its end while a 1 ms timer records the longest gap between its ticks.
Figures scanOnce(Library& library)
{
    Figures figures;
    QElapsedTimer clock;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout,
                     [&] { figures.longestTurnMs = std::max(figures.longestTurnMs, sinceTick.restart()); });
    QObject::connect(&library, &Library::fileScanned, &library, [&] { ++figures.reported; });
    bool done = false;
    QMetaObject::Connection end = QObject::connect(&library, &Library::scanFinished, [&] { done = true; });
    clock.start();
    sinceTick.start();
    ticker.start();
    library.scan();
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    figures.seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    QObject::disconnect(end);
    QObject::disconnect(&library, &Library::fileScanned, &library, nullptr);
    return figures;
}

// Reports the paths as analysed while a deck holds them (the library's bookkeeping runs, no tempo is stored), a
// hundred per turn of the event loop, as a real run reports them over time rather than all at once.
class InstantAnalyzer : public QObject, public engine::AnalyzerIf
{
  public:
    void analyze(engine::AnalyzerNotificationIf* listener, const std::vector<String>& paths) override
    {
        listener_ = listener;
        paths_.insert(paths_.end(), paths.begin(), paths.end());
        QMetaObject::invokeMethod(this, [this] { reportSome(); }, Qt::QueuedConnection);
    }
    void cancel() override {}

  private:
    void reportSome()
    {
        for (int i = 0; i < 100 && next_ < paths_.size(); ++i)
            listener_->trackAnalyzed(paths_[next_++], engine::AnalysisOutcome::CompleteHeldByDeck);
        if (next_ < paths_.size()) {
            QMetaObject::invokeMethod(this, [this] { reportSome(); }, Qt::QueuedConnection);
            return;
        }
        paths_.clear();
        paths_.shrink_to_fit();
        listener_->allFinished();
    }

    engine::AnalyzerNotificationIf* listener_ = nullptr;
    std::vector<String> paths_;
    size_t next_ = 0;
};

// The allocator's memory in use in MB (allocated and not freed) in its main arena, where the GUI thread allocates.
double inUseMegabytes()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / 1048576.0;
}

// The process's anonymous resident memory in MB (RssAnon: the heap and the like, not the database file's mapped
// pages, which are page cache), after the allocator gave back what it could.
double heldMegabytes()
{
    malloc_trim(0);
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("RssAnon:"))
            return line.mid(8).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// Files that are not audio under audio names, made in one folder of a hundred; how many.
int makeNotAudio(const QString& folder, const QString& audioFile, int i)
{
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    int made = 0;
    made += write(folder + QStringLiteral("/empty %1.mp3").arg(i), QByteArray()) ? 1 : 0;
    made += write(folder + QStringLiteral("/notes %1.flac").arg(i), QByteArray("not audio\n").repeated(50)) ? 1 : 0;
    made += QFile::copy(audioFile, folder + QStringLiteral("/._") + QFileInfo(audioFile).fileName()) ? 1 : 0;
    return made;
}

bool makeFiles(const QString& root, int count, int& notAudio)
{
    const struct
    {
        TaggedFormat format;
        const char* extension;
    } formats[] = {{TaggedFormat::Mp3, "mp3"},
                   {TaggedFormat::Flac, "flac"},
                   {TaggedFormat::Wav, "wav"},
                   {TaggedFormat::Ogg, "ogg"}};
    QStringList bases;
    for (const auto& f : formats) {
        const QString base = root + QStringLiteral("/base.") + QLatin1String(f.extension);
        if (!kestro::test::writeUntaggedAudio(base.toStdString(), f.format))
            return false;
        bases << base;
    }
    for (int i = 0; i < count; ++i) {
        const int kind = i % 4;
        const QString folder = root + QStringLiteral("/music/Artist %1/Album %2").arg(i / 400).arg(i / 20);
        QDir().mkpath(folder);
        const QString file =
            folder + QStringLiteral("/%1 - Title %2.").arg(i % 20 + 1).arg(i) + QLatin1String(formats[kind].extension);
        if (!QFile::copy(bases[kind], file))
            return false;
        if (formats[kind].format == TaggedFormat::Wav) {
            // Inside the samples: the file's first bytes differ from every other file's.
            QFile wav(file);
            if (!wav.open(QIODevice::ReadWrite) || !wav.seek(100))
                return false;
            wav.write(QByteArray::number(i).rightJustified(8, '0'));
        }
        TagLib::FileRef ref(file.toUtf8().constData());
        if (ref.isNull() || ref.tag() == nullptr)
            return false;
        ref.tag()->setTitle(TagLib::String(QStringLiteral("Title %1").arg(i).toStdString(), TagLib::String::UTF8));
        ref.tag()->setArtist(
            TagLib::String(QStringLiteral("Artist %1").arg(i / 400).toStdString(), TagLib::String::UTF8));
        ref.tag()->setAlbum(TagLib::String(QStringLiteral("Album %1").arg(i / 20).toStdString(), TagLib::String::UTF8));
        ref.tag()->setTrack(static_cast<unsigned>(i % 20 + 1));
        if (!ref.save())
            return false;
        if (i % 2000 == 0)
            notAudio += makeNotAudio(folder, file, i);
    }
    return true;
}

// The resident memory of a library of `tracks` rows before and after every track went through the analysis's
// bookkeeping; false when the run did not end.
bool analysisMemory(const QString& root, int tracks)
{
    closeLibraryDatabase();
    const QString folder = root + QStringLiteral("/analysed");
    if (!openLibraryDatabaseIn(folder) || !kestro::bench::generateLibraryTracks(tracks)) {
        std::fprintf(stderr, "cannot make the %d-track library\n", tracks);
        return false;
    }
    Library library(TagReader{}, folder + QStringLiteral("/ids.dat"));
    library.init();
    library.setAnalyzer(std::make_unique<InstantAnalyzer>());
    QCoreApplication::processEvents();
    const double open = kestro::bench::residentMegabytes();
    const double openHeld = heldMegabytes();
    const double openInUse = inUseMegabytes();
    bool done = false;
    int reports = 0;
    QObject::connect(&library, &Library::analysisReady, [&] { ++reports; });
    QObject::connect(&library, &Library::analyzerFinished, [&] { done = true; });
    QElapsedTimer clock;
    clock.start();
    library.populateAnalysisQueue();
    library.analyze();
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The deferred deletions and trims.
    for (int i = 0; i < 3; ++i) {
        QEventLoop loop;
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
        loop.exec();
    }
    const double analysed = kestro::bench::residentMegabytes();
    const double analysedHeld = heldMegabytes();
    const double analysedInUse = inUseMegabytes();
    std::printf("analysis bookkeeping: %d tracks reported in %.2f s; %d track records held\n", reports,
                static_cast<double>(clock.nsecsElapsed()) / 1e9, library.trackModel()->recordCount());
    std::printf("memory (RSS):         %.1f MB with the library open, %.1f MB after the analysis (%+.1f MB, the "
                "database file's mapped pages included)\n",
                open, analysed, analysed - open);
    std::printf("memory held (RssAnon, after malloc_trim): %.1f MB open, %.1f MB after the analysis (%+.1f MB; goal at "
                "most +20 MB)\n",
                openHeld, analysedHeld, analysedHeld - openHeld);
    std::printf("memory in use (allocated and not freed): %.1f MB open, %.1f MB after the analysis (%+.1f MB)\n",
                openInUse, analysedInUse, analysedInUse - openInUse);
    return reports == tracks;
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    const int libraryTracks = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100000;
    kestro::bench::BenchFolder folder("kestro-library-scan-bench");
    if (folder.path().empty())
        return 1;
    const QString root = QString::fromStdString(folder.path());
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toUtf8()); // the settings stay in the folder
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kestro-library-scan-bench"));
    if (!openLibraryDatabaseIn(root)) {
        std::fprintf(stderr, "cannot open the database\n");
        return 1;
    }
    std::printf("making %d files...\n", count);
    std::fflush(stdout);
    int notAudio = 0;
    if (!makeFiles(root, count, notAudio)) {
        std::fprintf(stderr, "cannot make the files\n");
        return 1;
    }
    int exitCode = 0;
    {
        Library library(TagReader{}, root + QStringLiteral("/ids.dat"));
        library.init();
        library.setLocation(root + QStringLiteral("/music"));
        const Figures first = scanOnce(library);
        const int tracks = library.trackCount();
        const LibraryAgent::Result result = library.agent()->lastResult();
        const Figures again = scanOnce(library);
        std::printf("first scan: %d files in %.2f s, %.0f files/s, %d reported, longest GUI turn %lld ms\n", tracks,
                    first.seconds, tracks / first.seconds, first.reported, static_cast<long long>(first.longestTurnMs));
        std::printf("rescan:     %d files in %.3f s, %.0f files/s, %d reported, longest GUI turn %lld ms\n", tracks,
                    again.seconds, tracks / again.seconds, again.reported, static_cast<long long>(again.longestTurnMs));
        std::printf("rescan speed-up: %.1fx\n", first.seconds / again.seconds);
        std::printf("files added: %d of %d audio files; files skipped: %d of %d that are not audio%s%s\n",
                    result.added, count, result.skipped, notAudio, result.failed ? "; FAILED: " : "",
                    result.failed ? qPrintable(result.failure) : "");
        if (tracks != count || result.added != count || result.skipped != notAudio || result.failed)
            exitCode = 1;
    }
    if (!analysisMemory(root, libraryTracks))
        exitCode = 1;
    closeLibraryDatabase();
    return exitCode;
}
