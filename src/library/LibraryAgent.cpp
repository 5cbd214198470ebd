#include "library/LibraryAgent.h"

#include "common/PostToThread.h"
#include "common/TextHelpers.h"
#include "common/ThreadEnd.h"
#include "engine/cache/TrackDataPath.h"
#include "library/BackgroundTrackAdder.h"
#include "library/Library.h"
#include "library/LibraryDatabase.h"
#include "library/LibraryScanSteps.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <limits>

namespace
{

// Rows read or written per statement batch (one transaction), and track-model changes per turn of the GUI thread.
constexpr int kRowsPerStep = 500;

bool hasTrackData(const QString& path)
{
    const String data = engine::tools::trackDataPath(common::qStringToString(path));
    return QFileInfo::exists(common::stringToQString(data));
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
{}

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

LibraryAgent::Result LibraryAgent::lastResult() const
{
    std::lock_guard lock(mutex_);
    return result_;
}

void LibraryAgent::fail(int notAdded, bool busy, const QString& error)
{
    const QString why = busy ? QStringLiteral("The library database is busy (another program is using it)")
                             : QStringLiteral("The library database could not store the files (%1)").arg(error);
    std::lock_guard lock(mutex_);
    result_.failed = true;
    result_.notAdded = notAdded;
    if (notAdded > 0)
        result_.failure = QStringLiteral("%1: %2 %3 not added. Scan again to add them.")
                              .arg(why)
                              .arg(notAdded)
                              .arg(notAdded == 1 ? QStringLiteral("file") : QStringLiteral("files"));
    else
        result_.failure = QStringLiteral("%1: the scan stopped before it was finished. Scan again.").arg(why);
    qDebug("library scan failed: %s", qUtf8Printable(result_.failure));
}

QList<LibraryAgent::Found> LibraryAgent::walk(const QStringList& folders, int& resourceFiles)
{
    QList<Found> found;
    const QStringList extensions = LibraryScanSteps::audioFileExtensions();
    QSet<QString> visited; // canonical folder paths: a folder reached twice (a link loop) is walked once
    QStringList pending;
    for (auto it = folders.crbegin(); it != folders.crend(); ++it)
        pending.append(*it);
    while (!pending.isEmpty()) {
        if (!running())
            return {};
        const QString folder = pending.takeLast();
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        if (canonical.isEmpty() || visited.contains(canonical))
            continue;
        visited.insert(canonical);
        const QFileInfoList entries = QDir(folder).entryInfoList(
            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name | QDir::DirsLast);
        QStringList subfolders;
        for (const QFileInfo& entry : entries) {
            const QString path = QDir::toNativeSeparators(entry.filePath());
            if (entry.isDir()) {
                subfolders.append(path);
            } else if (extensions.contains(entry.suffix().toLower())) {
                if (LibraryScanSteps::isResourceFile(entry.fileName()))
                    ++resourceFiles;
                else
                    found.append(Found{path, hasTrackData(path)});
            }
        }
        // Depth first, in name order.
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
            listed.isEmpty() ? std::numeric_limits<int>::min() : listed.constLast().id, kRowsPerStep,
            connection.db());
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
    for (const LibraryScanSteps::Listed& track : std::as_const(listed)) {
        listedAnalysed.insert(track.path, track.analysed);
        if (foundPaths.contains(track.path))
            continue;
        const bool exists = !isBelow(track.path, folders) && QFileInfo(track.path).isFile();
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

    // Removal: the tracks whose files are gone are marked missing.
    QList<QString> removed;
    for (qsizetype start = 0; start < gone.size(); start += kRowsPerStep) {
        if (!running())
            return;
        const auto chunk = gone.mid(start, kRowsPerStep);
        QSqlError error;
        const QList<LibraryScanSteps::Listed> marked =
            LibraryScanSteps::markMissing(chunk, [this] { return running(); }, connection.db(), &error);
        if (error.isValid()) {
            fail(static_cast<int>(toAdd.size()), isBusyError(error), error.text());
            return;
        }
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

    // Addition, a batch at a time through the background adder; each added or returned file is reported.
    QList<QString> added;
    for (qsizetype start = 0; start < toAdd.size(); start += kAddBatch) {
        if (!running())
            return;
        const QStringList batch = toAdd.mid(start, kAddBatch);
        BackgroundTrackAdder::Outcome outcome;
        if (!onLibraryThread([&](const std::function<void()>& finished) {
                library_->addTracksInBackground(
                    batch, this, decodersOpen,
                    [this, &added, &outcome, batch, finished](const BackgroundTrackAdder::Outcome& result) {
                        outcome = result;
                        for (qsizetype i = 0; i < result.ids.size() && i < batch.size(); ++i) {
                            if (result.ids.at(i).isEmpty())
                                continue;
                            added.append(batch.at(i));
                            if (running())
                                emit fileScanned(QUrl::fromLocalFile(batch.at(i)));
                        }
                        finished();
                    });
            }))
            return;
        {
            std::lock_guard lock(mutex_);
            result_.added = static_cast<int>(added.size());
            result_.skipped += outcome.notAudio;
        }
        if (outcome.notWritten > 0) {
            // The files of later batches are not tried: the database is not taking writes now.
            const qsizetype later = std::max<qsizetype>(0, toAdd.size() - start - batch.size());
            fail(outcome.notWritten + static_cast<int>(later), outcome.busy, outcome.error);
            return;
        }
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
            fail(0, isBusyError(error), error.text());
            return;
        }
    }
    if (!running())
        return;
    onLibraryThread([&](const std::function<void()>& finished) {
        emit tracksAdded(added);
        finished();
    });
    qDebug("finishing thread");
}
