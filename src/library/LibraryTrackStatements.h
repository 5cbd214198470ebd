#pragma once

#include "library/LibraryTrackRows.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>

class LibraryTrack;

// The statements that write library_tracks for the track model, every value bound, on `db`: the default connection
// (GUI thread) unless a worker gives its own (LibraryWorkerConnection). A failed statement is logged ("db error: "
// and the error text) and reported by the result. The writes pass the library's write-thread check
// (assertLibraryWriteThread).

// The error of the last of these statements that failed on the calling thread.
[[nodiscard]] QSqlError lastTrackStatementError();

struct StoredUrl
{
    int id = 0; // 0: no row has the path
    bool missing = false;
};

// The row that holds `path`, whether marked missing or not. `looked`, when given, is false when the query failed.
[[nodiscard]] StoredUrl storedUrl(const QString& path, bool* looked = nullptr, const QSqlDatabase& db = {});
// Fills `track` from the row `id` (missing or not); false when there is none.
bool readTrackRow(int id, LibraryTrack& track, const QSqlDatabase& db = {});
// INSERT of a new track (persistent id, path, creation time, tags, modification time, tempo, key, rating, play
// count); the new row's id, or -1.
int insertTrackRow(const LibraryTrack& track, const QSqlDatabase& db = {});
// UPDATE of a stored track by its id (everything but the path).
bool updateTrackRow(const LibraryTrack& track);
// The same from the record's values (trackRowOf) on `db`, on any thread with its own connection; only the row that
// still holds the track's path is written, so a write that comes after the track was removed (and its id given to
// another file) changes nothing.
bool updateTrackRow(const TrackRow& values, const QSqlDatabase& db);
// The tags of a track marked missing, its persistent id when the row has none, and the mark cleared.
bool restoreTrackRow(const LibraryTrack& track, const QSqlDatabase& db = {});
bool deleteTrackRow(int id);
// The size, fingerprint and last-modified time of the file of row `id` (fileFingerprint), which tell the file again
// after a move and tell a scan whether it changed.
bool storeFingerprint(int id, const FileFingerprint& fingerprint, const QSqlDatabase& db = {});

// What writePreparedRow stored.
struct WrittenRow
{
    int id = 0;              // the track's id; 0: the path was already in the library; -1: the database refused
    QByteArray persistentId; // the stored track's persistent id
    bool restored = false;   // a track marked missing came back (its row kept, its tags new)
};
// Writes the row of a prepared file on `db` (inside the caller's transaction). A path whose track is marked missing
// keeps that row (id, persistent id, tempo, key, rating, play count and creation time) and takes the new tags; a
// path already in the library is logged and left. Touches no model: any thread with its own connection.
[[nodiscard]] WrittenRow writePreparedRow(const PreparedTrack& prepared, const QSqlDatabase& db = {});

// The same for many files in a row on one connection (the background adder's writer): its statements are prepared
// once, not once per file. Made, used and destroyed on the connection's thread, while the connection is open.
class PreparedRowWriter
{
  public:
    explicit PreparedRowWriter(const QSqlDatabase& db);
    ~PreparedRowWriter();
    PreparedRowWriter(const PreparedRowWriter&) = delete;
    PreparedRowWriter& operator=(const PreparedRowWriter&) = delete;

    [[nodiscard]] WrittenRow write(const PreparedTrack& prepared);

  private:
    QSqlQuery find_;
    QSqlQuery read_;
    QSqlQuery restore_;
    QSqlQuery fingerprint_;
    QSqlQuery insert_;
};
