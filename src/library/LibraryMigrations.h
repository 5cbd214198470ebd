#pragma once

#include <QSqlDatabase>
#include <QStringList>

#include <vector>

// Numbered changes of the library's schema after its three original tables. The database's "PRAGMA user_version"
// holds the number of migrations applied. Migration n (counted from 1) runs in one transaction together with the
// bump of user_version to n; a statement that fails rolls the whole migration back (tables and version stay as they
// were), is logged, and stops the migrating: the next start tries again.
//
// 1: library_tracks gains analysed (the track-data file existed when last checked) and missing (the file vanished
//    at a scan; the row is kept for the file's return), integers defaulting to 0; collections_tracks is indexed by
//    collection_id and by track_id.
// 2: library_tracks gains file_size and fingerprint (the file's size in bytes and fileFingerprint's digest, NULL until
//    the file was read): a file that was moved or renamed inside the library folder is known again by them.
// 3: library_tracks gains file_modified (the file's last-modified time in milliseconds since 1970 when its
//    fingerprint was taken) and an index on fingerprint: a file at a known path whose size or time changed is read
//    again, and its content looked up among the tracks' (a file swapped with another, or renamed over it).
//
// GUI thread (the connection's thread).

// The migrations of this program, in order.
[[nodiscard]] const std::vector<QStringList>& libraryMigrations();

// Applies those of `migrations` beyond the database's user_version, in order. Returns the user_version reached
// (unchanged when the database is newer than the list: it is left alone). -1 when the version cannot be read.
// `error`, when given, receives what failed (empty when nothing did).
int migrateLibraryDatabase(QSqlDatabase& db, const std::vector<QStringList>& migrations, QString* error = nullptr);

// The database's user_version; -1 when it cannot be read.
[[nodiscard]] int libraryDatabaseVersion(QSqlDatabase& db);
