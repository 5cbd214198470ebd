/*
 * Shows audio files from the file system with the library's track columns in place of the base
 * model's four. data() finds the record for a row through trackForPath, which makes it on first
 * request and caches it by path in tracks_. A new record is either a copy of the library's values
 * or an empty one queued for the tag reader, whose metadataChanged signal leads through announce
 * to a repaint of the row. A change of root path empties the cache.
 */
#include "library/LibraryFileSystemModel.h"

#include "library/Library.h"
#include "library/LibraryScanSteps.h"
#include "library/LibraryTrack.h"
#include "library/TrackColumns.h"


namespace
{

// A record of our own with the library's values.
LibraryTrack* copyOf(const LibraryTrack& from)
{
    auto* track = new LibraryTrack();
    track->setId(from.id());
    track->setPersistentId(from.persistentId());
    track->setPath(from.path());
    track->setArtist(from.artist());
    track->setTitle(from.title());
    track->setAlbum(from.album());
    track->setComment(from.comment());
    track->setGenre(from.genre());
    track->setYear(from.year());
    track->setTrackNumber(from.trackNumber());
    track->setLength(from.length());
    track->setTempo(from.tempo());
    track->setKey(from.key());
    track->setPlayCount(from.playCount());
    track->setRating(from.rating());
    track->setCreationTime(from.creationTime());
    track->setModificationTime(from.modificationTime());
    // Comes after the setters, so that the copy starts out unchanged whatever they did to the
    // flag.
    track->setChanged(false);
    return track;
}

} // namespace

LibraryFileSystemModel::LibraryFileSystemModel(QObject* parent)
    : QFileSystemModel(parent)
{
    QStringList filters;
    for (const QString& extension : LibraryScanSteps::audioFileExtensions())
        filters << QStringLiteral("*.") + extension;
    setNameFilters(filters);
    setNameFilterDisables(false);
    connect(this, &QFileSystemModel::rootPathChanged, this, &LibraryFileSystemModel::dropRecords);
}

LibraryFileSystemModel::~LibraryFileSystemModel()
{
    // The records are made without a parent, so the model has to delete them itself.
    qDeleteAll(tracks_);
}

void LibraryFileSystemModel::setLibrary(Library* library)
{
    library_ = library;
}

void LibraryFileSystemModel::dropRecords()
{
    // Records still queued for their tags are held by guarded pointers there.
    qDeleteAll(tracks_);
    // Without this, trackForPath would find the deleted pointers and return them.
    tracks_.clear();
}

void LibraryFileSystemModel::announce(const QString& path) const
{
    const QModelIndex first = index(path, 0);
    // A path the model cannot resolve gives an invalid index, and nothing is emitted.
    if (first.isValid())
        emit const_cast<LibraryFileSystemModel*>(this)->dataChanged(
            first, first.siblingAtColumn(kTrackColumnCount - 1));
}

LibraryTrack* LibraryFileSystemModel::trackForPath(const QString& path) const
{
    // A cached record wins over the library, so a file keeps the record it first got until
    // dropRecords runs.
    if (LibraryTrack* known = tracks_.value(path))
        return known;
    LibraryTrack* track = nullptr;
    if (library_ != nullptr) {
        if (const LibraryTrack* stored = library_->track(path))
            track = copyOf(*stored);
    }
    if (track == nullptr) {
        track = new LibraryTrack();
        track->setPath(path);
        // Connected before the record is queued, so that no change the reader makes goes
        // unannounced. The path is captured by value because the lambda outlives this call.
        connect(track, &LibraryTrack::metadataChanged, this, [this, path] { announce(path); });
        if (library_ != nullptr)
            library_->addTrackToMetadataReaderQueue(track);
    }
    tracks_.insert(path, track);
    return track;
}

QVariant LibraryFileSystemModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignLeft);
    if (role == kTrackRecordRole)
        return QVariant::fromValue(trackForPath(filePath(index)));
    if (role == Qt::EditRole && index.column() != 0)
        return {}; // the base model knows its own four columns only
    if (role != Qt::DisplayRole)
        return QFileSystemModel::data(index, role);
    // Folders are answered before the record lookup below, so displaying one neither makes a
    // record nor queues it for tags.
    if (isDir(index))
        return index.column() == 0 ? QFileSystemModel::data(index, role) : QVariant();
    const QString path = filePath(index);
    const LibraryTrack* track = trackForPath(path);
    switch (index.column()) {
    case TRACKCOLUMN_TITLE:
        return track->title().isEmpty() ? QFileSystemModel::data(index, role) : QVariant(track->title());
    case TRACKCOLUMN_PATH:
        return path; // the file's own absolute path, whatever the record holds
    // No keys, ids or persistent ids here.
    case TRACKCOLUMN_KEY:
    case TRACKCOLUMN_ID:
    case TRACKCOLUMN_PERSISTENTID:
        return {};
    default:
        return trackRecordValue(*track, index.column());
    }
}

QVariant LibraryFileSystemModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    const QVariant shared = trackHeaderData(section, role);
    return shared.isValid() ? shared : QFileSystemModel::headerData(section, orientation, role);
}

int LibraryFileSystemModel::columnCount(const QModelIndex& parent) const
{
    // Only column 0 has children, by Qt's convention. The invalid root index has column -1, so it
    // gets the full count too.
    return parent.column() > 0 ? 0 : kTrackColumnCount;
}
