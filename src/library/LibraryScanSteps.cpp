/*
 * Does the database work of a library folder scan: it reads the stored tracks in pages and writes
 * their missing and analysed marks. Each writing function runs in a write transaction of its own.
 * The Listed records link the steps: markMissing returns those it marked in the form hideMissing
 * takes, and unchangedReturns yields those markReturned accepts.
 */
#include "library/LibraryScanSteps.h"

#include "common/FileNames.h"
#include "common/TextHelpers.h"
#include "engine/decoder/DecoderFactory.h"
#include "library/Library.h"
#include "library/LibraryDatabase.h"
#include "library/LibraryTrackModel.h"
#include "library/LibraryTrackRows.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <vector>

namespace
{

void logError(const QString& text)
{
    qDebug("db error: %s", qUtf8Printable(text));
}

// Commits, or rolls back and logs; whether the writes stand.
bool commit(QSqlDatabase& db, QSqlError* error)
{
    // Kept in a local so the text of the failed commit is held before the rollback, which may set
    // the connection's error anew.
    QSqlError failure;
    if (commitWriteTransaction(db, &failure))
        return true;
    if (error != nullptr)
        *error = failure;
    db.rollback();
    return false;
}

} // namespace

namespace LibraryScanSteps
{

QStringList audioFileExtensions()
{
    std::vector<String> extensions;
    engine::decoder::supportedAudioExtensions(extensions);
    QStringList result;
    for (const String& extension : extensions)
        result.append(common::stringToQString(extension));
    return result;
}

// macOS writes such companions beside real files on some volumes: "._song.mp3" has an audio
// extension but no audio. Expects the bare name, as a full path would not begin with the prefix.
bool isResourceFile(const QString& fileName)
{
    return fileName.startsWith(QLatin1String("._"));
}

// Pages by id: the caller passes the last id it received as afterId. With ids 3, 7 and 9 and a
// limit of 2, 0 yields 3 and 7, then 7 yields 9. Unlike an offset, this does not skip rows when
// tracks of an earlier page are marked missing in between. A failed query also gives an empty
// list.
QList<Listed> listedTracks(int afterId, int limit, const QSqlDatabase& db)
{
    QList<Listed> result;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral(
        "SELECT id, url, coalesce(analysed, 0), file_size, file_modified, fingerprint FROM library_tracks WHERE id > "
        ":after AND coalesce(missing, 0) = 0 ORDER BY id LIMIT :limit"));
    query.bindValue(QStringLiteral(":after"), afterId);
    query.bindValue(QStringLiteral(":limit"), limit);
    if (!query.exec()) {
        logError(query.lastError().text());
        return result;
    }
    while (query.next()) {
        Listed track{query.value(0).toInt(), query.value(1).toString(), query.value(2).toInt() != 0};
        const QVariant size = query.value(3);
        const QVariant modified = query.value(4);
        // -1 stands for NULL, because 0 is a possible size of a real file.
        track.size = size.isNull() ? -1 : size.toLongLong();
        track.modified = modified.isNull() ? -1 : modified.toLongLong();
        track.digest = query.value(5).toByteArray();
        // All three values are needed to tell later whether the file changed, so a row with a
        // digest but no stored time does not count.
        track.fingerprinted = isWholeFileDigest(track.digest) && track.size >= 0 && track.modified >= 0;
        result.append(track);
    }
    return result;
}

QList<Listed> markMissing(const QList<Listed>& tracks, const std::function<bool()>& keepGoing, QSqlDatabase db,
                          QSqlError* error)
{
    QList<Listed> marked;
    // An invalid connection means the default one, which Qt allows only on the thread that opened
    // it.
    if (!db.isValid())
        db = QSqlDatabase::database();
    if (!beginWriteTransaction(db, error))
        return marked;
    QSqlQuery query(db);
    query.prepare(QStringLiteral("UPDATE library_tracks SET missing = 1 WHERE id = :id"));
    for (const Listed& track : tracks) {
        // Leaves the loop but not the function, so the marks made so far are still committed.
        if (!keepGoing())
            break;
        query.bindValue(QStringLiteral(":id"), track.id);
        if (!query.exec()) {
            logError(query.lastError().text());
            continue;
        }
        marked.append(track);
    }
    query.finish();
    // The rollback undid every mark, so none may be reported as marked.
    if (!commit(db, error))
        return {};
    return marked;
}

// Loads the missing rows into a hash by path first, so that only paths held by such a row cost a
// look at the disk.
QList<Listed> unchangedReturns(const QStringList& paths, const QSqlDatabase& db)
{
    QList<Listed> result;
    if (paths.isEmpty())
        return result;
    QHash<QString, Listed> missing;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT id, url, file_size, file_modified FROM library_tracks WHERE missing = 1 AND "
                                 "length(fingerprint) = :digestBytes AND file_modified IS NOT NULL"));
    query.bindValue(QStringLiteral(":digestBytes"), FileFingerprint::kDigestBytes);
    if (!query.exec()) {
        logError(query.lastError().text());
        return result;
    }
    while (query.next()) {
        Listed track{query.value(0).toInt(), query.value(1).toString()};
        track.size = query.value(2).toLongLong();
        track.modified = query.value(3).toLongLong();
        missing.insert(track.path, track);
    }
    query.finish();
    for (const QString& path : paths) {
        const auto it = missing.constFind(path);
        if (it == missing.cend())
            continue;
        const common::FileStatus status = common::fileStatus(path);
        // Size and time must both match to the millisecond. A file stored with time 1000 and now
        // at 1001 is left out, since its stored fingerprint may no longer describe its content.
        if (status.isFile && status.size == it->size && status.modified.toMSecsSinceEpoch() == it->modified)
            result.append(*it);
    }
    return result;
}

// All or nothing: unlike in markMissing, the first row that fails rolls back the others.
bool markReturned(const QList<Listed>& tracks, QSqlDatabase db, QSqlError* error)
{
    if (tracks.isEmpty())
        return true;
    if (!beginWriteTransaction(db, error))
        return false;
    QSqlQuery query(db);
    // The path is checked as well as the id, so a row given another path since it was read keeps
    // its mark.
    query.prepare(QStringLiteral("UPDATE library_tracks SET missing = 0 WHERE id = :id AND url = :url"));
    for (const Listed& track : tracks) {
        query.bindValue(QStringLiteral(":id"), track.id);
        query.bindValue(QStringLiteral(":url"), track.path);
        if (!query.exec()) {
            if (error != nullptr)
                *error = query.lastError();
            logError(query.lastError().text());
            query.finish();
            db.rollback();
            return false;
        }
    }
    query.finish();
    return commit(db, error);
}

// Changes the track model only, not the database. The returned paths are in the order of the given
// tracks.
QList<QString> hideMissing(Library* library, const QList<Listed>& marked)
{
    QList<QString> paths;
    QList<int> ids;
    paths.reserve(marked.size());
    ids.reserve(marked.size());
    for (const Listed& track : marked) {
        ids.append(track.id);
        paths.append(track.path);
    }
    library->trackModel()->hideMissingTracks(ids);
    return paths;
}

bool storeAnalysedMarks(const QList<Mark>& marks, QSqlError* error, QSqlDatabase db)
{
    if (!db.isValid())
        db = QSqlDatabase::database();
    if (!beginWriteTransaction(db, error))
        return false;
    QSqlQuery query(db);
    // Touches only rows whose mark changes, with NULL read as 0: a NULL row marked not analysed
    // compares 0 with 0 and is skipped, while one marked analysed compares 0 with 1 and is
    // written.
    query.prepare(QStringLiteral(
        "UPDATE library_tracks SET analysed = :analysed WHERE url = :url AND coalesce(analysed, 0) <> :differs"));
    for (const Mark& mark : marks) {
        query.bindValue(QStringLiteral(":analysed"), mark.analysed ? 1 : 0);
        query.bindValue(QStringLiteral(":differs"), mark.analysed ? 1 : 0);
        query.bindValue(QStringLiteral(":url"), mark.path);
        // A row that fails is logged and the rest go on; the result tells whether the transaction
        // was committed.
        if (!query.exec())
            logError(query.lastError().text());
    }
    query.finish();
    return commit(db, error);
}

} // namespace LibraryScanSteps
