// Prints the speed of the folder scan: a first scan of a generated library folder (tagged MP3, FLAC, WAV and OGG
// files of a few seconds, in nested folders) and a rescan with nothing changed, in files per second, with the longest
// turn the GUI thread took meanwhile (measured by a 1 ms timer on it).
//
//   library_scan [FILES]     (default 10,000)
//
// One file per format is made (MP3 with the ffmpeg tool), the others are copies tagged anew, each changed within
// its first bytes so that every file has its own persistent id. The files are in the page cache: the figures are
// those of the scan, not of a cold disk.

#include "library/Library.h"
#include "library/LibraryDatabase.h"

#include "../tests/library/TagFixtures.h"
#include "BenchFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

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

bool makeFiles(const QString& root, int count)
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
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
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
    if (!makeFiles(root, count)) {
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
        const Figures again = scanOnce(library);
        std::printf("first scan: %d files in %.2f s, %.0f files/s, %d reported, longest GUI turn %lld ms\n", tracks,
                    first.seconds, tracks / first.seconds, first.reported, static_cast<long long>(first.longestTurnMs));
        std::printf("rescan:     %d files in %.3f s, %.0f files/s, %d reported, longest GUI turn %lld ms\n", tracks,
                    again.seconds, tracks / again.seconds, again.reported, static_cast<long long>(again.longestTurnMs));
        std::printf("rescan speed-up: %.1fx\n", first.seconds / again.seconds);
        if (tracks != count)
            exitCode = 1;
    }
    closeLibraryDatabase();
    return exitCode;
}
