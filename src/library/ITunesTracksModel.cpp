/*
 * Reads an iTunes library file into a flat table of tracks and a list of playlists while the
 * model's thread stays free. load starts a worker that fills a shared contents object; once that
 * thread has finished, adopt turns the contents into records slice by slice in pendingRecords_,
 * and setContents swaps them in under a model reset before loaded goes out. stopLoading raises
 * loadGeneration_, so a hand-over or slice still queued under an older number drops out. Views get
 * each record's pointer through index, and data reads it back from there.
 */
#include "library/ITunesTracksModel.h"

#include "common/ThreadEnd.h"
#include "library/LibraryTrack.h"
#include "library/TrackColumns.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <QTimer>


ITunesTracksModel::ITunesTracksModel(QObject* parent)
    : QAbstractItemModel(parent)
{}

ITunesTracksModel::~ITunesTracksModel()
{
    // The loader thread has no parent, so nothing else would end and delete it.
    stopLoading();
    qDeleteAll(tracks_);
}

void ITunesTracksModel::stopLoading()
{
    if (loader_ != nullptr) {
        // The flag goes up before the wait, so that the reader can end early; deleting a QThread
        // that still runs aborts the program.
        stopLoader_->store(true);
        loader_->wait();
        delete loader_;
        loader_ = nullptr;
    }
    // Records of a half-made load are not in tracks_ yet and have no other owner.
    qDeleteAll(pendingRecords_);
    pendingRecords_.clear();
    loading_ = false;
    ++loadGeneration_;
}

void ITunesTracksModel::load(const QString& path)
{
    stopLoading();
    loading_ = true;
    // Taken after stopLoading has raised it: a first load runs as 1, a second as 2, and a late
    // adopt of the first finds 2 and returns.
    const int generation = loadGeneration_;
    if (!QFileInfo::exists(path)) {
        // Most users have no iTunes library: nothing to read and nothing to report.
        QMetaObject::invokeMethod(
            this, [this, generation] { adopt(std::make_shared<ITunesLibraryContents>(), generation); },
            Qt::QueuedConnection);
        return;
    }
    // Shared by the worker's function and the hand-over: whichever lets go last frees what was read.
    auto contents = std::make_shared<ITunesLibraryContents>();
    // A fresh flag for each load, since a stopped one stays true; the worker's function shares
    // ownership of it.
    stopLoader_ = std::make_shared<std::atomic_bool>(false);
    loader_ = QThread::create([path, contents, stop = stopLoader_] {
        const common::ThreadEnd end(contents.get());
        *contents = ITunesLibraryReader::read(path, stop.get());
    });
    loader_->setObjectName(QStringLiteral("Kestro iTunes import"));
    connect(loader_, &QThread::finished, this, [this, generation, contents] {
        common::afterThreadEnd(contents.get());
        if (generation != loadGeneration_ || loader_ == nullptr)
            return; // stopped and replaced
        loader_->deleteLater();
        // Cleared before adopt, so that a stop between slices does not wait on a thread already
        // due for deletion.
        loader_ = nullptr;
        adopt(contents, generation);
    });
    loader_->start(QThread::LowPriority);
}

void ITunesTracksModel::adopt(const std::shared_ptr<ITunesLibraryContents>& contents, int generation)
{
    if (generation != loadGeneration_)
        return;
    // The records belong to this thread, so they are made here, a few milliseconds at a time: a large library
    // never holds up the event loop.
    QElapsedTimer slice;
    slice.start();
    // The size of pendingRecords_ is also the next index to read, so a later slice resumes where
    // the last one ended. The clock is read once per 256 records: if 5 ms have passed at 512, the
    // next call starts with track 512.
    while (pendingRecords_.size() < contents->tracks.size()) {
        pendingRecords_.append(ITunesLibraryReader::makeRecord(contents->tracks[pendingRecords_.size()]));
        if (pendingRecords_.size() % 256 == 0 && slice.elapsed() >= kSliceMilliseconds) {
            // A zero timer, not a posted call: the other timers of the event loop get their turns between slices.
            QTimer::singleShot(0, this, [this, contents, generation] { adopt(contents, generation); });
            return;
        }
    }
    loading_ = false;
    const QString fault = contents->damaged
                              ? QStringLiteral("line %1, column %2").arg(contents->faultLine).arg(contents->faultColumn)
                              : QString();
    // The exchange leaves pendingRecords_ empty: the next load counts from 0, and stopLoading
    // cannot delete records the model now owns.
    setContents(std::exchange(pendingRecords_, {}), contents->playlists, contents->problems, fault);
    emit loaded();
}

void ITunesTracksModel::setContents(QList<LibraryTrack*> tracks, QList<ITunesPlaylist> playlists,
                                    QStringList problems, QString fault)
{
    // Indexes hold raw record pointers, so the old records are deleted only inside the reset,
    // which invalidates those indexes.
    beginResetModel();
    qDeleteAll(tracks_);
    tracks_ = std::move(tracks);
    playlists_ = std::move(playlists);
    problems_ = std::move(problems);
    fault_ = std::move(fault);
    for (const QString& problem : std::as_const(problems_))
        qDebug().noquote() << QStringLiteral("iTunes library: ") + problem;
    endResetModel();
}

QModelIndex ITunesTracksModel::index(int row, int column, const QModelIndex& parent) const
{
    // Also refuses a row past the end or a valid parent, which keeps the access to tracks_ in
    // range.
    if (!hasIndex(row, column, parent))
        return {};
    return createIndex(row, column, tracks_[row]);
}

QModelIndex ITunesTracksModel::parent(const QModelIndex& /*index*/) const
{
    return {};
}

int ITunesTracksModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(tracks_.size());
}

int ITunesTracksModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kTrackColumnCount;
}

QVariant ITunesTracksModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.model() != this)
        return {};
    const int column = index.column();
    if (role == Qt::TextAlignmentRole) {
        switch (column) {
        case TRACKCOLUMN_TITLE:
        case TRACKCOLUMN_ARTIST:
        case TRACKCOLUMN_ALBUM:
        case TRACKCOLUMN_COMMENT:
        case TRACKCOLUMN_GENRE:
        case TRACKCOLUMN_KEY:
            return int(Qt::AlignLeft);
        default:
            return int(Qt::AlignRight);
        }
    }
    const auto* track = static_cast<const LibraryTrack*>(index.internalPointer());
    if (role == kTrackRecordRole)
        return QVariant::fromValue(const_cast<LibraryTrack*>(track));
    if (role != Qt::DisplayRole || track == nullptr)
        return {};
    switch (column) {
    // No play counts, ratings, creation times or persistent ids; the id is the iTunes "Track ID".
    case TRACKCOLUMN_PLAYCOUNT:
    case TRACKCOLUMN_RATING:
    case TRACKCOLUMN_ADDED:
    case TRACKCOLUMN_PERSISTENTID:
        return {};
    default:
        return trackRecordValue(*track, column);
    }
}

QVariant ITunesTracksModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    const QVariant shared = trackHeaderData(section, role);
    return shared.isValid() ? shared : QAbstractItemModel::headerData(section, orientation, role);
}

Qt::ItemFlags ITunesTracksModel::flags(const QModelIndex& index) const
{
    const Qt::ItemFlags base = QAbstractItemModel::flags(index);
    return index.isValid() ? base | Qt::ItemIsDragEnabled : base;
}

QStringList ITunesTracksModel::mimeTypes() const
{
    return trackMimeTypes();
}

QMimeData* ITunesTracksModel::mimeData(const QModelIndexList& indexes) const
{
    return trackMimeData(this, indexes);
}

QList<int> ITunesTracksModel::playlistTrackIds(int playlistId) const
{
    // Searched from the back: with ids 7, 9, 7 the third playlist answers for 7. An empty list can
    // also mean a playlist without entries.
    for (auto it = playlists_.crbegin(); it != playlists_.crend(); ++it) {
        if (it->id == playlistId)
            return it->trackIds;
    }
    return {};
}
