#include "library/LibraryScanMoves.h"

#include "common/FileNames.h"
#include "common/TextHelpers.h"
#include "engine/cache/TrackDataPath.h"
#include "library/LibraryDatabase.h"
#include "library/LibraryTrackRows.h"

#include <QDir>
#include <QHash>
#include <QSet>
#include <QSqlQuery>

#include <algorithm>
#include <utility>

namespace
{

// A file's size and fingerprint digest together.
using Key = std::pair<qint64, QByteArray>;

bool isBelow(const QString& path, const QStringList& folders)
{
    for (const QString& folder : folders) {
        if (path.startsWith(folder) && path.size() > folder.size() && path.at(folder.size()) == QDir::separator())
            return true;
    }
    return false;
}

QString trackDataFileOf(const QString& path)
{
    return common::stringToQString(engine::tools::trackDataPath(common::fileNameToString(path)));
}

bool commit(QSqlDatabase& db, QSqlError* error)
{
    if (db.commit())
        return true;
    if (error != nullptr)
        *error = db.lastError();
    qDebug("db error: %s", qUtf8Printable(db.lastError().text()));
    db.rollback();
    return false;
}

} // namespace

namespace LibraryScanMoves
{

QList<Move> find(const QStringList& found, const QStringList& folders, const std::function<bool()>& keepGoing,
                 const QSqlDatabase& db)
{
    QList<Move> moves;
    if (found.isEmpty())
        return moves;
    struct Candidate
    {
        int id;
        QString path;
    };
    QSet<QString> missingPaths;        // found again at their own path: they come back as they are
    QHash<Key, QList<Candidate>> gone; // the missing tracks of the folders, by size and fingerprint
    QSet<qint64> sizes;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT id, url, file_size, fingerprint FROM library_tracks WHERE missing = 1"))) {
        qDebug("db error: %s", qUtf8Printable(query.lastError().text()));
        return moves;
    }
    while (query.next()) {
        const QString path = query.value(1).toString();
        missingPaths.insert(path);
        if (query.value(2).isNull() || query.value(3).isNull() || !isBelow(path, folders))
            continue;
        const Key key{query.value(2).toLongLong(), query.value(3).toByteArray()};
        gone[key].append({query.value(0).toInt(), path});
        sizes.insert(key.first);
    }
    query.finish();
    if (gone.isEmpty())
        return moves;

    QHash<Key, QList<qsizetype>> arrived; // the found files of each key, by their place in `found`
    for (qsizetype i = 0; i < found.size(); ++i) {
        if (!keepGoing())
            return {};
        const QString& path = found.at(i);
        if (missingPaths.contains(path) || !sizes.contains(common::fileStatus(path).size))
            continue;
        const FileFingerprint fingerprint = fileFingerprint(path);
        if (fingerprint.isValid())
            arrived[Key{fingerprint.size, fingerprint.digest}].append(i);
    }
    QList<std::pair<qsizetype, Move>> ordered;
    for (auto it = arrived.cbegin(); it != arrived.cend(); ++it) {
        const QList<Candidate> candidates = gone.value(it.key());
        // One on each side, or which is which cannot be told.
        if (it.value().size() != 1 || candidates.size() != 1)
            continue;
        const qsizetype at = it.value().front();
        ordered.append({at, Move{candidates.front().id, candidates.front().path, found.at(at)}});
    }
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [at, move] : std::as_const(ordered))
        moves.append(move);
    return moves;
}

bool store(const QList<Move>& moves, QSqlDatabase db, QSqlError* error)
{
    if (moves.isEmpty())
        return true;
    if (!beginWriteTransaction(db, error))
        return false;
    QSqlQuery query(db);
    query.prepare(QStringLiteral(
        "UPDATE library_tracks SET url = :to, missing = 0 WHERE id = :id AND url = :from AND missing = 1"));
    for (const Move& move : moves) {
        query.bindValue(QStringLiteral(":to"), move.to);
        query.bindValue(QStringLiteral(":id"), move.id);
        query.bindValue(QStringLiteral(":from"), move.from);
        if (!query.exec()) {
            if (error != nullptr)
                *error = query.lastError();
            qDebug("db error: %s", qUtf8Printable(query.lastError().text()));
            query.finish();
            db.rollback();
            return false;
        }
    }
    query.finish();
    if (!commit(db, error))
        return false;
    // The cues and the grid follow the file, unless they moved with it (a renamed folder) or the new name is taken.
    for (const Move& move : moves) {
        const QString from = trackDataFileOf(move.from);
        const QString to = trackDataFileOf(move.to);
        if (common::fileStatus(from).isFile && !common::fileStatus(to).exists && !common::renameFileIfFree(from, to))
            qDebug("library scan: the track data of %s stays at %s", qUtf8Printable(move.to), qUtf8Printable(from));
    }
    return true;
}

bool fillFingerprints(const QStringList& paths, const std::function<bool()>& keepGoing, QSqlDatabase db,
                      QSqlError* error)
{
    if (paths.isEmpty())
        return true;
    // Read before the transaction: the write lock is held only for the writes.
    QList<std::pair<QString, FileFingerprint>> read;
    read.reserve(paths.size());
    for (const QString& path : paths) {
        if (!keepGoing())
            break;
        if (FileFingerprint fingerprint = fileFingerprint(path); fingerprint.isValid())
            read.append({path, std::move(fingerprint)});
    }
    if (read.isEmpty())
        return true;
    if (!beginWriteTransaction(db, error))
        return false;
    QSqlQuery query(db);
    query.prepare(QStringLiteral("UPDATE library_tracks SET file_size = :size, fingerprint = :digest WHERE url = :url "
                                 "AND fingerprint IS NULL"));
    for (const auto& [path, fingerprint] : std::as_const(read)) {
        query.bindValue(QStringLiteral(":size"), fingerprint.size);
        query.bindValue(QStringLiteral(":digest"), fingerprint.digest);
        query.bindValue(QStringLiteral(":url"), path);
        if (!query.exec())
            qDebug("db error: %s", qUtf8Printable(query.lastError().text()));
    }
    query.finish();
    return commit(db, error);
}

} // namespace LibraryScanMoves
