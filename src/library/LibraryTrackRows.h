#pragma once

#include "library/TrackTags.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

class LibraryTrack;
class PersistentIdProgressive;
class QSqlQuery;

// The plain values of one row of library_tracks, as the track model shows and the lookups turn into records.
struct TrackRow
{
    int id = -1;
    QByteArray persistentId;
    QString path;
    double tempo = 0.0;    // already rounded to a whole number (loadedTempo)
    bool analysed = false; // the analysis has run (a tempo of 0 then means no steady beat was found)
    QString key;
    int playCount = 0;
    int rating = 0;
    QDateTime creationTime; // invalid when the column is NULL
    QString artist;
    QString title;
    QString album;
    int year = 0;
    QString comment;
    int trackNumber = 0;
    QString genre;
    int length = 0;
    // The stored value; turned into a date-time only when a record is made (fillTrack), as views never show it.
    QVariant modifiedAt;
};

// The columns every row read selects, in TrackRow's order (names as in library_tracks).
[[nodiscard]] QString trackRowColumns();
// Reads the rows of one executed query; columns are found by name once, a missing one gives an empty or zero value.
class TrackRowReader
{
  public:
    explicit TrackRowReader(const QSqlQuery& query);
    // The row the query stands on.
    [[nodiscard]] TrackRow row() const;

  private:
    [[nodiscard]] QVariant value(int column) const;

    const QSqlQuery& query_;
    int columns_[18];
};

// The row the query stands on (one row; TrackRowReader for many).
[[nodiscard]] TrackRow trackRowFrom(const QSqlQuery& query);
// Sets every stored field of `track` from `row` and clears its changed mark.
void fillTrack(LibraryTrack& track, const TrackRow& row);
// The stored fields of `track` as a plain value (fillTrack's inverse; the tempo as the record holds it, and
// modifiedAt its date-time): what a write of the record on another thread needs.
[[nodiscard]] TrackRow trackRowOf(const LibraryTrack& track);

// A stored or typed tempo taken to the nearest whole number, halves up (127.5 -> 128, 127.49 -> 127).
[[nodiscard]] double roundedTempo(const QVariant& value);

// The tempo of the first "BEAT" block of the first container of the track-data file at `path`, truncated toward
// zero; 0 when the file is missing, unreadable or has no such block.
[[nodiscard]] double trackDataTempo(const QString& path);

// What tells a file's content from every other's, so that a file that was moved, renamed or swapped with another is
// known again, and a user's data only ever follows the file that is certainly the same: its size and the BLAKE2b
// digest (256 bits) of its whole content. Beside them its last-modified time, which with the size tells a scan
// whether a file at a known path may have changed without reading it.
//
// Rows stored before the whole content was read hold a 16-byte MD5 digest of three 16 KB pieces of the file (start,
// middle, end): two different files can agree on it, so it is never taken as a match. A scan that finds such a
// row's file at its path stores the whole-content fingerprint in its place (isWholeFileDigest tells them apart).
struct FileFingerprint
{
    static constexpr qsizetype kDigestBytes = 32;
    qint64 size = -1;
    qint64 modified = -1; // the last-modified time, milliseconds since 1970 (UTC)
    QByteArray digest;    // empty: the file could not be read
    [[nodiscard]] bool isValid() const { return !digest.isEmpty(); }
};
// Whether a stored digest is of a whole file (FileFingerprint), not one of the older three-piece digests.
[[nodiscard]] inline bool isWholeFileDigest(const QByteArray& digest)
{
    return digest.size() == FileFingerprint::kDigestBytes;
}
// The fingerprint of the file at `path` (read by its bytes, a name that is not UTF-8 too), read whole; invalid when
// it cannot be read or changes while it is read. Any thread.
[[nodiscard]] FileFingerprint fileFingerprint(const QString& path);

// What adding a file needs from the file itself, read off the GUI thread by the background adder or on the caller's
// thread by LibraryTrackModel::addTrack.
struct PreparedTrack
{
    QString path; // native separators
    QByteArray persistentId;
    TrackTags tags;
    double tempo = 0.0;
    QDateTime modificationTime; // UTC
    // The file exists and could be opened for reading.
    bool readable = false;
    // The audio probe, when one was given, found audio the decoders can open (always true without one).
    bool audio = true;
    // Of a readable audio file: stored with the row, to know the file again after a move.
    FileFingerprint fingerprint;
};

using TagReader = std::function<TrackTags(const QString& path)>;
// Whether the file at the path is audio that can be played. Any thread.
using AudioProbe = std::function<bool(const QString& path)>;

// Whether one of the decoders opens the file (by its extension) and finds samples in it: false for an empty,
// truncated or foreign file that merely bears an audio file's name. Opens and closes the file on the calling thread.
[[nodiscard]] bool decodersOpen(const QString& path);
// The one rule for what is audio, wherever files become tracks (scans, drops on decks and collections, analysis,
// single additions): an audio file's extension (isAudioFilePath), not a macOS resource file ("._name", the copy of
// another file's metadata), and the decoders open it and find samples (decodersOpen). Any thread.
[[nodiscard]] bool isAudioFile(const QString& path);

// Reads the persistent id (with `maker`; none without it), the tags (with `reader`), the tempo of an existing
// track-data file and the file's last-modified time. A readable file that the maker cannot tell apart from another
// by its content (a byte-identical copy, an empty or tiny file) gets a new id of its own: ids belong to files, not to
// contents. With `probe`, a readable file the probe rejects is marked not audio and nothing more is read. Any
// thread: touches nothing but the files and the maker.
[[nodiscard]] PreparedTrack prepareTrack(const QString& path, PersistentIdProgressive* maker, const TagReader& reader,
                                         const AudioProbe& probe = {});
