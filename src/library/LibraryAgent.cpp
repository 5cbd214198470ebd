#include "library/LibraryAgent.h"

#include "common/FileNames.h"
#include "common/PostToThread.h"
#include "common/TextHelpers.h"
#include "common/ThreadEnd.h"
#include "engine/cache/TrackDataPath.h"
#include "library/AudioFileUrls.h"
#include "library/BackgroundTrackAdder.h"
#include "library/Library.h"
#include "library/LibraryDatabase.h"
#include "library/LibraryScanMoves.h"
#include "library/LibraryScanSteps.h"
#include "library/LibraryTrackModel.h"
#include "os/thread/Thread.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <cstring>
#include <limits>
#include <memory>

#include <dirent.h>
#include <sys/stat.h>

namespace
{

bool hasTrackData(const QString& path)
{
    const String data = engine::tools::trackDataPath(common::fileNameToString(path));
    return common::fileStatus(common::stringToQString(data)).exists;
}

bool isBelow(const QString& path, const QStringList& folders)
{
    for (const QString& folder : folders) {
        if (path.startsWith(folder) && path.size() > folder.size() && path.at(folder.size()) == QDir::separator())
            return true;
    }
    return false;
}

} // namespace

LibraryAgent::LibraryAgent(Library* library)
    : library_(library)
{
    // First of all on the new thread (before run() and any other slot of started()): below the GUI thread. A
    // QThread's own priorities do not reach the scheduler here.
    connect(
        this, &QThread::started, this, [] { os::thread::lowerCurrentThreadPriority(); }, Qt::DirectConnection);
}

LibraryAgent::~LibraryAgent()
{
    shutDown();
}

void LibraryAgent::clearWatchedFolders()
{
    std::lock_guard lock(mutex_);
    watched_.clear();
}

void LibraryAgent::addWatchedFolder(const QString& path)
{
    if (!QFileInfo(path).isDir())
        return;
    const QString folder = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    std::lock_guard lock(mutex_);
    if (!watched_.contains(folder))
        watched_.append(folder);
}

QStringList LibraryAgent::watchedFolders() const
{
    std::lock_guard lock(mutex_);
    return watched_;
}

void LibraryAgent::setRunning(bool running)
{
    std::lock_guard lock(mutex_);
    running_ = running;
}

bool LibraryAgent::running() const
{
    std::lock_guard lock(mutex_);
    return running_ && !shuttingDown_;
}

bool LibraryAgent::shuttingDown() const
{
    std::lock_guard lock(mutex_);
    return shuttingDown_;
}

void LibraryAgent::shutDown()
{
    {
        std::lock_guard lock(mutex_);
        shuttingDown_ = true;
        running_ = false;
        stepDone_.notify_all();
    }
    wait();
    common::afterThreadEnd(this);
}

bool LibraryAgent::onLibraryThread(const std::function<void(const std::function<void()>& finished)>& step)
{
    quint64 number = 0;
    {
        std::lock_guard lock(mutex_);
        if (shuttingDown_)
            return false;
        number = ++stepsPosted_;
    }
    auto finished = [this, number] {
        std::lock_guard lock(mutex_);
        stepsDone_ = std::max(stepsDone_, number);
        stepDone_.notify_all();
    };
    // The library is the context: a step still queued when it goes is dropped (shutDown has ended this thread).
    common::postToThread(library_, [step, finished] { step(finished); });
    std::unique_lock lock(mutex_);
    stepDone_.wait(lock, [&] { return stepsDone_ >= number || shuttingDown_; });
    return stepsDone_ >= number;
}

QString LibraryAgent::Result::notice() const
{
    const auto files = [](int count) {
        return count == 1 ? QStringLiteral("1 file was") : QStringLiteral("%1 files were").arg(count);
    };
    QStringList parts;
    if (skipped > 0)
        parts << QStringLiteral("%1 not added: not audio this program can play (empty, damaged, or another kind of "
                                "file under an audio file's name)")
                     .arg(files(skipped));
    if (unreadable > 0)
        parts << QStringLiteral("%1 not added: unreadable (check the permissions)").arg(files(unreadable));
    return parts.isEmpty() ? QString() : parts.join(QStringLiteral(". ")) + QLatin1Char('.');
}

LibraryAgent::Result LibraryAgent::lastResult() const
{
    std::lock_guard lock(mutex_);
    return result_;
}

void LibraryAgent::fail(int notAdded, bool busy, bool full, const QString& error)
{
    const QString why = busy   ? QStringLiteral("The library database is busy (another program is using it)")
                        : full ? QStringLiteral("The disk that holds the library database is full")
                               : QStringLiteral("The library database could not store the files (%1)").arg(error);
    const QString again = full ? QStringLiteral("Make room on it, then scan again") : QStringLiteral("Scan again");
    std::lock_guard lock(mutex_);
    result_.failed = true;
    result_.notAdded = notAdded;
    if (notAdded > 0)
        result_.failure = QStringLiteral("%1: %2 %3 not added. %4 to add them.")
                              .arg(why)
                              .arg(notAdded)
                              .arg(notAdded == 1 ? QStringLiteral("file") : QStringLiteral("files"), again);
    else
        result_.failure = QStringLiteral("%1: the scan stopped before it was finished. %2.").arg(why, again);
    qDebug("library scan failed: %s", qUtf8Printable(result_.failure));
}

QList<LibraryAgent::Found> LibraryAgent::walk(const QStringList& folders, int& resourceFiles)
{
    QList<Found> found;
    QSet<QPair<quint64, quint64>> visited; // (device, inode): a folder reached twice (a link loop) is walked once
    QStringList pending;
    for (auto it = folders.crbegin(); it != folders.crend(); ++it)
        pending.append(*it);
    while (!pending.isEmpty()) {
        if (!running())
            return {};
        const QString folder = pending.takeLast();
        const QByteArray folderBytes = common::encodeFileName(folder);
        struct stat status = {};
        if (::stat(folderBytes.constData(), &status) != 0 || !S_ISDIR(status.st_mode))
            continue;
        const QPair<quint64, quint64> identity{quint64(status.st_dev), quint64(status.st_ino)};
        if (visited.contains(identity))
            continue;
        visited.insert(identity);
        // Read as bytes: a name that is not UTF-8 is a file of the folder like any other (FileNames.h).
        QStringList files;
        QStringList subfolders;
        if (DIR* listing = ::opendir(folderBytes.constData())) {
            while (const dirent* entry = ::readdir(listing)) {
                const char* name = entry->d_name;
                if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                    continue;
                const QString text = common::decodeFileName(name, static_cast<qsizetype>(std::strlen(name)));
                const QString path = folder + QLatin1Char('/') + text;
                // Links are followed; only folders and regular files count (never a pipe or a device).
                unsigned char type = entry->d_type;
                if (type == DT_LNK || type == DT_UNKNOWN) {
                    struct stat target = {};
                    type = ::stat((folderBytes + '/' + name).constData(), &target) != 0 ? DT_UNKNOWN
                           : S_ISDIR(target.st_mode)                                    ? DT_DIR
                           : S_ISREG(target.st_mode)                                    ? DT_REG
                                                                                        : DT_UNKNOWN;
                }
                if (type == DT_DIR)
                    subfolders.append(path);
                else if (type == DT_REG && isAudioFilePath(text))
                    files.append(path);
            }
            ::closedir(listing);
        }
        files.sort();
        for (const QString& path : std::as_const(files)) {
            if (LibraryScanSteps::isResourceFile(path.section(QLatin1Char('/'), -1)))
                ++resourceFiles;
            else
                found.append(Found{path, hasTrackData(path)});
        }
        // Depth first, in name order.
        subfolders.sort();
        for (auto it = subfolders.crbegin(); it != subfolders.crend(); ++it)
            pending.append(*it);
    }
    return found;
}

void LibraryAgent::run()
{
    const common::ThreadEnd end(this);
    qDebug("scanning files");
    {
        std::lock_guard lock(mutex_);
        result_ = Result();
    }
    QStringList folders;
    for (const QString& folder : watchedFolders()) {
        if (!running())
            return;
        if (QFileInfo(folder).isDir()) {
            folders.append(folder);
        } else {
            std::lock_guard lock(mutex_);
            watched_.removeAll(folder);
        }
    }
    int resourceFiles = 0;
    const QList<Found> found = walk(folders, resourceFiles);
    if (!running())
        return;
    {
        std::lock_guard lock(mutex_);
        result_.skipped = resourceFiles;
    }

    // The library's rows are read and its marks written here, over a connection of this thread: the GUI thread only
    // takes the changes into its model.
    LibraryWorkerConnection connection;
    QList<LibraryScanSteps::Listed> listed;
    for (;;) {
        if (shuttingDown())
            return;
        const QList<LibraryScanSteps::Listed> page = LibraryScanSteps::listedTracks(
            listed.isEmpty() ? std::numeric_limits<int>::min() : listed.constLast().id, kRowsPerStep, connection.db());
        listed += page;
        if (page.size() < kRowsPerStep || !running())
            break;
    }
    if (!running())
        return;

    // Compare: what is gone, what is new (or back), and the analysed mark of everything still there.
    QSet<QString> foundPaths;
    foundPaths.reserve(found.size());
    for (const Found& file : found)
        foundPaths.insert(file.path);
    // The stored mark of every listed track: only marks that changed are written, so that a rescan of an unchanged
    // folder writes nothing.
    QHash<QString, bool> listedAnalysed;
    listedAnalysed.reserve(listed.size());
    QList<LibraryScanSteps::Listed> gone;
    QList<LibraryScanSteps::Mark> marks;
    QStringList unfingerprinted; // tracks found whose rows were stored before whole-content fingerprints were kept
    QList<LibraryScanMoves::Changed> changed; // tracks found whose files' size or time is not the stored one
    for (const LibraryScanSteps::Listed& track : std::as_const(listed)) {
        listedAnalysed.insert(track.path, track.analysed);
        if (foundPaths.contains(track.path)) {
            if (!track.fingerprinted) {
                unfingerprinted.append(track.path);
            } else if (const common::FileStatus status = common::fileStatus(track.path);
                       status.isFile &&
                       (status.size != track.size || status.modified.toMSecsSinceEpoch() != track.modified)) {
                changed.append({track.id, track.path, track.digest});
            }
            continue;
        }
        const bool exists = !isBelow(track.path, folders) && common::fileStatus(track.path).isFile;
        if (!exists)
            gone.append(track);
        else if (const bool analysed = hasTrackData(track.path); analysed != track.analysed)
            marks.append({track.path, analysed});
    }
    QStringList toAdd;
    for (const Found& file : found) {
        const auto stored = listedAnalysed.constFind(file.path);
        if (stored == listedAnalysed.cend()) {
            // New, or back from missing: the row's mark is whatever it was, so it is always written.
            toAdd.append(file.path);
            marks.append({file.path, file.analysed});
        } else if (*stored != file.analysed) {
            marks.append({file.path, file.analysed});
        }
    }

    // Files at known paths that changed: when one holds another track's content (two files swapped names, one was
    // renamed over another), that track's row and track-data file take the path (LibraryScanMoves).
    if (!changed.isEmpty()) {
        QSet<int> goneIds;
        for (const LibraryScanSteps::Listed& track : std::as_const(gone))
            goneIds.insert(track.id);
        const LibraryScanMoves::Exchanges exchanges = LibraryScanMoves::findExchanges(
            changed, goneIds, folders, [this] { return running(); }, connection.db());
        if (!running())
            return;
        QSqlError error;
        if (!LibraryScanMoves::storeExchanges(exchanges, connection.db(), &error)) {
            fail(static_cast<int>(toAdd.size()), isBusyError(error), isFullError(error), error.text());
            return;
        }
        if (!exchanges.moves.isEmpty() || !exchanges.displaced.isEmpty()) {
            QSet<int> moved;
            QList<QPair<int, QString>> paths;
            for (const LibraryScanMoves::Move& move : exchanges.moves) {
                moved.insert(move.id);
                paths.append({move.id, move.to});
                marks.append({move.to, hasTrackData(move.to)});
            }
            gone.removeIf([&moved](const LibraryScanSteps::Listed& track) { return moved.contains(track.id); });
            QList<int> displaced;
            for (const LibraryScanMoves::Move& move : exchanges.displaced) {
                displaced.append(move.id);
                marks.append({move.to, hasTrackData(move.to)});
            }
            for (const QString& path : exchanges.freed) {
                toAdd.append(path);
                marks.append({path, hasTrackData(path)});
            }
            if (!onLibraryThread([&](const std::function<void()>& finished) {
                    library_->trackModel()->tracksExchanged(paths, displaced);
                    finished();
                }))
                return;
            std::lock_guard lock(mutex_);
            result_.exchanged = static_cast<int>(exchanges.moves.size());
        }
    }

    // Removal: the tracks whose files are gone are marked missing.
    QList<QString> removed;
    for (qsizetype start = 0; start < gone.size(); start += kRowsPerStep) {
        if (!running())
            return;
        const auto chunk = gone.mid(start, kRowsPerStep);
        QSqlError error;
        const QList<LibraryScanSteps::Listed> marked = LibraryScanSteps::markMissing(
            chunk, [this] { return running(); }, connection.db(), &error);
        if (error.isValid()) {
            fail(static_cast<int>(toAdd.size()), isBusyError(error), isFullError(error), error.text());
            return;
        }
        boundLibraryJournal(connection.db());
        if (!onLibraryThread([&](const std::function<void()>& finished) {
                removed += LibraryScanSteps::hideMissing(library_, marked);
                finished();
            }))
            return;
    }
    if (!running())
        return;
    if (!onLibraryThread([&](const std::function<void()>& finished) {
            emit tracksRemoved(removed);
            finished();
        }))
        return;

    // Moves: a new file that is the file of a track marked missing (renamed, or moved inside the folders) takes that
    // track back, with everything the user gave it, instead of being added as a new track.
    QList<QString> added;
    if (const QList<LibraryScanMoves::Move> moves = LibraryScanMoves::find(
            toAdd, folders, [this] { return running(); }, connection.db());
        !moves.isEmpty()) {
        if (!running())
            return;
        QSqlError error;
        if (!LibraryScanMoves::store(moves, connection.db(), &error)) {
            fail(static_cast<int>(toAdd.size()), isBusyError(error), isFullError(error), error.text());
            return;
        }
        QSet<QString> moved;
        for (const LibraryScanMoves::Move& move : moves) {
            moved.insert(move.to);
            marks.append({move.to, hasTrackData(move.to)}); // its track-data file moved along meanwhile
        }
        toAdd.removeIf([&moved](const QString& path) { return moved.contains(path); });
        // Shown and reported a step at a time, as the additions are.
        for (qsizetype start = 0; start < moves.size(); start += kRowsPerStep) {
            const auto chunk = moves.mid(start, kRowsPerStep);
            if (!onLibraryThread([&](const std::function<void()>& finished) {
                    QVector<int> ids;
                    ids.reserve(chunk.size());
                    for (const LibraryScanMoves::Move& move : chunk)
                        ids.append(move.id);
                    library_->trackModel()->showTracks(ids);
                    for (const LibraryScanMoves::Move& move : chunk) {
                        added.append(move.to);
                        emit fileScanned(QUrl::fromLocalFile(move.to));
                    }
                    finished();
                }))
                return;
        }
        std::lock_guard lock(mutex_);
        result_.moved = static_cast<int>(moves.size());
        result_.added = static_cast<int>(added.size());
    }
    if (!running())
        return;

    // Files back at their own paths, unchanged since their fingerprints were taken (an unplugged drive back): their
    // tracks return as they were, without the files being read again; shown and reported a step at a time.
    if (const QList<LibraryScanSteps::Listed> returned = LibraryScanSteps::unchangedReturns(toAdd, connection.db());
        !returned.isEmpty()) {
        QSet<QString> back;
        for (qsizetype start = 0; start < returned.size(); start += kRowsPerStep) {
            if (!running())
                return;
            const auto chunk = returned.mid(start, kRowsPerStep);
            QSqlError error;
            if (!LibraryScanSteps::markReturned(chunk, connection.db(), &error)) {
                fail(static_cast<int>(toAdd.size() - back.size()), isBusyError(error), isFullError(error),
                     error.text());
                return;
            }
            boundLibraryJournal(connection.db());
            for (const LibraryScanSteps::Listed& track : chunk)
                back.insert(track.path);
            if (!onLibraryThread([&](const std::function<void()>& finished) {
                    QVector<int> ids;
                    ids.reserve(chunk.size());
                    for (const LibraryScanSteps::Listed& track : chunk)
                        ids.append(track.id);
                    library_->trackModel()->showTracks(ids);
                    for (const LibraryScanSteps::Listed& track : chunk) {
                        added.append(track.path);
                        emit fileScanned(QUrl::fromLocalFile(track.path));
                    }
                    finished();
                }))
                return;
        }
        toAdd.removeIf([&back](const QString& path) { return back.contains(path); });
        std::lock_guard lock(mutex_);
        result_.added = static_cast<int>(added.size());
    }
    if (!running())
        return;

    // Addition through the background adder, up to kAddBatchesInFlight batches at a time: its readers read ahead while
    // its writer commits, and the hand-overs between the threads (each a wait for a processor on a busy machine) are
    // not paid once per batch. Each added or returned file is reported, in order. A stop or a refusal takes effect
    // after the batches under way.
    struct Additions
    {
        QList<QString> added; // the GUI thread appends; read here once no batch is under way
        int inFlight = 0;
        int notAudio = 0;
        int unreadable = 0;
        int notWritten = 0;
        bool busy = false;
        bool full = false;
        QString error; // of the first refusal
    };
    const auto additions = std::make_shared<Additions>(); // guarded by mutex_
    const int before = static_cast<int>(added.size());
    qsizetype start = 0;
    for (; start < toAdd.size(); start += kAddBatch) {
        {
            std::unique_lock lock(mutex_);
            stepDone_.wait(lock, [&] { return additions->inFlight < kAddBatchesInFlight || shuttingDown_; });
            if (shuttingDown_)
                return;
            if (additions->notWritten > 0)
                break; // the database is not taking writes now: later files are not tried
            ++additions->inFlight;
        }
        if (!running()) {
            std::lock_guard lock(mutex_);
            --additions->inFlight;
            break;
        }
        const QStringList batch = toAdd.mid(start, kAddBatch);
        // The agent is the context: once it is gone the outcome is dropped.
        common::postToThread(library_, [this, additions, batch, before] {
            library_->addTracksInBackground(
                batch, this, isAudioFile,
                [this, additions, batch, before](const BackgroundTrackAdder::Outcome& result) {
                    QList<QString> shown;
                    for (qsizetype i = 0; i < result.ids.size() && i < batch.size(); ++i) {
                        if (result.ids.at(i).isEmpty())
                            continue;
                        shown.append(batch.at(i));
                        if (running())
                            emit fileScanned(QUrl::fromLocalFile(batch.at(i)));
                    }
                    std::lock_guard lock(mutex_);
                    additions->added += shown;
                    additions->notAudio += result.notAudio;
                    additions->unreadable += result.unreadable;
                    if (result.notWritten > 0) {
                        if (additions->notWritten == 0) {
                            additions->busy = result.busy;
                            additions->full = result.full;
                            additions->error = result.error;
                        }
                        additions->notWritten += result.notWritten;
                    }
                    result_.added = before + static_cast<int>(additions->added.size());
                    --additions->inFlight;
                    stepDone_.notify_all();
                });
        });
    }
    {
        std::unique_lock lock(mutex_);
        stepDone_.wait(lock, [&] { return additions->inFlight == 0 || shuttingDown_; });
        if (shuttingDown_)
            return;
        added += additions->added;
        result_.added = static_cast<int>(added.size());
        result_.skipped += additions->notAudio;
        result_.unreadable += additions->unreadable;
    }
    if (additions->notWritten > 0) {
        // The files of the batches not handed over are not tried either.
        const qsizetype later = std::max<qsizetype>(0, toAdd.size() - start);
        fail(additions->notWritten + static_cast<int>(later), additions->busy, additions->full, additions->error);
        return;
    }
    if (!running())
        return;

    // The fingerprints the rows stored before they were kept lack, so that their files too are known after a move.
    for (qsizetype start = 0; start < unfingerprinted.size(); start += kRowsPerStep) {
        if (!running())
            return;
        QSqlError error;
        LibraryScanMoves::fillFingerprints(
            unfingerprinted.mid(start, kRowsPerStep), [this] { return running(); }, connection.db(), &error);
        if (error.isValid()) {
            fail(0, isBusyError(error), isFullError(error), error.text());
            return;
        }
        boundLibraryJournal(connection.db());
    }

    // The analysed marks, then the list of additions.
    for (qsizetype start = 0; start < marks.size(); start += kRowsPerStep) {
        if (!running())
            return;
        const auto chunk = marks.mid(start, kRowsPerStep);
        QSqlError error;
        if (shuttingDown())
            return;
        LibraryScanSteps::storeAnalysedMarks(chunk, &error, connection.db());
        if (error.isValid()) {
            fail(0, isBusyError(error), isFullError(error), error.text());
            return;
        }
        boundLibraryJournal(connection.db());
    }
    if (!running())
        return;
    onLibraryThread([&](const std::function<void()>& finished) {
        emit tracksAdded(added);
        finished();
    });
    qDebug("finishing thread");
}
