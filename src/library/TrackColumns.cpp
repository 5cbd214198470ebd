/*
 * Gives the track models one shared answer for column titles, cell values, header data and drag
 * data, all addressed by the same column numbers. Values come straight from a LibraryTrack,
 * whereas the drag data is built from what the model itself displays.
 */
#include "library/TrackColumns.h"

#include "common/FileNames.h"
#include "library/LibraryTrack.h"

#include <QAbstractItemModel>
#include <QImage>
#include <QMimeData>
#include <QSet>
#include <QUrl>

namespace
{

// A text's position is its column number, so the list must follow the enum entry for entry. The
// array bound rejects a surplus text at compile time, but a forgotten one would shift the texts
// after it and leave a null pointer at the end.
const char* const kNames[kTrackColumnCount] = {
    "Title",
    "Artist",
    "Album",
    "Remixer",
    "Composer",
    "Label",
    "Year",
    "Comment",
    "Track",
    "Genre",
    "Length",
    "Art",
    "BPM",
    "Key",
    "Play count",
    "Rating",
    "Grouping",
    "Path",
    "Added to library",
    "ID",
    "Persistent ID",
};

} // namespace

QString trackColumnName(int column)
{
    if (column < 0 || column >= kTrackColumnCount)
        return {};
    return QString::fromLatin1(kNames[column]);
}

QVariant trackRecordValue(const LibraryTrack& track, int column)
{
    switch (column) {
    case TRACKCOLUMN_TITLE:
        return track.title();
    case TRACKCOLUMN_ARTIST:
        return track.artist();
    case TRACKCOLUMN_ALBUM:
        return track.album();
    case TRACKCOLUMN_YEAR:
        return track.year();
    case TRACKCOLUMN_COMMENT:
        return track.comment();
    case TRACKCOLUMN_TRACK:
        return track.trackNumber();
    case TRACKCOLUMN_GENRE:
        return track.genre();
    case TRACKCOLUMN_LENGTH:
        return track.lengthText();
    case TRACKCOLUMN_ART:
        return track.coverImage();
    case TRACKCOLUMN_BPM:
        return track.tempo();
    case TRACKCOLUMN_KEY:
        return track.key();
    case TRACKCOLUMN_PLAYCOUNT:
        return track.playCount();
    case TRACKCOLUMN_RATING:
        return track.rating();
    case TRACKCOLUMN_PATH:
        return track.path();
    case TRACKCOLUMN_ADDED:
        return track.creationTime();
    case TRACKCOLUMN_ID:
        return track.id();
    case TRACKCOLUMN_PERSISTENTID:
        return track.persistentId();
    default:
        return {};
    }
}

QVariant trackHeaderData(int section, int role)
{
    if (role == Qt::DisplayRole && section >= 0 && section < kTrackColumnCount)
        return trackColumnName(section);
    // The alignment does not depend on the section, so even a section beyond 20 gets it.
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignLeft);
    return {};
}

QStringList trackMimeTypes()
{
    return {QStringLiteral("text/uri-list")};
}

QMimeData* trackMimeData(const QAbstractItemModel* model, const QModelIndexList& indexes)
{
    QList<QUrl> urls;
    // Only the row number is remembered, which tells rows apart in a flat model; the parent index
    // plays no part.
    QSet<int> rows;
    for (const QModelIndex& index : indexes) {
        // The cells of one row count once, in whatever order they come.
        if (!index.isValid() || index.model() != model || rows.contains(index.row()))
            continue;
        // Noted before the path is checked, so a row without a file is looked up once, not again
        // for each of its selected cells.
        rows.insert(index.row());
        // The path is taken from the model's display data, so dragging works for a model that
        // shows a path in that column, wherever its rows come from.
        const QString path = index.siblingAtColumn(TRACKCOLUMN_PATH).data().toString();
        if (!path.isEmpty() && common::fileStatus(path).isFile)
            urls.append(QUrl::fromLocalFile(path));
    }
    auto* mime = new QMimeData();
    // When no row names a file the object is still made, with an empty URL list and the text "0
    // tracks".
    mime->setUrls(urls);
    mime->setText(urls.size() == 1 ? QStringLiteral("1 track") : QStringLiteral("%1 tracks").arg(urls.size()));
    return mime;
}
