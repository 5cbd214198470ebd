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
    QSqlError failure;
    if (commitWriteTransaction(db, &failure))
        return true;
    if (error != nullptr)
        *error = failure;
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
        // Only a whole-content fingerprint is certain: an older three-piece one never moves a track's data.
        if (query.value(2).isNull() || !isWholeFileDigest(query.value(3).toByteArray()) || !isBelow(path, folders))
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
    query.prepare(
        QStringLiteral("UPDATE library_tracks SET file_size = :size, fingerprint = :digest, file_modified = :modified "
                       "WHERE url = :url "
                       "AND (fingerprint IS NULL OR length(fingerprint) <> :digestBytes OR file_modified IS NULL)"));
    for (const auto& [path, fingerprint] : std::as_const(read)) {
        query.bindValue(QStringLiteral(":size"), fingerprint.size);
        query.bindValue(QStringLiteral(":digest"), fingerprint.digest);
        query.bindValue(QStringLiteral(":modified"), fingerprint.modified);
        query.bindValue(QStringLiteral(":digestBytes"), FileFingerprint::kDigestBytes);
        query.bindValue(QStringLiteral(":url"), path);
        if (!query.exec())
            qDebug("db error: %s", qUtf8Printable(query.lastError().text()));
    }
    query.finish();
    return commit(db, error);
}

} // namespace LibraryScanMoves

namespace
{

// A name beside `path` for a track whose path another track took: "name (replaced, track 12).ext", one that no
// file has.
QString displacedPath(const QString& path, int id)
{
    const qsizetype slash = path.lastIndexOf(QDir::separator());
    const QString folder = path.left(slash + 1);
    const QString name = path.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    for (int attempt = 1;; ++attempt) {
        const QString tag = attempt == 1 ? QStringLiteral(" (replaced, track %1)").arg(id)
                                         : QStringLiteral(" (replaced, track %1, %2)").arg(id).arg(attempt);
        const QString candidate = folder + base + tag + extension;
        if (!common::fileStatus(candidate).exists && !common::fileStatus(trackDataFileOf(candidate)).exists)
            return candidate;
    }
}

} // namespace

namespace LibraryScanMoves
{

Exchanges findExchanges(const QList<Changed>& changed, const QSet<int>& gone, const QStringList& folders,
                        const std::function<bool()>& keepGoing, const QSqlDatabase& db)
{
    Exchanges result;
    // What each changed file holds now (a file that cannot be read now is left as it is).
    QList<std::pair<Changed, FileFingerprint>> read;
    QHash<int, QByteArray> digestNow; // by track: what its path holds now
    QHash<Key, int> holders;          // how many changed files hold each content
    for (const Changed& file : changed) {
        if (!keepGoing())
            return {};
        FileFingerprint fingerprint = fileFingerprint(file.path);
        if (!fingerprint.isValid())
            continue;
        digestNow.insert(file.id, fingerprint.digest);
        ++holders[Key{fingerprint.size, fingerprint.digest}];
        read.append({file, std::move(fingerprint)});
    }

    // The tracks whose content another changed path holds: the one track with that content, whose own path holds it
    // no more (gone, missing, or another content there now), inside the folders.
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT id, url, coalesce(missing, 0) FROM library_tracks WHERE fingerprint = :digest "
                                 "AND file_size = :size"));
    QHash<QString, int> takenBy; // path -> the track that takes it
    QSet<int> taking;
    for (const auto& [file, fingerprint] : std::as_const(read)) {
        if (fingerprint.digest == file.digest || holders.value(Key{fingerprint.size, fingerprint.digest}) != 1)
            continue;
        query.bindValue(QStringLiteral(":digest"), fingerprint.digest);
        query.bindValue(QStringLiteral(":size"), fingerprint.size);
        if (!query.exec()) {
            qDebug("db error: %s", qUtf8Printable(query.lastError().text()));
            continue;
        }
        int owner = 0;
        QString ownerPath;
        int owners = 0;
        bool copy = false; // the content is still at its track's own path too: a copy, not a move
        while (query.next()) {
            const int id = query.value(0).toInt();
            const auto now = digestNow.constFind(id);
            const bool left = query.value(2).toInt() != 0 || gone.contains(id) ||
                              (now != digestNow.cend() && *now != fingerprint.digest);
            if (!left) {
                copy = true;
                continue;
            }
            ++owners;
            owner = id;
            ownerPath = query.value(1).toString();
        }
        query.finish();
        if (copy || owners != 1 || owner == file.id || !isBelow(ownerPath, folders))
            continue;
        result.moves.append(Move{owner, ownerPath, file.path});
        result.refreshed.append({owner, fingerprint});
        takenBy.insert(file.path, owner);
        taking.insert(owner);
    }

    for (const auto& [file, fingerprint] : std::as_const(read)) {
        if (takenBy.contains(file.path)) {
            // Its content is known nowhere: it waits, missing, beside its old name.
            if (!taking.contains(file.id))
                result.displaced.append(Move{file.id, file.path, displacedPath(file.path, file.id)});
        } else if (taking.contains(file.id)) {
            result.freed.append(file.path); // its track went elsewhere; what it holds now is no track's
        } else {
            result.refreshed.append({file.id, fingerprint}); // touched, or edited: the path keeps its track
        }
    }
    return result;
}

bool storeExchanges(const Exchanges& exchanges, QSqlDatabase db, QSqlError* error)
{
    if (exchanges.moves.isEmpty() && exchanges.displaced.isEmpty() && exchanges.refreshed.isEmpty())
        return true;
    if (!beginWriteTransaction(db, error))
        return false;
    QSqlQuery clear(db);
    QSqlQuery place(db);
    QSqlQuery refresh(db);
    // The paths are let go of first, so that two tracks can take each other's.
    clear.prepare(QStringLiteral("UPDATE library_tracks SET url = NULL WHERE id = :id"));
    place.prepare(QStringLiteral("UPDATE library_tracks SET url = :to, missing = :missing WHERE id = :id"));
    refresh.prepare(QStringLiteral("UPDATE library_tracks SET file_size = :size, fingerprint = :digest, file_modified "
                                   "= :modified WHERE id = :id"));
    const auto run = [&](QSqlQuery& query) {
        if (query.exec())
            return true;
        if (error != nullptr)
            *error = query.lastError();
        qDebug("db error: %s", qUtf8Printable(query.lastError().text()));
        return false;
    };
    bool ok = true;
    for (const QList<Move>* list : {&exchanges.moves, &exchanges.displaced}) {
        for (const Move& move : *list) {
            clear.bindValue(QStringLiteral(":id"), move.id);
            ok = ok && run(clear);
        }
    }
    for (const QList<Move>* list : {&exchanges.moves, &exchanges.displaced}) {
        for (const Move& move : *list) {
            place.bindValue(QStringLiteral(":to"), move.to);
            place.bindValue(QStringLiteral(":missing"), list == &exchanges.displaced ? 1 : 0);
            place.bindValue(QStringLiteral(":id"), move.id);
            ok = ok && run(place);
        }
    }
    for (const auto& [id, fingerprint] : exchanges.refreshed) {
        refresh.bindValue(QStringLiteral(":size"), fingerprint.size);
        refresh.bindValue(QStringLiteral(":digest"), fingerprint.digest);
        refresh.bindValue(QStringLiteral(":modified"), fingerprint.modified);
        refresh.bindValue(QStringLiteral(":id"), id);
        ok = ok && run(refresh);
    }
    clear.finish();
    place.finish();
    refresh.finish();
    if (!ok) {
        db.rollback();
        return false;
    }
    if (!commit(db, error))
        return false;
    // The cues and grids follow their tracks: each out of the way under a name of its own, then to its new name.
    struct Rename
    {
        QString from;
        QString through;
        QString to;
    };
    QList<Rename> renames;
    for (const QList<Move>* list : {&exchanges.moves, &exchanges.displaced}) {
        for (const Move& move : *list) {
            const QString from = trackDataFileOf(move.from);
            const QString through = from + QStringLiteral(".moving-%1").arg(move.id);
            if (common::fileStatus(from).isFile && common::renameFileIfFree(from, through))
                renames.append({from, through, trackDataFileOf(move.to)});
        }
    }
    for (const Rename& rename : std::as_const(renames)) {
        if (!common::renameFileIfFree(rename.through, rename.to) &&
            !common::renameFileIfFree(rename.through, rename.from))
            qDebug("library scan: track data left at %s", qUtf8Printable(rename.through));
    }
    return true;
}

} // namespace LibraryScanMoves
