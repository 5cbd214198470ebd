#pragma once

#include <QSqlError>
#include <QString>

class LibraryTrack;

// The statements that write library_tracks for the track model, on the default connection, every value bound.
// A failed statement is logged ("db error: " and the error text) and reported by the result.

// The error of the last of these statements that failed (GUI thread).
[[nodiscard]] QSqlError lastTrackStatementError();

struct StoredUrl
{
    int id = 0; // 0: no row has the path
    bool missing = false;
};

// The row that holds `path`, whether marked missing or not. `looked`, when given, is false when the query failed.
[[nodiscard]] StoredUrl storedUrl(const QString& path, bool* looked = nullptr);
// Fills `track` from the row `id` (missing or not); false when there is none.
bool readTrackRow(int id, LibraryTrack& track);
// INSERT of a new track (persistent id, path, creation time, tags, modification time, tempo, key, rating, play
// count); the new row's id, or -1.
int insertTrackRow(const LibraryTrack& track);
// UPDATE of a stored track by its id (everything but the path).
bool updateTrackRow(const LibraryTrack& track);
// The tags of a track marked missing, its persistent id when the row has none, and the mark cleared.
bool restoreTrackRow(const LibraryTrack& track);
bool deleteTrackRow(int id);
