#pragma once

#include <QByteArray>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

// The library's database: the file "Kestro.db" in the per-user data folder on the toolkit's default connection
// (driver "QSQLITE"), opened once by the start routine and closed at shut-down. Only the GUI thread uses that
// connection. Bulk writes (the background adder's rows, the folder scan's marks) run on workers, each over a
// connection of its own (LibraryWorkerConnection), and hand the GUI thread what it must show. Every statement of the
// library binds its values (":name" placeholders); none is put together from outside text.
//
// Tables: library_tracks, collections_tracks and collections, created by the three CREATE TABLE statements of the
// original schema, then brought up to date by numbered migrations (LibraryMigrations.h).

// Opens "Kestro.db" in os::file::dataLocation() (the folder and its missing parents are made first) with the journal in
// WAL mode and synchronous FULL, creates the tables and runs the migrations. When the file cannot be opened it writes
// "could not open database" to the toolkit's debug output and creates nothing; the start goes on, and every later
// query fails quietly and yields no rows. When a migration fails, the file is put back as it was before this open
// (a copy made beside it first, "Kestro.db.before-upgrade", while upgrading) and the connection is closed: no
// library is opened over a half-upgraded file. True when the database is open; otherwise `failure` (when given)
// receives a message for the user naming the file and what failed. An open default connection is closed and
// reopened.
bool openLibraryDatabase(QString* failure = nullptr);
// The same in `folder` (the per-user data folder; tests give their own), with the program's migrations or others.
bool openLibraryDatabaseIn(const QString& folder, QString* failure = nullptr);
bool openLibraryDatabaseIn(const QString& folder, const std::vector<QStringList>& migrations, QString* failure);
// Closes the default connection (its handle stays registered, so that models that still hold it fail quietly).
void closeLibraryDatabase();

// How long a statement waits for another connection (another program) to let go of the database's write lock
// before it fails as busy.
inline constexpr int kLibraryBusyTimeoutMs = 5000;
// The busy timeout that worker connections opened from now on take (kLibraryBusyTimeoutMs unless set; tests
// shorten it). Any thread.
[[nodiscard]] int libraryWorkerBusyTimeoutMs();
void setLibraryWorkerBusyTimeoutMs(int milliseconds);

// A connection of the calling thread (a worker) to the database the default connection has open, under a name of
// its own, with the same journal, synchronous mode and busy timeout (libraryWorkerBusyTimeoutMs). Writes through it
// wait for the write lock on the worker, never on the GUI thread. Made, used and destroyed on one thread; when the
// default connection has no file open the connection is not open and every statement on it fails.
class LibraryWorkerConnection
{
  public:
    LibraryWorkerConnection();
    ~LibraryWorkerConnection();
    LibraryWorkerConnection(const LibraryWorkerConnection&) = delete;
    LibraryWorkerConnection& operator=(const LibraryWorkerConnection&) = delete;

    [[nodiscard]] QSqlDatabase& db() { return db_; }
    [[nodiscard]] bool isOpen() const { return db_.isOpen(); }

  private:
    QString name_;
    QSqlDatabase db_;
};

// The thread check of the library's write path (beginWriteTransaction and the track statements' writes): while the
// GUI thread's writes are forbidden, a write made on the application's main thread fails an assertion (the
// assertion-keeping builds: tests). Tests forbid them around work that must write on workers. Any thread.
void forbidGuiThreadLibraryWrites(bool forbidden);
void assertLibraryWriteThread();
// The same for the reads of a whole table that belong on workers (the analysis queue's paths, the track table's
// ordered ids, its search text): while the GUI thread's bulk reads are forbidden, or its writes are, such a read made
// on the application's main thread fails an assertion. Any thread.
void forbidGuiThreadLibraryBulkReads(bool forbidden);
void assertLibraryBulkReadThread();

// Begins a write transaction on `db` that takes the write lock at once (BEGIN IMMEDIATE), waiting up to the busy
// timeout for it. Reads inside it see the latest rows, so no write of it can fail because another connection wrote
// meanwhile. Ended by db.commit() or db.rollback(). False (logged) when the lock could not be had; `error`, when
// given, receives the error.
bool beginWriteTransaction(QSqlDatabase& db, QSqlError* error = nullptr);
// Commits the transaction on `db` through a statement of its own: the error of a failed commit then carries SQLite's
// result code (the driver's own commit passes on only the text), so that a full disk or a busy database is known as
// such. False (logged) when it failed; the caller rolls back. `error`, when given, receives the error.
bool commitWriteTransaction(QSqlDatabase& db, QSqlError* error = nullptr);
// Whether `error` is SQLite's "database is busy" or "database is locked": another connection holds the lock, and
// the same write may succeed later.
[[nodiscard]] bool isBusyError(const QSqlError& error);
// Whether `error` is SQLite's "database or disk is full": the disk that holds the database took no more.
[[nodiscard]] bool isFullError(const QSqlError& error);

// The bulk writers (the background adder, the folder scan) keep the write-ahead journal within a small multiple of
// the database: after each of their commits, a journal grown past the database's size (and past this floor, so that
// a small library is not copied at every commit) is copied into the database and emptied. A first scan of a large
// folder thus needs little more disk than the database itself, not ten times as much.
inline constexpr qint64 kLibraryJournalFloorBytes = 4 * 1024 * 1024;
// The floor in force (kLibraryJournalFloorBytes unless set; tests lower it). Any thread.
[[nodiscard]] qint64 libraryJournalFloorBytes();
void setLibraryJournalFloorBytes(qint64 bytes);
// On a bulk writer's connection, after a commit: when the journal is past the bound, a checkpoint that empties it.
// It waits a moment (200 ms) for readers of older rows; when they hold on, it is tried again once the journal has
// grown by half the bound. False when the checkpoint failed (the disk full: `error`, when given, tells); the rows
// committed stand.
bool boundLibraryJournal(QSqlDatabase& db, QSqlError* error = nullptr);
// A page limit for the worker connections opened from now on (0: none): their writes past it fail as on a full disk.
// For tests.
void setLibraryWorkerMaxPageCount(int pages);

// The file name of the database inside the data folder.
inline constexpr const char* kLibraryDatabaseFileName = "Kestro.db";

// A persistent id as the library binds it in library_tracks.persistent_id and collections_tracks.track_id: always
// a BLOB, so that the two columns compare equal in joins whoever wrote them; an empty id is NULL, so that any number
// of tracks without an id pass the unique constraint.
[[nodiscard]] QVariant persistentIdValue(const QByteArray& id);
