/*
 * Looks up, reads, inserts, updates, restores, deletes and fingerprints rows of library_tracks
 * through bound SQL statements. The free functions prepare a statement for each call, while
 * PreparedRowWriter keeps its statements prepared and hands them to the same row helpers. Each
 * execution goes through run(), which logs a failure and keeps it for lastTrackStatementError().
 * PreparedRowWriter::write() joins the helpers: it looks the path up, then leaves the row,
 * restores it or inserts a new one, and stores the fingerprint last. The placeholder names in the
 * SQL texts and in the bind functions must change together.
 */
#include "library/LibraryTrackStatements.h"

#include "library/LibraryDatabase.h"
#include "library/LibraryTrack.h"
#include "library/LibraryTrackRows.h"

#include <QSqlError>
#include <QSqlQuery>

namespace
{

// Keeps one error per thread, so a failure on a worker neither shows up on another thread nor
// overwrites its error. A later success does not clear it, so it is meaningful only after a call
// has reported failure.
QSqlError& lastError()
{
    thread_local QSqlError error;
    return error;
}

// Expects all values to be bound already. The query stays active after a success, so the caller
// can still fetch rows or the new id, and has to finish it if it will be used again.
bool run(QSqlQuery& query)
{
    if (query.exec())
        return true;
    lastError() = query.lastError();
    qDebug("db error: %s", qUtf8Printable(query.lastError().text()));
    return false;
}

// Seconds since 1970 as a 64-bit number (past 2038 too); NULL for a record without a creation time.
QVariant creationValue(const LibraryTrack& track)
{
    // The null carries the integer type and is bound as SQL NULL, which keeps "no creation time"
    // apart from 0, the first second of 1970.
    if (!track.creationTime().isValid())
        return QVariant(QMetaType::fromType<qlonglong>());
    return QVariant(static_cast<qlonglong>(track.creationTime().toSecsSinceEpoch()));
}

// Seconds since 1970 as a 64-bit number (past 2038 too); NULL for a row without a creation time.
QVariant creationValue(const TrackRow& row)
{
    if (!row.creationTime.isValid())
        return QVariant(QMetaType::fromType<qlonglong>());
    return QVariant(static_cast<qlonglong>(row.creationTime.toSecsSinceEpoch()));
}

// Shared by bindAll() and restoreRow(). Tempo, key, rating, play count and creation time stay out
// of it, because kRestore has no placeholders for them and leaves those columns as they are.
void bindTags(QSqlQuery& query, const LibraryTrack& track)
{
    query.bindValue(QStringLiteral(":artist"), track.artist());
    query.bindValue(QStringLiteral(":title"), track.title());
    query.bindValue(QStringLiteral(":album"), track.album());
    query.bindValue(QStringLiteral(":year"), track.year());
    query.bindValue(QStringLiteral(":comment"), track.comment());
    query.bindValue(QStringLiteral(":track"), track.trackNumber());
    query.bindValue(QStringLiteral(":genre"), track.genre());
    query.bindValue(QStringLiteral(":length"), track.length());
    query.bindValue(QStringLiteral(":modTime"), track.modificationTime());
}

// Leaves :url and :id to the caller, since the insert needs only the first and the update by track
// only the second.
void bindAll(QSqlQuery& query, const LibraryTrack& track)
{
    bindTags(query, track);
    query.bindValue(QStringLiteral(":persistent_id"), persistentIdValue(track.persistentId()));
    query.bindValue(QStringLiteral(":tempo"), track.tempo());
    query.bindValue(QStringLiteral(":key"), track.key());
    query.bindValue(QStringLiteral(":rating"), track.rating());
    query.bindValue(QStringLiteral(":playCount"), track.playCount());
    query.bindValue(QStringLiteral(":createdAt"), creationValue(track));
}

// bindAll from the plain values of a record.
void bindAll(QSqlQuery& query, const TrackRow& row)
{
    query.bindValue(QStringLiteral(":artist"), row.artist);
    query.bindValue(QStringLiteral(":title"), row.title);
    query.bindValue(QStringLiteral(":album"), row.album);
    query.bindValue(QStringLiteral(":year"), row.year);
    query.bindValue(QStringLiteral(":comment"), row.comment);
    query.bindValue(QStringLiteral(":track"), row.trackNumber);
    query.bindValue(QStringLiteral(":genre"), row.genre);
    query.bindValue(QStringLiteral(":length"), row.length);
    query.bindValue(QStringLiteral(":modTime"), row.modifiedAt.toDateTime());
    query.bindValue(QStringLiteral(":persistent_id"), persistentIdValue(row.persistentId));
    query.bindValue(QStringLiteral(":tempo"), row.tempo);
    query.bindValue(QStringLiteral(":key"), row.key);
    query.bindValue(QStringLiteral(":rating"), row.rating);
    query.bindValue(QStringLiteral(":playCount"), row.playCount);
    query.bindValue(QStringLiteral(":createdAt"), creationValue(row));
}

} // namespace

QSqlError lastTrackStatementError()
{
    return lastError();
}

namespace
{

// findUrl() reads these columns by position: id is 0, missing is 1.
const char* const kFindUrl = "SELECT id, missing FROM library_tracks WHERE url = :url";
const char* const kInsert =
    "INSERT INTO library_tracks(persistent_id, url, creation_time, artist, title, album, year, comment, track, genre, "
    "length, modified_at, tempo, key, rating, play_count)values(:persistent_id, :url, :createdAt, :artist, :title, "
    ":album, :year, :comment, :track, :genre, :length, :modTime, :tempo, :key, :rating, :playCount)";
// The coalesce keeps a persistent id the row already has and takes the bound one only where the
// column is NULL. Clearing the missing mark in the same statement means the row never has new tags
// while still marked missing.
const char* const kRestore =
    "UPDATE library_tracks SET artist = :artist, title = :title, album = :album, year = :year, comment = :comment, "
    "track = :track, genre = :genre, length = :length, modified_at = :modTime, missing = 0, persistent_id = "
    "coalesce(persistent_id, :persistent_id) WHERE id = :id";
const char* const kFingerprint =
    "UPDATE library_tracks SET file_size = :size, fingerprint = :digest, file_modified = :modified WHERE id = :id";

// Takes the column list from trackRowColumns(), because trackRowFrom() in readRow() decodes the
// result of this query; a list written out here could drift from it.
QString readText()
{
    return QStringLiteral("SELECT %1 FROM library_tracks WHERE id = :id").arg(trackRowColumns());
}

// A default StoredUrl comes back both when no row has the path and when the query failed; only
// `looked` tells the two apart, so a caller about to insert has to check it.
StoredUrl findUrl(QSqlQuery& query, const QString& path, bool* looked)
{
    query.bindValue(QStringLiteral(":url"), path);
    const bool ran = run(query);
    if (looked != nullptr)
        *looked = ran;
    StoredUrl found;
    if (ran && query.next())
        found = {query.value(0).toInt(), query.value(1).toInt() != 0};
    // Ends the SELECT at once, so that a kept query does not hold its read open and can be bound
    // again for the next path.
    query.finish();
    return found;
}

// False covers both a missing row and a failed query. `track` is filled only when a row was
// fetched, and before finish(), which gives up the row.
bool readRow(QSqlQuery& query, int id, LibraryTrack& track)
{
    query.bindValue(QStringLiteral(":id"), id);
    const bool found = run(query) && query.next();
    if (found)
        fillTrack(track, trackRowFrom(query));
    query.finish();
    return found;
}

int insertRow(QSqlQuery& query, const LibraryTrack& track)
{
    bindAll(query, track);
    // An empty path is stored as NULL rather than as an empty string; the update from a TrackRow
    // relies on the same mapping to find such a row again.
    query.bindValue(QStringLiteral(":url"),
                    track.path().isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(track.path()));
    // The id is read before finish(), which makes the query inactive.
    const int id = run(query) ? query.lastInsertId().toInt() : -1;
    query.finish();
    return id;
}

// Binds every placeholder of kRestore anew, so nothing of the previous track stays behind when the
// query is reused. True means the statement ran, not that a row matched.
bool restoreRow(QSqlQuery& query, const LibraryTrack& track)
{
    bindTags(query, track);
    query.bindValue(QStringLiteral(":persistent_id"), persistentIdValue(track.persistentId()));
    query.bindValue(QStringLiteral(":id"), track.id());
    const bool ran = run(query);
    query.finish();
    return ran;
}

bool fingerprintRow(QSqlQuery& query, int id, const FileFingerprint& fingerprint)
{
    query.bindValue(QStringLiteral(":size"), fingerprint.size);
    query.bindValue(QStringLiteral(":digest"), fingerprint.digest);
    query.bindValue(QStringLiteral(":modified"), fingerprint.modified);
    query.bindValue(QStringLiteral(":id"), id);
    const bool ran = run(query);
    query.finish();
    return ran;
}

// An invalid `db`, such as the default argument of the public functions, makes QSqlQuery use the
// default connection. Forward-only has to be set before the statement is prepared; it suits the
// SELECTs here, which read at most one row and never step back.
QSqlQuery prepared(const QSqlDatabase& db, const QString& text, bool forwardOnly = false)
{
    QSqlQuery query(db);
    query.setForwardOnly(forwardOnly);
    query.prepare(text);
    return query;
}

} // namespace

StoredUrl storedUrl(const QString& path, bool* looked, const QSqlDatabase& db)
{
    assertLibraryWriteThread(); // the look-up before a write
    QSqlQuery query = prepared(db, QLatin1String(kFindUrl), true);
    return findUrl(query, path, looked);
}

bool readTrackRow(int id, LibraryTrack& track, const QSqlDatabase& db)
{
    QSqlQuery query = prepared(db, readText(), true);
    return readRow(query, id, track);
}

int insertTrackRow(const LibraryTrack& track, const QSqlDatabase& db)
{
    assertLibraryWriteThread();
    QSqlQuery query = prepared(db, QLatin1String(kInsert));
    return insertRow(query, track);
}

// Runs on the default connection. An id that no row has still gives true, because an UPDATE that
// matches nothing is no error.
bool updateTrackRow(const LibraryTrack& track)
{
    assertLibraryWriteThread();
    QSqlQuery query;
    query.prepare(QStringLiteral(
        "UPDATE library_tracks SET persistent_id = :persistent_id, tempo = :tempo, key = :key, rating = :rating, "
        "play_count = :playCount, creation_time = :createdAt, artist = :artist, title = :title, album = :album, year = "
        ":year, comment = :comment, track = :track, genre = :genre, length = :length, modified_at = :modTime WHERE id "
        "= :id"));
    bindAll(query, track);
    query.bindValue(QStringLiteral(":id"), track.id());
    return run(query);
}

bool updateTrackRow(const TrackRow& values, const QSqlDatabase& db)
{
    assertLibraryWriteThread();
    QSqlQuery query(db);
    // The url is compared with IS because = never matches NULL: a row stored without a path would
    // otherwise never be updated. When id and path no longer belong together, no row changes and
    // the result is still true.
    query.prepare(QStringLiteral(
        "UPDATE library_tracks SET persistent_id = :persistent_id, tempo = :tempo, key = :key, rating = :rating, "
        "play_count = :playCount, creation_time = :createdAt, artist = :artist, title = :title, album = :album, year = "
        ":year, comment = :comment, track = :track, genre = :genre, length = :length, modified_at = :modTime WHERE id "
        "= :id AND url IS :url"));
    bindAll(query, values);
    query.bindValue(QStringLiteral(":id"), values.id);
    query.bindValue(QStringLiteral(":url"),
                    values.path.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(values.path));
    return run(query);
}

bool restoreTrackRow(const LibraryTrack& track, const QSqlDatabase& db)
{
    assertLibraryWriteThread();
    QSqlQuery query = prepared(db, QLatin1String(kRestore));
    return restoreRow(query, track);
}

// True means the statement ran; deleting an id that is already gone counts as success.
bool deleteTrackRow(int id)
{
    assertLibraryWriteThread();
    QSqlQuery query;
    query.prepare(QStringLiteral("DELETE FROM library_tracks WHERE id = :id"));
    query.bindValue(QStringLiteral(":id"), id);
    return run(query);
}

bool storeFingerprint(int id, const FileFingerprint& fingerprint, const QSqlDatabase& db)
{
    assertLibraryWriteThread();
    QSqlQuery query = prepared(db, QLatin1String(kFingerprint));
    return fingerprintRow(query, id, fingerprint);
}

// The two SELECTs are forward-only, the writes are not. All are prepared on `db`, so that
// connection has to outlive this object.
PreparedRowWriter::PreparedRowWriter(const QSqlDatabase& db)
    : find_(prepared(db, QLatin1String(kFindUrl), true))
    , read_(prepared(db, readText(), true))
    , restore_(prepared(db, QLatin1String(kRestore)))
    , fingerprint_(prepared(db, QLatin1String(kFingerprint)))
    , insert_(prepared(db, QLatin1String(kInsert)))
{}

PreparedRowWriter::~PreparedRowWriter() = default;

WrittenRow writePreparedRow(const PreparedTrack& prepared, const QSqlDatabase& db)
{
    PreparedRowWriter writer(db);
    return writer.write(prepared);
}

// Returns from one of three paths: the file's track is present (id 0), it was marked missing and
// is restored, or it is new and inserted. Any failed statement gives -1. No transaction is begun
// or rolled back here, so after -1 the caller has to undo statements that had already run.
WrittenRow PreparedRowWriter::write(const PreparedTrack& prepared)
{
    assertLibraryWriteThread();
    WrittenRow written;
    bool looked = false;
    const StoredUrl stored = findUrl(find_, prepared.path, &looked);
    // A failed look-up must not pass for "no row": the code below would go on to insert a path
    // that may already be stored.
    if (!looked) {
        written.id = -1;
        return written;
    }
    if (stored.id > 0 && !stored.missing) {
        qDebug("db error: %s is already in the library", qUtf8Printable(prepared.path));
        return written;
    }
    if (stored.id > 0) {
        // A track marked missing comes back with its own row; only its tags are read anew.
        LibraryTrack restored;
        if (!readRow(read_, stored.id, restored)) {
            written.id = -1;
            return written;
        }
        restored.applyTags(prepared.tags);
        // Set after the stored row was read, since readRow() fills the record with the old values
        // first.
        restored.setModificationTime(prepared.modificationTime.toLocalTime());
        // A row stored without a persistent id (one made before every file had one) takes the file's.
        if (restored.persistentId().isEmpty())
            restored.setPersistentId(prepared.persistentId);
        // The fingerprint is written only once the restore has succeeded, and only if there is a
        // valid one; without it the row keeps its earlier fingerprint and still counts as
        // restored.
        if (!restoreRow(restore_, restored) ||
            (prepared.fingerprint.isValid() && !fingerprintRow(fingerprint_, stored.id, prepared.fingerprint))) {
            written.id = -1;
            return written;
        }
        written.id = stored.id;
        // Reports the id the row ends up with: its own if it had one, otherwise the file's,
        // matching the coalesce in kRestore.
        written.persistentId = restored.persistentId();
        written.restored = true;
        return written;
    }
    LibraryTrack track;
    track.setPersistentId(prepared.persistentId);
    track.setPath(prepared.path);
    track.applyTags(prepared.tags);
    track.setTempo(prepared.tempo);
    track.setPlayCount(0);
    track.setRating(0);
    // Built from whole seconds because the column stores whole seconds, so the record and its row
    // agree.
    track.setCreationTime(QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC));
    track.setModificationTime(prepared.modificationTime.toLocalTime());
    int id = insertRow(insert_, track);
    // The fingerprint needs the new row's id, so it can only follow the insert. If it fails, the
    // result is -1 although the insert has run.
    if (id > 0 && prepared.fingerprint.isValid() && !fingerprintRow(fingerprint_, id, prepared.fingerprint))
        id = -1;
    // An id of 0 is turned into -1 as well, because 0 in WrittenRow means the path was already in
    // the library.
    written.id = id <= 0 ? -1 : id;
    if (written.id > 0)
        written.persistentId = prepared.persistentId;
    return written;
}
