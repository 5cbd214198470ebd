#pragma once

#include <QModelIndexList>
#include <QStringList>
#include <QVariant>

class LibraryTrack;
class QAbstractItemModel;
class QMimeData;

// The 21 columns that every track model and the track table share, in this order, with their header texts
// ("Title" to "Persistent ID"). Filters, the search, the column chooser and the saved header state rely on the
// numbers.
enum TrackColumn
{
    TRACKCOLUMN_TITLE = 0,
    TRACKCOLUMN_ARTIST = 1,
    TRACKCOLUMN_ALBUM = 2,
    TRACKCOLUMN_REMIXER = 3,
    TRACKCOLUMN_COMPOSER = 4,
    TRACKCOLUMN_LABEL = 5,
    TRACKCOLUMN_YEAR = 6,
    TRACKCOLUMN_COMMENT = 7,
    TRACKCOLUMN_TRACK = 8,
    TRACKCOLUMN_GENRE = 9,
    TRACKCOLUMN_LENGTH = 10,
    TRACKCOLUMN_ART = 11,
    TRACKCOLUMN_BPM = 12,
    TRACKCOLUMN_KEY = 13,
    TRACKCOLUMN_PLAYCOUNT = 14,
    TRACKCOLUMN_RATING = 15,
    TRACKCOLUMN_GROUPING = 16,
    TRACKCOLUMN_PATH = 17,
    TRACKCOLUMN_ADDED = 18,
    TRACKCOLUMN_ID = 19,
    TRACKCOLUMN_PERSISTENTID = 20,
};

inline constexpr int kTrackColumnCount = 21;

// A role the in-memory track models (iTunes, local folder) answer with the row's LibraryTrack* (or null), so that the
// table's search reads every tag field of a row, also those no column shows.
inline constexpr int kTrackRecordRole = Qt::UserRole + 0x5452;

// The header text of the column; empty outside 0..20.
[[nodiscard]] QString trackColumnName(int column);

// The record's value of a column as the track models show it: texts, numbers, the length text ("m:ss"), the cover
// image, the tempo, the creation time (column 18) and the persistent id; an invalid value for the columns no record
// fills (3, 4, 5, 16). Each model chooses the columns it fills.
[[nodiscard]] QVariant trackRecordValue(const LibraryTrack& track, int column);

// The track models' header data: the column's text for the display role and a section below 21 (either orientation),
// left alignment for the alignment role; an invalid value otherwise (the caller then asks its base model).
[[nodiscard]] QVariant trackHeaderData(int section, int role);

// The one MIME type of dragged tracks: "text/uri-list".
[[nodiscard]] QStringList trackMimeTypes();

// The drag data of `indexes` of `model`: each row counts once, and a row whose path (column 17) names an existing
// file adds that file's URL. The text is "1 track" for one URL, else the
// number of URLs and " tracks". New, owned by the caller.
[[nodiscard]] QMimeData* trackMimeData(const QAbstractItemModel* model, const QModelIndexList& indexes);
