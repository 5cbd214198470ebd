#include "library/ITunesTracksModel.h"

#include "library/LibraryTrack.h"
#include "library/TrackColumns.h"


ITunesTracksModel::ITunesTracksModel(QObject* parent)
    : QAbstractItemModel(parent)
{}

ITunesTracksModel::~ITunesTracksModel()
{
    qDeleteAll(tracks_);
}

void ITunesTracksModel::setContents(QList<LibraryTrack*> tracks, QList<ITunesPlaylist> playlists)
{
    beginResetModel();
    qDeleteAll(tracks_);
    tracks_ = std::move(tracks);
    playlists_ = std::move(playlists);
    endResetModel();
}

QModelIndex ITunesTracksModel::index(int row, int column, const QModelIndex& parent) const
{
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
    for (auto it = playlists_.crbegin(); it != playlists_.crend(); ++it) {
        if (it->id == playlistId)
            return it->trackIds;
    }
    return {};
}
