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

// What tells a file's content from another's without reading it whole, so that a file that was moved or renamed is
// known again: its size and the MD5 digest of its size and of three pieces of kPieceBytes (its start, its middle and
// its end; the whole file when it is no larger). Two different files agree only when they have the same size to the
// byte and the same bytes in all three pieces.
struct FileFingerprint
{
    static constexpr qint64 kPieceBytes = 16 * 1024;
    qint64 size = -1;
    QByteArray digest; // empty: the file could not be read
    [[nodiscard]] bool isValid() const { return !digest.isEmpty(); }
};
// The fingerprint of the file at `path` (read by its bytes, a name that is not UTF-8 too). Any thread.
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
