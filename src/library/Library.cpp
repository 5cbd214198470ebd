#include "library/Library.h"

#include "common/FileNames.h"
#include "common/PostToThread.h"
#include "common/TextHelpers.h"
#include "engine/cache/TrackDataPath.h"
#include "engine/cache/TrackDataWriteFailure.h"
#include "library/BackgroundTrackAdder.h"
#include "library/BrowserTreeItemModel.h"
#include "library/CollectionModel.h"
#include "library/ITunesTracksModel.h"
#include "library/LibraryAgent.h"
#include "library/LibraryAnalysis.h"
#include "library/LibraryDatabase.h"
#include "library/LibraryTrack.h"
#include "library/LibraryTrackModel.h"
#include "library/LibraryTrackStatements.h"
#include "library/LibraryWorker.h"
#include "library/LibraryWriteReport.h"
#include "library/MetaDataReaderThread.h"
#include "library/PersistentIdStore.h"
#include "os/file/Settings.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QQmlEngine>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <sqlite3.h>

namespace
{

const QString kLocationKey = QStringLiteral("library/location");
const QString kSearchFieldsKey = QStringLiteral("librarySearchFields");

void assertGuiThread(const QObject* library)
{
    Q_ASSERT_X(QThread::currentThread() == library->thread(), "Library", "used off its thread");
    Q_UNUSED(library);
}

} // namespace

Library::Library(TagReader tagReader, const QString& idMapPath)
    : writeReport_(std::make_unique<LibraryWriteReport>([this](const QString& message) { emit writeRefused(message); }))
    , idStore_(
          std::make_unique<PersistentIdStore>(idMapPath.isEmpty() ? PersistentIdStore::defaultFilePath() : idMapPath))
    , metaDataReader_(std::make_unique<MetaDataReaderThread>())
{
    model_ = new LibraryTrackModel(&idStore_->maker());
    model_->setLibrary(this);
    connect(model_, &LibraryTrackModel::writeRefused, this, &Library::refused);
    connect(model_, &LibraryTrackModel::writeStored, this, &Library::stored);
    iTunesModel_ = new ITunesTracksModel(this);
    // Read on a worker thread: start-up does not wait, and the "iTunes" branch fills when the reading ends.
    iTunesModel_->load();
    adder_ = new BackgroundTrackAdder(model_, tagReader ? std::move(tagReader) : TagReader(readTrackTags));
    worker_ = new LibraryWorker();
    // Ratings, play counts and tempi are committed there: the journal's sync never holds up this thread.
    model_->setWorker(worker_);
    initCollections();
    agent_ = new LibraryAgent(this);
    connect(agent_, &QThread::started, this, &Library::scanStarted);
    connect(agent_, &QThread::finished, this, [this] {
        const LibraryAgent::Result result = agent_->lastResult();
        if (result.failed) {
            emit scanFailed(result.failure);
            return;
        }
        if (const QString notice = result.notice(); !notice.isEmpty())
            emit scanNotice(notice);
        emit scanFinished();
    });
    connect(agent_, &LibraryAgent::fileScanned, this, &Library::fileScanned);
    // A track-data file the cache could not write (cues, grid) is told as the database's refusals are.
    engine::cache::setTrackDataWriteFailureHandler([this](const String& trackPath) {
        common::postToThread(this, [this, path = common::stringToQString(trackPath)] { trackDataNotStored(path); });
    });
    analysis_ = new LibraryAnalysis(this, worker_);
    connect(analysis_, &LibraryAnalysis::analysisReady, this, &Library::analysisReady);
    connect(analysis_, &LibraryAnalysis::finished, this, &Library::analyzerFinished);
    connect(analysis_, &LibraryAnalysis::queueFilled, this, &Library::analysisQueueFilled);
}

Library::~Library()
{
    engine::cache::setTrackDataWriteFailureHandler({});
    storeLocation();
    // The scan first: it waits for steps of this thread and hands files to the adder.
    delete agent_;
    // Then the analysis: its analyser's run ends and later reports are dropped.
    delete analysis_;
    // The drops' and deletions' work: the task under way ends, the others are dropped; the edits handed to it are
    // written first. Later submits (none are expected) write on this thread.
    model_->setWorker(nullptr);
    delete worker_;
    // The tree's sources use the collection model and the track model.
    delete browserTree_;
    // The workers use the id maker and the model: they go first; the model's records may still be queued for
    // tag reading, which holds them by guarded pointers.
    delete adder_;
    metaDataReader_.reset();
    delete collections_;
    delete model_;
    idStore_.reset(); // writes what is still unsaved of the id map
}

void Library::init()
{
    if (browserTree_ == nullptr) {
        browserTree_ = new BrowserTreeItemModel(this);
        browserTree_->setCollectionModel(collections_);
        // Handed to QML, which must never delete it.
        QQmlEngine::setObjectOwnership(browserTree_, QQmlEngine::CppOwnership);
    }
    const QString stored = os::file::Settings().value(kLocationKey).toString();
    hasLocation_ = !stored.isEmpty();
    location_.setPath(stored);
    connect(this, &Library::analyzerFinished, this, &Library::stopAnalyzer, Qt::UniqueConnection);
}

QString Library::location() const
{
    // An empty QDir stands for the working folder; no folder chosen is no location.
    return hasLocation_ ? location_.absolutePath() : QString();
}

void Library::setLocation(const QString& location)
{
    assertGuiThread(this);
    hasLocation_ = !location.isEmpty();
    location_.setPath(location);
    storeLocation();
    emit locationChanged(location);
}

void Library::scan()
{
    assertGuiThread(this);
    agent_->clearWatchedFolders();
    // Nothing to scan: said at once (queued, as a scan's end is), so that a progress dialog opened for the scan
    // shows why instead of waiting for a scan that never starts.
    if (!hasLocation_ || !location_.exists()) {
        const QString message =
            !hasLocation_ ? tr("No library folder is set. Choose one in the options, then scan again.")
                          : tr("The library folder %1 does not exist. Choose another in the options, then scan again.")
                                .arg(QDir::toNativeSeparators(location_.absolutePath()));
        QMetaObject::invokeMethod(
            this, [this, message] { emit scanFailed(message); }, Qt::QueuedConnection);
        return;
    }
    agent_->addWatchedFolder(location_.absolutePath());
    if (agent_->isRunning())
        return;
    // Set here, not by the thread: a stop made before the thread starts holds.
    agent_->setRunning(true);
    // Below normal, but never the idle class: the scan holds locks this thread then takes (the one its steps for
    // this thread start with, the event queue's, SQLite's process-wide ones), and a thread of the idle class that is
    // put off while it holds one waits behind every busy thread of the machine, with this thread waiting on it.
    agent_->start(QThread::LowPriority);
}

void Library::stopScan()
{
    agent_->setRunning(false);
}

bool Library::isScanning() const
{
    const bool scanning = agent_->isRunning();
    qDebug() << "scanning? " << scanning;
    return scanning;
}

QStringList Library::analysisQueue() const
{
    return analysis_->queue();
}

LibraryTrack* Library::dequeueForAnalysis()
{
    return analysis_->dequeue();
}

void Library::setAnalyzer(std::unique_ptr<engine::AnalyzerIf> analyzer)
{
    analysis_->setAnalyzer(std::move(analyzer));
}

void Library::populateAnalysisQueue()
{
    analysis_->populate();
}

void Library::analyze()
{
    assertGuiThread(this);
    analysis_->analyze();
}

void Library::stopAnalyzer()
{
    assertGuiThread(this);
    analysis_->stop();
}

void Library::refused(const QString& what, const QSqlError& error)
{
    writeReport_->refused(what, error);
}

void Library::stored()
{
    writeReport_->stored();
}

void Library::storeLocation() const
{
    os::file::Settings().setValue(kLocationKey, location());
}

bool Library::isSearchFieldEnabled(const QString& field) const
{
    return os::file::Settings().value(kSearchFieldsKey).toStringList().contains(field.toLower());
}

QList<LibraryTrack*> Library::tracks() const
{
    assertGuiThread(this);
    QList<LibraryTrack*> result;
    QSqlQuery query;
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT id, url, tempo, play_count, rating, creation_time FROM library_tracks")))
        return result;
    while (query.next()) {
        auto* track = new LibraryTrack();
        track->setId(query.value(0).toInt());
        track->setPath(query.value(1).toString());
        track->setTempo(roundedTempo(query.value(2)));
        track->setPlayCount(query.value(3).toInt());
        track->setRating(query.value(4).toInt());
        if (!query.value(5).isNull())
            track->setCreationTime(QDateTime::fromSecsSinceEpoch(query.value(5).toLongLong(), Qt::UTC));
        result.append(track);
    }
    return result;
}

LibraryTrack* Library::track(int id) const
{
    return model_->trackById(id);
}

LibraryTrack* Library::track(const QByteArray& persistentId) const
{
    return model_->trackByPersistentId(persistentId);
}

LibraryTrack* Library::track(const QString& path) const
{
    return model_->trackByPath(path);
}

LibraryTrack* Library::track(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != model_)
        return nullptr;
    return model_->trackAt(index.row());
}

QByteArray Library::addTrack(const QString& path)
{
    QByteArray persistentId;
    const int id = model_->addTrack(QUrl::fromLocalFile(path), &persistentId);
    if (id < 0)
        refused(QStringLiteral("\u201c%1\u201d was not added to the library").arg(QDir::toNativeSeparators(path)),
                lastTrackStatementError());
    if (id <= 0)
        return {};
    stored();
    return persistentId;
}

void Library::addTracks(const QStringList& paths)
{
    for (const QString& path : paths)
        addTrack(path);
}

void Library::addTracksInBackground(const QStringList& paths, QObject* context,
                                    std::function<void(const QList<QByteArray>&)> done)
{
    assertGuiThread(this);
    // The files the database refused are told whether or not `context` is still there to take the ids.
    const QPointer<QObject> guard(context);
    adder_->add(paths, nullptr, AudioProbe(),
                [this, guard, hadContext = context != nullptr, done](const BackgroundTrackAdder::Outcome& outcome) {
                    if (outcome.notWritten > 0) {
                        // The adder keeps the database's text and whether it was busy.
                        const QSqlError error(QString(), outcome.error, QSqlError::TransactionError,
                                              outcome.busy ? QString::number(SQLITE_BUSY) : QString());
                        refused(outcome.notWritten == 1
                                    ? QStringLiteral("A file was not added to the library")
                                    : QStringLiteral("%1 files were not added to the library").arg(outcome.notWritten),
                                error);
                    }
                    if (done && (!hadContext || guard))
                        done(outcome.ids);
                });
}

void Library::addTracksInBackground(const QStringList& paths, QObject* context, AudioProbe probe,
                                    std::function<void(const BackgroundTrackAdder::Outcome&)> finished)
{
    assertGuiThread(this);
    adder_->add(paths, context, std::move(probe), std::move(finished));
}

void Library::removeTrack(int id)
{
    assertGuiThread(this);
    LibraryTrack* track = model_->trackById(id);
    if (track == nullptr)
        return;
    const QString path = track->path();
    const QString trackDataFile = track->trackDataFilePath();
    const QString name = track->title().isEmpty() ? QFileInfo(path).fileName() : track->title();
    worker_->post(
        [this, id, path, trackDataFile, name](QSqlDatabase& db) -> LibraryWorker::Then {
            bool committed = false;
            QSqlError error;
            if (beginWriteTransaction(db, &error)) {
                // The path too: a second removal asked before the first was done cannot take a new track given the id.
                QSqlQuery query(db);
                query.prepare(QStringLiteral("DELETE FROM library_tracks WHERE id = :id AND url IS :url"));
                query.bindValue(QStringLiteral(":id"), id);
                query.bindValue(QStringLiteral(":url"), path);
                committed = query.exec();
                error = query.lastError();
                query.finish();
                if (committed) {
                    committed = commitWriteTransaction(db, &error);
                }
                if (!committed) {
                    qDebug("could not remove track %d: %s", id, qUtf8Printable(error.text()));
                    db.rollback();
                }
            }
            if (committed && !trackDataFile.isEmpty())
                common::removeFile(trackDataFile); // by its bytes: a name that is not UTF-8 too (FileNames.h)
            return [this, id, committed, error, name] {
                if (committed) {
                    model_->hideTrack(id);
                    stored();
                } else {
                    refused(QStringLiteral("\u201c%1\u201d was not removed from the library; it stays in it").arg(name),
                            error);
                }
            };
        },
        LibraryWorker::OnShutdown::Finish); // a removal asked for is not lost when the library goes
}

void Library::removeTrack(LibraryTrack* track)
{
    if (track != nullptr)
        removeTrack(track->id());
}

int Library::trackId(const QString& path) const
{
    const LibraryTrack* found = model_->trackByPath(path);
    return found != nullptr ? found->id() : -1;
}

QByteArray Library::trackPersistentId(int id) const
{
    const LibraryTrack* found = model_->trackById(id);
    return found != nullptr ? found->persistentId() : QByteArray();
}

int Library::trackCount() const
{
    return model_->rowCount();
}

bool Library::trackExists(LibraryTrack* track) const
{
    return track != nullptr && model_->trackByPath(track->path()) != nullptr;
}

bool Library::trackExists(const QString& path) const
{
    return model_->trackByPath(path) != nullptr;
}

bool Library::trackExists(int id) const
{
    return model_->trackById(id) != nullptr;
}

void Library::addTrackToMetadataReaderQueue(LibraryTrack* track)
{
    metaDataReader_->enqueue(track);
}

void Library::trackDataNotStored(const QString& path)
{
    const LibraryTrack* track = model_->trackByPath(path);
    const QString name = track != nullptr && !track->title().isEmpty()
                             ? track->title()
                             : common::displayFileName(path.section(QLatin1Char('/'), -1));
    const QString file =
        common::displayFileName(common::stringToQString(engine::tools::trackDataPath(common::fileNameToString(path))));
    const QString message =
        QStringLiteral("The cues and beat grid of \u201c%1\u201d were not stored; the track shows the stored ones when "
                       "it is loaded again: its track-data file \u201c%2\u201d could not be written (the disk may be "
                       "full, or writing beside the track not allowed).")
            .arg(name, QDir::toNativeSeparators(file));
    qDebug("%s", qUtf8Printable(message));
    emit writeRefused(message);
}

void Library::increasePlayCount(const QString& path)
{
    LibraryTrack* found = model_->trackByPath(path);
    if (found == nullptr)
        return;
    found->setPlayCount(found->playCount() + 1);
    model_->trackChanged(found);
    model_->submit();
}

void Library::setRating(int id, int rating)
{
    qDebug() << "set rating " << id << rating;
    LibraryTrack* found = model_->trackById(id);
    if (found == nullptr)
        return;
    found->setRating(rating);
    model_->trackChanged(found);
    model_->submit();
}
