#include "library/LibraryTrackStatements.h"

#include "library/LibraryDatabase.h"
#include "library/LibraryTrack.h"
#include "library/LibraryTrackRows.h"

#include <QSqlError>
#include <QSqlQuery>

namespace
{

QSqlError& lastError()
{
    static QSqlError error;
    return error;
}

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
    if (!track.creationTime().isValid())
        return QVariant(QMetaType::fromType<qlonglong>());
    return QVariant(static_cast<qlonglong>(track.creationTime().toSecsSinceEpoch()));
}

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

} // namespace

QSqlError lastTrackStatementError()
{
    return lastError();
}

StoredUrl storedUrl(const QString& path, bool* looked)
{
    QSqlQuery query;
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT id, missing FROM library_tracks WHERE url = :url"));
    query.bindValue(QStringLiteral(":url"), path);
    const bool ran = run(query);
    if (looked != nullptr)
        *looked = ran;
    if (!ran || !query.next())
        return {};
    return {query.value(0).toInt(), query.value(1).toInt() != 0};
}

bool readTrackRow(int id, LibraryTrack& track)
{
    QSqlQuery query;
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT %1 FROM library_tracks WHERE id = :id").arg(trackRowColumns()));
    query.bindValue(QStringLiteral(":id"), id);
    if (!run(query) || !query.next())
        return false;
    fillTrack(track, trackRowFrom(query));
    return true;
}

int insertTrackRow(const LibraryTrack& track)
{
    QSqlQuery query;
    query.prepare(QStringLiteral(
        "INSERT INTO library_tracks(persistent_id, url, creation_time, artist, title, album, year, comment, track, "
        "genre, length, modified_at, tempo, key, rating, play_count)values(:persistent_id, :url, :createdAt, :artist, "
        ":title, :album, :year, :comment, :track, :genre, :length, :modTime, :tempo, :key, :rating, :playCount)"));
    bindAll(query, track);
    query.bindValue(QStringLiteral(":url"),
                    track.path().isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(track.path()));
    if (!run(query))
        return -1;
    return query.lastInsertId().toInt();
}

bool updateTrackRow(const LibraryTrack& track)
{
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

bool restoreTrackRow(const LibraryTrack& track)
{
    QSqlQuery query;
    query.prepare(QStringLiteral(
        "UPDATE library_tracks SET artist = :artist, title = :title, album = :album, year = :year, comment = "
        ":comment, track = :track, genre = :genre, length = :length, modified_at = :modTime, missing = 0, "
        "persistent_id = coalesce(persistent_id, :persistent_id) WHERE id = :id"));
    bindTags(query, track);
    query.bindValue(QStringLiteral(":persistent_id"), persistentIdValue(track.persistentId()));
    query.bindValue(QStringLiteral(":id"), track.id());
    return run(query);
}

bool deleteTrackRow(int id)
{
    QSqlQuery query;
    query.prepare(QStringLiteral("DELETE FROM library_tracks WHERE id = :id"));
    query.bindValue(QStringLiteral(":id"), id);
    return run(query);
}
