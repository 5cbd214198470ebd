// The cell values, edits, header and drag data of LibraryTrackModel.

#include "common/FileNames.h"
#include "library/LibraryTrack.h"
#include "library/LibraryTrackModel.h"
#include "library/LibraryTrackRows.h"
#include "library/TrackColumns.h"

#include <QImage>
#include <QMimeData>
#include <QSet>
#include <QUrl>

#include <cmath>

namespace
{

// headerData passes a section below kColumnCount straight to trackColumnName, so both counts must
// agree; a column added on one side alone stops the build here.
static_assert(LibraryTrackModel::kColumnCount == kTrackColumnCount, "the model shows the shared columns");

// Both sources of data(), a live record and a cached row, end here, so a cell reads the same
// whichever holds the track. The cover comes in separately because TrackRow carries no image.
QVariant display(const TrackRow& row, int column, const QImage& cover)
{
    using M = LibraryTrackModel;
    switch (column) {
    case M::ColumnTitle:
        return row.title;
    case M::ColumnArtist:
        return row.artist;
    case M::ColumnAlbum:
        return row.album;
    case M::ColumnComment:
        return row.comment;
    case M::ColumnGenre:
        return row.genre;
    case M::ColumnKey:
        return row.key;
    case M::ColumnPath:
        return row.path;
    case M::ColumnYear:
        return row.year;
    case M::ColumnTrack:
        return row.trackNumber;
    case M::ColumnPlayCount:
        return row.playCount;
    case M::ColumnRating:
        return row.rating;
    case M::ColumnId:
        return row.id;
    case M::ColumnLength:
        return LibraryTrack::lengthText(row.length);
    case M::ColumnArt:
        return cover;
    case M::ColumnBpm:
        // An analysed track without a tempo: the analysis found no steady beat in it (see the engine's log for why).
        if (row.analysed && !(row.tempo > 0.0))
            return QStringLiteral("no steady beat found");
        // Halves go up, 127.5 to 128. A cached row is rounded already, but trackRowOf passes on
        // the tempo as the record holds it. A track not yet analysed and without a tempo shows 0.
        return std::floor(row.tempo + 0.5);
    case M::ColumnPersistentId:
        return row.persistentId;
    case M::ColumnAddedToLibrary:
        // The day the track was added, in local time; empty when the row has no time.
        return row.creationTime.isValid() ? row.creationTime.toLocalTime().toString(QStringLiteral("yyyy-MM-dd"))
                                          : QString();
    default:
        return {};
    }
}

} // namespace

QVariant LibraryTrackModel::data(const QModelIndex& index, int role) const
{
    // isValid() rules out negative rows, so only the upper bound is left to check. An unknown
    // column is caught by the default branches further down.
    if (!index.isValid() || index.model() != this || index.row() >= rows_.size())
        return {};
    const int column = index.column();
    if (role == Qt::TextAlignmentRole) {
        switch (column) {
        case ColumnTitle:
        case ColumnArtist:
        case ColumnAlbum:
        case ColumnComment:
        case ColumnGenre:
        case ColumnKey:
        case ColumnRating:
            return int(Qt::AlignLeft);
        default:
            return int(Qt::AlignRight);
        }
    }
    if (role != Qt::DisplayRole)
        return {};
    // The record goes before the cached row because setData writes into the record: an edit has to
    // show at once, even while the table still holds the old value.
    if (const LibraryTrack* track = recordOf(rows_[index.row()]))
        return display(trackRowOf(*track), column, track->coverImage());
    // With neither a record nor a cached row the cell stays empty.
    const TrackRow* row = cachedRow(index.row());
    return row != nullptr ? display(*row, column, QImage()) : QVariant();
}

bool LibraryTrackModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    qDebug("set track data");
    if (!index.isValid() || index.model() != this || role != Qt::EditRole)
        return false;
    LibraryTrack* track = trackAt(index.row());
    if (track == nullptr)
        return false;
    switch (index.column()) {
    case ColumnBpm:
        // Rounded as a row read rounds it, so the record holds the value that comes back from the
        // table. Text that is no number becomes 0.
        track->setTempo(roundedTempo(value));
        break;
    case ColumnKey:
        track->setKey(value.toString());
        track->setChanged(true); // the record's key setter leaves the mark; an edit must be saved
        break;
    case ColumnPlayCount:
        track->setPlayCount(value.toInt());
        break;
    case ColumnRating:
        track->setRating(value.toInt());
        break;
    case ColumnPersistentId:
        track->setPersistentId(value.toByteArray());
        track->setChanged(true);
        break;
    default:
        return false; // the id is the database's: changing it would make the next UPDATE hit another row
    }
    emit dataChanged(index, index);
    return true;
}

QVariant LibraryTrackModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::DisplayRole && section >= 0 && section < kColumnCount)
        return trackColumnName(section);
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignLeft);
    return QAbstractItemModel::headerData(section, orientation, role);
}

Qt::ItemFlags LibraryTrackModel::flags(const QModelIndex& index) const
{
    // Every valid cell is offered for editing; setData decides by column and returns false for
    // those it does not take.
    const Qt::ItemFlags base = QAbstractItemModel::flags(index);
    return index.isValid() ? base | Qt::ItemIsEditable | Qt::ItemIsDragEnabled : base;
}

QStringList LibraryTrackModel::mimeTypes() const
{
    // The format that setUrls writes in mimeData; the two have to match for a drop target to
    // recognise the drag.
    return {QStringLiteral("text/uri-list")};
}

// A selection of whole rows brings one index per column, so each row is taken at its first index:
// three selected rows give at most three URLs, in the order of the indexes. The caller owns the
// returned object.
QMimeData* LibraryTrackModel::mimeData(const QModelIndexList& indexes) const
{
    QList<QUrl> urls;
    QSet<int> rows;
    for (const QModelIndex& index : indexes) {
        if (!index.isValid() || index.model() != this || rows.contains(index.row()))
            continue;
        // Marked before the file is looked up, so a missing file is checked once and not again for
        // each selected column.
        rows.insert(index.row());
        const QString path = data(this->index(index.row(), ColumnPath)).toString();
        if (!path.isEmpty() && common::fileStatus(path).exists)
            urls.append(QUrl::fromLocalFile(path));
    }
    auto* mime = new QMimeData();
    mime->setUrls(urls);
    // Counts the URLs, not the rows: three rows with one file missing read "2 tracks".
    mime->setText(urls.size() == 1 ? QStringLiteral("1 track") : QStringLiteral("%1 tracks").arg(urls.size()));
    return mime;
}
