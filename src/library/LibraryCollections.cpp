// The collection operations of the library facade: the tree through the collection model, the clip rows of
// collections_tracks through bound statements, one transaction per operation.

#include "library/Library.h"

#include "common/FileNames.h"
#include "common/TextHelpers.h"
#include "engine/cache/TrackDataPath.h"
#include "library/AudioFileUrls.h"
#include "library/LibraryDatabase.h"
#include "library/LibraryTrackModel.h"
#include "library/LibraryWorker.h"
#include "os/file/LogFile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace
{

// Keeps the collections and the clip rows that place tracks in them, over two routes to the
// database. Reads and single changes run at once on the default connection, the changes through
// execInTransaction(); batches over several tracks are posted to worker_, and the function each
// job returns updates the models, reports the outcome and calls `done`. A committed change is
// reported through stored(), a failed one through refused() with the SQL error. Clip rows name
// tracks by persistent id, so a file path is first turned into one, adding the file to the library
// where needed. initCollections() has to run before the methods that use collections_, which they
// do not check for null.
const char* const kPrefix = "Library: ";

// Runs the prepared statement inside one transaction; false (rolled back, logged, the reason in `error`) when it
// failed.
bool execInTransaction(QSqlQuery& query, const char* what, QSqlError& error)
{
    // The caller's query has to be made on the default connection too: the transaction is opened
    // on that one, and a query of another connection would run outside it.
    assertLibraryWriteThread();
    QSqlDatabase db = QSqlDatabase::database();
    if (!db.transaction()) {
        error = db.lastError();
        log_message(kPrefix, "could not begin to %s: %s", what, qUtf8Printable(error.text()));
        return false;
    }
    const bool ran = query.exec();
    if (!ran || !db.commit()) {
        // The error is copied before finish() and rollback(), which can replace what lastError()
        // holds. A statement that ran leaves the reason for a failed commit on the connection; one
        // that did not run carries its own.
        error = ran ? db.lastError() : query.lastError();
        log_message(kPrefix, "could not %s: %s", what, qUtf8Printable(error.text()));
        // The statement is released first, so that it is no longer active on the connection when
        // the transaction is undone.
        query.finish();
        db.rollback();
        return false;
    }
    return true;
}

// How the user knows a track: its title, else its file's name.
QString trackName(const LibraryTrack* track)
{
    // Callers pass the result of a model lookup straight in, so a null track is expected here: a
    // failed write may concern an id the model does not hold.
    if (track == nullptr)
        return QStringLiteral("a track");
    const QString name = track->title().isEmpty() ? QFileInfo(track->path()).fileName() : track->title();
    return QStringLiteral("\u201c%1\u201d").arg(name);
}

// The track-data file the analysis writes beside the track (LibraryTrack::trackDataFilePath). Any thread.
QString trackDataFileOf(const QString& path)
{
    // Made absolute first, so that a relative path gives the same data file name as the full path
    // of the same track.
    const String absolute = common::qStringToString(QFileInfo(path).absoluteFilePath());
    return QDir::toNativeSeparators(common::stringToQString(engine::tools::trackDataPath(absolute)));
}

} // namespace

// Makes the collection model and ties it to the facade: its own writes are reported through the
// same refused() and stored() as the clip rows written here, and files dropped on a collection
// come back through the handler.
void Library::initCollections()
{
    collections_ = new CollectionModel();
    connect(collections_, &CollectionModel::writeRefused, this, &Library::refused);
    connect(collections_, &CollectionModel::writeStored, this, &Library::stored);
    collections_->setDropHandler([this](int collectionId, const QList<QUrl>& urls) {
        // Tested before the URLs are searched for audio files, so that a drop on no collection
        // costs nothing and adds nothing to the library. addFilesToCollection() tests again,
        // because the collection can go while its jobs run.
        if (collections_->collectionById(collectionId) == nullptr) {
            log_message(kPrefix, "files dropped on no collection (%d) are not added", collectionId);
            return;
        }
        addFilesToCollection(audioFilePaths(urls), collectionId);
    });
}

// Works in up to four steps: look up the ids on the worker, add the unknown files in the
// background, insert the rows on the worker, then report. The call returns before the rows exist,
// so code that needs them belongs in `done`, which gets the number of rows written, 0 after a
// failure. The arguments are captured by value because the jobs run after the caller's own are
// gone.
void Library::addFilesToCollection(const QStringList& paths, int collectionId, std::function<void(int rows)> done)
{
    // First the persistent ids the library has (tracks not marked missing), read on the worker.
    worker_->post([this, paths, collectionId, done](QSqlDatabase& db) -> LibraryWorker::Then {
        // Runs parallel to `paths`: entry i belongs to path i, and an empty entry means not known.
        // A track marked missing and a failed lookup both give an empty entry, so those paths go
        // on to addTracksInBackground() as well.
        QList<QByteArray> ids;
        QSqlQuery query(db);
        query.setForwardOnly(true);
        query.prepare(
            QStringLiteral("SELECT persistent_id FROM library_tracks WHERE url = :url AND coalesce(missing, 0) = 0"));
        for (const QString& path : paths) {
            query.bindValue(QStringLiteral(":url"), path);
            ids.append(query.exec() && query.next() ? query.value(0).toByteArray() : QByteArray());
            // Resets the statement for the next path; the id has been copied out by then, as
            // value() has nothing to give after finish().
            query.finish();
        }
        return [this, paths, ids, collectionId, done] {
            // Then the rows, one transaction on the worker, once the unknown files are added.
            auto write = [this, collectionId, done](const QList<QByteArray>& ids) {
                // Looked up again, since the collection may have been removed while the lookup or
                // the adding ran. Files that were unknown are in the library by now even when no
                // row follows. An id of -1 ends here without a log line, and `done` still hears 0.
                if (collections_->collectionById(collectionId) == nullptr) {
                    if (collectionId != -1)
                        log_message(kPrefix, "files dropped on no collection (%d) are not added", collectionId);
                    if (done)
                        done(0);
                    return;
                }
                // Only the name goes along to the worker, not the node: the message can then still
                // name the collection if it has been removed in the meantime.
                const QString collection = collections_->collectionById(collectionId)->name();
                worker_->post([this, ids, collectionId, collection, done](QSqlDatabase& db) -> LibraryWorker::Then {
                    int written = 0;
                    QSqlError error;
                    // All rows go in together or not at all. The first failing insert ends the
                    // loop, the commit is skipped and `written` falls back to 0, so the count
                    // handed to `done` never includes rows that were rolled back.
                    if (beginWriteTransaction(db, &error)) {
                        QSqlQuery insert(db);
                        // The fixed values are the same as those the short
                        // addTrackToCollection(trackId, collectionId) passes on; change both
                        // together, or a dropped track and one added by id will start out with
                        // different clip rows.
                        insert.prepare(QStringLiteral(
                            "INSERT INTO collections_tracks (collection_id, track_id, timeline_position, "
                            "clip_duration, "
                            "start_cut, end_cut, stretch, left_loop_length, right_loop_length, timeline_track_id, "
                            "fx_parameter_data) VALUES (:collection, :track, -1, -1, -1, -1, 1.0, -1, -1, 0, :fx)"));
                        const QByteArray fx = CollectionTrack::serializeFxParameterData({});
                        bool failed = false;
                        for (const QByteArray& id : ids) {
                            // Still empty after the adding step means the file did not get into
                            // the library; it is passed over without failing the others.
                            if (id.isEmpty())
                                continue;
                            insert.bindValue(QStringLiteral(":collection"), collectionId);
                            insert.bindValue(QStringLiteral(":track"), persistentIdValue(id));
                            insert.bindValue(QStringLiteral(":fx"), fx);
                            if (!insert.exec()) {
                                error = insert.lastError();
                                log_message(kPrefix, "could not add a clip row: %s", qUtf8Printable(error.text()));
                                failed = true;
                                break;
                            }
                            ++written;
                        }
                        insert.finish();
                        if (!failed && !commitWriteTransaction(db, &error))
                            failed = true;
                        if (failed) {
                            db.rollback();
                            written = 0;
                        }
                    }
                    // The outcome is judged by `error` alone, so each way of failing above has to
                    // fill it in. With no error and no row written, neither refused() nor stored()
                    // is called.
                    const bool refusedRows = error.isValid() && error.type() != QSqlError::NoError;
                    // Counts the rows that were tried, for the wording of the message: ids of A,
                    // empty, C give 2 and "The 2 tracks", while a single id gives "The track".
                    int wanted = 0;
                    for (const QByteArray& id : ids)
                        wanted += id.isEmpty() ? 0 : 1;
                    return [this, done, written, wanted, refusedRows, error, collection] {
                        if (refusedRows)
                            refused(QStringLiteral("%1 dropped on the collection \u201c%2\u201d %3 not added to it")
                                        .arg(wanted == 1 ? QStringLiteral("The track")
                                                         : QStringLiteral("The %1 tracks").arg(wanted),
                                             collection, wanted == 1 ? QStringLiteral("was") : QStringLiteral("were")),
                                    error);
                        else if (written > 0)
                            stored();
                        if (done)
                            done(written);
                    };
                });
            };
            // A path that occurs twice in `paths` occurs twice here too, which keeps this list
            // parallel to the ids that come back in `added`.
            QStringList unknown;
            for (qsizetype i = 0; i < paths.size(); ++i) {
                if (ids.at(i).isEmpty())
                    unknown.append(paths.at(i));
            }
            if (unknown.isEmpty()) {
                write(ids);
                return;
            }
            addTracksInBackground(unknown, this, [paths, ids, unknown, write](const QList<QByteArray>& added) {
                // A path given twice is added once: each of its rows takes that id.
                QHash<QString, QByteArray> byPath;
                // Stops at the shorter list, so that fewer ids than paths are no out-of-range
                // read. Empty ids are left out, so that one for a repeated path cannot replace the
                // id its other entry got.
                for (qsizetype i = 0; i < unknown.size() && i < added.size(); ++i) {
                    if (!added.at(i).isEmpty())
                        byPath.insert(unknown.at(i), added.at(i));
                }
                // Fills the gaps by path and keeps the order of the drop. For paths a, b, b with
                // only a known, `ids` is A, empty, empty; once b has been added as B this becomes
                // A, B, B, and three rows are written. A path without a new id stays empty and is
                // skipped by `write`.
                QList<QByteArray> all = ids;
                for (qsizetype i = 0; i < all.size(); ++i) {
                    if (all.at(i).isEmpty())
                        all[i] = byPath.value(paths.at(i));
                }
                write(all);
            });
        };
    });
}

// Gives the paths in the platform's own separators. addFilesToCollection() compares them with
// library_tracks.url as exact text, so another spelling of the same file would count as unknown.
QStringList Library::audioFilePaths(const QList<QUrl>& urls)
{
    QStringList paths;
    for (const QUrl& url : collectAudioFileUrls(urls))
        paths.append(QDir::toNativeSeparators(url.toLocalFile()));
    return paths;
}

// Asks the model first, so that a file it already holds keeps its id; addTrack() is called just
// for the others. An empty result is turned away later by addTrackToCollection().
QByteArray Library::persistentIdForPath(const QString& path)
{
    if (const LibraryTrack* known = model_->trackByPath(path))
        return known->persistentId();
    return addTrack(path);
}

QList<LibraryTrack*> Library::tracks(TrackCollection* collection) const
{
    return collection != nullptr ? tracks(collection->id()) : QList<LibraryTrack*>();
}

// Gives the tracks in clip row order, and a track with two clip rows is in the list twice. The
// pointers are those of model_; nothing is made here. Rows whose track the model does not hold are
// left out, so the list can be shorter than that of collectionTracks(). A failed read gives an
// empty list, just like an empty collection.
QList<LibraryTrack*> Library::tracks(int collectionId) const
{
    QList<LibraryTrack*> result;
    QSqlQuery query;
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT l.id FROM collections_tracks c JOIN library_tracks l "
                                 "ON c.track_id = l.persistent_id WHERE c.collection_id = :id ORDER BY c.rowid"));
    query.bindValue(QStringLiteral(":id"), collectionId);
    if (!query.exec())
        return result;
    while (query.next()) {
        if (LibraryTrack* track = model_->trackById(query.value(0).toInt()))
            result.append(track);
    }
    return result;
}

// Holds the first top-level collection at most, and is empty when there is none; collectionCount()
// is the one that counts them all.
QList<TrackCollection*> Library::collections() const
{
    TrackCollection* first = collections_->root()->child(0);
    return first != nullptr ? QList<TrackCollection*>{first} : QList<TrackCollection*>();
}

TrackCollection* Library::collection(int id) const
{
    return collections_->collectionById(id);
}

// Compares exactly, case included, and looks at the direct children of the root alone. Where two
// of them share a name, the upper row is found; use the id where it matters which one is meant.
TrackCollection* Library::collection(const QString& name) const
{
    const TrackCollection* root = collections_->root();
    for (int row = 0; row < root->childCount(); ++row) {
        if (root->child(row)->name() == name)
            return root->child(row);
    }
    return nullptr;
}

TrackCollection* Library::collection(const QModelIndex& index) const
{
    // The internal pointer may be read as a TrackCollection just for an index of this very model.
    // An index from a proxy or another view's model gives null here and has to be mapped to the
    // source model first.
    if (!index.isValid() || index.model() != collections_)
        return nullptr;
    return static_cast<TrackCollection*>(index.internalPointer());
}

// An unknown id leads to an invalid index, so callers test isValid() before using it.
QModelIndex Library::collectionIndex(int id) const
{
    const QModelIndex found = collections_->indexOf(collections_->collectionById(id), CollectionModel::IdColumn);
    if (!found.isValid())
        qDebug() << "DID NOT FIND index";
    return found;
}

QModelIndex Library::addCollection(const QString& name, bool isTimeline)
{
    return collections_->addCollection(name, isTimeline, {});
}

QModelIndex Library::addCollection(const QString& name)
{
    return addCollection(name, false);
}

void Library::removeCollection(TrackCollection* collection)
{
    if (collection != nullptr)
        removeCollection(collection->id());
}

void Library::removeCollection(int id)
{
    collections_->removeCollection(id);
}

void Library::removeCollection(const QModelIndex& index)
{
    collections_->removeCollection(index);
}

int Library::collectionCount() const
{
    return collections_->root()->childCount();
}

// Compares by id, not by address, and reads the id from the object: the pointer has to be null or
// point to a live object, even if its collection has left the tree.
bool Library::collectionExists(TrackCollection* collection) const
{
    return collection != nullptr && this->collection(collection->id()) != nullptr;
}

bool Library::collectionExists(const QString& name) const
{
    return collection(name) != nullptr;
}

bool Library::collectionExists(int id) const
{
    return collection(id) != nullptr;
}

QList<CollectionTrack*> Library::collectionTracks(TrackCollection* collection) const
{
    return collection != nullptr ? collectionTracks(collection->id()) : QList<CollectionTrack*>();
}

// Makes a new object for each clip row and keeps no pointer to it, so two calls give separate
// objects for the same rows. There is no join with library_tracks: a row whose track is not in the
// library is returned too, unlike in tracks(). The value() numbers below follow the column order
// of the SELECT, so the two have to change together.
QList<CollectionTrack*> Library::collectionTracks(int collectionId) const
{
    QList<CollectionTrack*> result;
    QSqlQuery query;
    query.setForwardOnly(true);
    query.prepare(QStringLiteral(
        "SELECT track_id, timeline_position, clip_duration, start_cut, end_cut, stretch, left_loop_length, "
        "right_loop_length, timeline_track_id, fx_parameter_data FROM collections_tracks "
        "WHERE collection_id = :id ORDER BY rowid"));
    query.bindValue(QStringLiteral(":id"), collectionId);
    if (!query.exec())
        return result;
    while (query.next()) {
        // A NULL column reads 0.
        result.append(new CollectionTrack(
            query.value(0).toByteArray(), collectionId, query.value(1).toLongLong(), query.value(2).toLongLong(),
            query.value(3).toLongLong(), query.value(4).toLongLong(), query.value(5).toDouble(),
            query.value(6).toLongLong(), query.value(7).toLongLong(), query.value(8).toInt(),
            CollectionTrack::deserializeFxParameterData(query.value(9).toByteArray())));
    }
    return result;
}

// The form the other single-track overloads end in. It writes at once on the calling thread, which
// has to be the library's write thread, and returns true only after the commit. An empty track id
// or unknown collection is logged and gives false without refused(), as no write was tried.
bool Library::addTrackToCollection(int collectionId, const QByteArray& trackId, qlonglong position, qlonglong duration,
                                   qlonglong startCut, qlonglong endCut, double stretch, qlonglong leftLoopLength,
                                   qlonglong rightLoopLength, int timelineTrack, const FxParameterData& fxParameterData)
{
    if (trackId.isEmpty() || collections_->collectionById(collectionId) == nullptr) {
        log_message(kPrefix, "no clip row for track \"%s\" in collection %d: %s", trackId.constData(), collectionId,
                    trackId.isEmpty() ? "no track id" : "no such collection");
        return false;
    }
    QSqlQuery query;
    query.prepare(QStringLiteral(
        "INSERT INTO collections_tracks (collection_id, track_id, timeline_position, clip_duration, start_cut, "
        "end_cut, stretch, left_loop_length, right_loop_length, timeline_track_id, fx_parameter_data) VALUES "
        "(:collection, :track, :position, :duration, :start, :end, :stretch, :left, :right, :row, :fx)"));
    query.bindValue(QStringLiteral(":collection"), collectionId);
    // Track ids are bound through persistentIdValue() in every statement of this file, so that the
    // ids stored here compare equal to those the deletes look for.
    query.bindValue(QStringLiteral(":track"), persistentIdValue(trackId));
    query.bindValue(QStringLiteral(":position"), position);
    query.bindValue(QStringLiteral(":duration"), duration);
    query.bindValue(QStringLiteral(":start"), startCut);
    query.bindValue(QStringLiteral(":end"), endCut);
    query.bindValue(QStringLiteral(":stretch"), stretch);
    query.bindValue(QStringLiteral(":left"), leftLoopLength);
    query.bindValue(QStringLiteral(":right"), rightLoopLength);
    query.bindValue(QStringLiteral(":row"), timelineTrack);
    query.bindValue(QStringLiteral(":fx"), CollectionTrack::serializeFxParameterData(fxParameterData));
    QSqlError error;
    if (!execInTransaction(query, "add a clip row", error)) {
        // The node can be used without a null test, since the check at the top has already found
        // the collection.
        refused(QStringLiteral("%1 was not added to the collection \u201c%2\u201d")
                    .arg(trackName(model_->trackByPersistentId(trackId)),
                         collections_->collectionById(collectionId)->name()),
                error);
        return false;
    }
    stored();
    return true;
}

// Adds the track with the default clip values. The result is dropped, so a caller that has to know
// whether the row was stored should take the long form.
void Library::addTrackToCollection(const QByteArray& trackId, int collectionId)
{
    addTrackToCollection(collectionId, trackId, -1, -1, -1, -1, 1.0, -1, -1, 0, {});
}

void Library::addTrackToCollection(const QString& path, int collectionId)
{
    addTrackToCollection(persistentIdForPath(path), collectionId);
}

void Library::addTrackToCollection(LibraryTrack* track, TrackCollection* collection)
{
    if (track == nullptr || collection == nullptr)
        return;
    // A collection object whose id is not in the tree gets a new collection of the same name, and
    // the row goes under the new id; the id of the object passed in is left as it is.
    int collectionId = collection->id();
    if (this->collection(collectionId) == nullptr) {
        const QModelIndex added = addCollection(collection->name());
        if (!added.isValid())
            return;
        collectionId = this->collection(added)->id();
    }
    QByteArray persistentId = track->persistentId();
    // A track the model does not know by path is added first, and the id addTrack() returns
    // replaces the object's own, which would match no library row.
    if (model_->trackByPath(track->path()) == nullptr)
        persistentId = addTrack(track->path());
    addTrackToCollection(persistentId, collectionId);
}

// Takes out one clip row for each id given, the lowest rowid first. If track T has rows 5, 8 and 9
// in the collection, the list T, T removes 5 and 8 and leaves 9. The whole list is one
// transaction: after an error none of the rows is gone. `done` is called either way.
void Library::removeTracksFromCollection(const QList<QByteArray>& trackIds, int collectionId,
                                         std::function<void()> done)
{
    const TrackCollection* node = collections_->collectionById(collectionId);
    const QString collection = node != nullptr ? node->name() : QString::number(collectionId);
    worker_->post([this, trackIds, collectionId, collection, done](QSqlDatabase& db) -> LibraryWorker::Then {
        QSqlError error;
        bool failed = !beginWriteTransaction(db, &error);
        if (!failed) {
            QSqlQuery query(db);
            // When no row matches, the inner SELECT gives NULL and nothing is deleted; that is no
            // error, and the loop goes on.
            query.prepare(QStringLiteral("DELETE FROM collections_tracks WHERE rowid = (SELECT rowid FROM "
                                         "collections_tracks WHERE track_id = :track AND collection_id = :id ORDER BY "
                                         "rowid LIMIT 1)"));
            for (const QByteArray& trackId : trackIds) {
                query.bindValue(QStringLiteral(":track"), persistentIdValue(trackId));
                query.bindValue(QStringLiteral(":id"), collectionId);
                if (!query.exec()) {
                    error = query.lastError();
                    log_message(kPrefix, "could not remove a clip row: %s", qUtf8Printable(error.text()));
                    failed = true;
                    break;
                }
            }
            query.finish();
            // A commit that failed leaves the transaction open, so it takes the same way to
            // rollback() as a failed delete; otherwise the connection would stay in it for the
            // next job.
            if (!failed && !commitWriteTransaction(db, &error))
                failed = true;
            if (failed)
                db.rollback();
        }
        const int count = static_cast<int>(trackIds.size());
        return [this, failed, error, count, collection, done] {
            if (failed)
                refused(QStringLiteral("%1 %2 not removed from the collection \u201c%3\u201d; %4 in it")
                            .arg(count == 1 ? QStringLiteral("The track") : QStringLiteral("The %1 tracks").arg(count),
                                 count == 1 ? QStringLiteral("was") : QStringLiteral("were"), collection,
                                 count == 1 ? QStringLiteral("it stays") : QStringLiteral("they stay")),
                        error);
            else
                stored();
            if (done)
                done();
        };
    });
}

// Deletes the clip rows, the library rows and the track-data files of the given tracks. The clip
// rows go for each id, even when no library row is found: a track marked missing keeps its library
// row but leaves its collections. The database part is one transaction, and the lists of removed
// ids and files are used only if it was committed.
void Library::removeTracksEverywhere(const QList<QByteArray>& trackIds, std::function<void()> done)
{
    worker_->post([this, trackIds, done](QSqlDatabase& db) -> LibraryWorker::Then {
        QList<int> removed;
        QStringList dataFiles;
        QSqlError error;
        bool failed = !beginWriteTransaction(db, &error);
        if (!failed) {
            QSqlQuery find(db);
            find.setForwardOnly(true);
            find.prepare(QStringLiteral(
                "SELECT id, url FROM library_tracks WHERE persistent_id = :track AND coalesce(missing, 0) = 0"));
            QSqlQuery clips(db);
            clips.prepare(QStringLiteral("DELETE FROM collections_tracks WHERE track_id = :track"));
            QSqlQuery rows(db);
            rows.prepare(QStringLiteral("DELETE FROM library_tracks WHERE id = :id"));
            for (const QByteArray& trackId : trackIds) {
                clips.bindValue(QStringLiteral(":track"), persistentIdValue(trackId));
                find.bindValue(QStringLiteral(":track"), persistentIdValue(trackId));
                if (!clips.exec() || !find.exec()) {
                    // The statements run in this order, and the second is not tried when the first
                    // fails: an error on `clips` is therefore the reason, and without one it was
                    // `find`.
                    error = clips.lastError().type() != QSqlError::NoError ? clips.lastError() : find.lastError();
                    failed = true;
                    break;
                }
                if (find.next()) {
                    const int id = find.value(0).toInt();
                    const QString path = find.value(1).toString();
                    // The id and path are copied out above, because finish() ends access to the
                    // row. The read is closed before the row it stands on is deleted.
                    find.finish();
                    rows.bindValue(QStringLiteral(":id"), id);
                    if (!rows.exec()) {
                        error = rows.lastError();
                        failed = true;
                        break;
                    }
                    removed.append(id);
                    if (!path.isEmpty())
                        dataFiles.append(trackDataFileOf(path));
                }
                find.finish();
            }
            find.finish();
            if (!failed && !commitWriteTransaction(db, &error))
                failed = true;
            if (failed) {
                log_message(kPrefix, "could not remove tracks: %s", qUtf8Printable(error.text()));
                db.rollback();
                // Emptied so that a rollback has no effect outside the database: no data file is
                // deleted below, and hideTracks() gets an empty list. Deleting files cannot be
                // undone, which is why it waits until after the commit.
                removed.clear();
                dataFiles.clear();
            }
        }
        // By the names' bytes: a name that is not UTF-8 too (FileNames.h).
        for (const QString& file : std::as_const(dataFiles))
            common::removeFile(file);
        const int count = static_cast<int>(trackIds.size());
        return [this, removed, done, failed, error, count] {
            model_->hideTracks(removed);
            if (failed)
                refused(QStringLiteral("%1 not removed from the library and its collections; %2")
                            .arg(count == 1 ? QStringLiteral("The track was")
                                            : QStringLiteral("The %1 tracks were").arg(count),
                                 count == 1 ? QStringLiteral("it stays") : QStringLiteral("they stay")),
                        error);
            else
                stored();
            if (done)
                done();
        };
    });
}

// Removes the lowest matching rowid, as the batch form does for each id, but at once on the
// calling thread. Other clip rows of the same track stay. With no matching row the statement still
// succeeds, and stored() is called.
void Library::removeTrackFromCollection(const QByteArray& trackId, int collectionId)
{
    QSqlQuery query;
    query.prepare(QStringLiteral("DELETE FROM collections_tracks WHERE rowid = (SELECT rowid FROM collections_tracks "
                                 "WHERE track_id = :track AND collection_id = :id ORDER BY rowid LIMIT 1)"));
    query.bindValue(QStringLiteral(":track"), persistentIdValue(trackId));
    query.bindValue(QStringLiteral(":id"), collectionId);
    QSqlError error;
    if (!execInTransaction(query, "remove a clip row", error)) {
        const TrackCollection* node = collections_->collectionById(collectionId);
        refused(QStringLiteral("%1 was not removed from the collection \u201c%2\u201d; it stays in it")
                    .arg(trackName(model_->trackByPersistentId(trackId)),
                         node != nullptr ? node->name() : QString::number(collectionId)),
                error);
        return;
    }
    stored();
}

void Library::removeTrackFromCollection(LibraryTrack* track, TrackCollection* collection)
{
    if (track != nullptr && collection != nullptr)
        removeTrackFromCollection(track->persistentId(), collection->id());
}

// Removes all clip rows of the track in one statement, whatever the collection; its library row
// and data file stay, unlike in removeTracksEverywhere().
void Library::removeTrackFromAllCollections(const QByteArray& trackId)
{
    QSqlQuery query;
    query.prepare(QStringLiteral("DELETE FROM collections_tracks WHERE track_id = :track"));
    query.bindValue(QStringLiteral(":track"), persistentIdValue(trackId));
    QSqlError error;
    if (!execInTransaction(query, "remove a track's clip rows", error)) {
        refused(QStringLiteral("%1 was not removed from its collections; it stays in them")
                    .arg(trackName(model_->trackByPersistentId(trackId))),
                error);
        return;
    }
    stored();
}

void Library::removeTrackFromAllCollections(LibraryTrack* track)
{
    if (track != nullptr)
        removeTrackFromAllCollections(track->persistentId());
}

// Removes the clip rows only; the collection itself stays in the tree, empty.
void Library::clearCollection(int collectionId)
{
    QSqlQuery query;
    query.prepare(QStringLiteral("DELETE FROM collections_tracks WHERE collection_id = :id"));
    query.bindValue(QStringLiteral(":id"), collectionId);
    QSqlError error;
    if (!execInTransaction(query, "clear a collection", error)) {
        const TrackCollection* node = collections_->collectionById(collectionId);
        refused(QStringLiteral("The collection \u201c%1\u201d was not emptied; its tracks stay in it")
                    .arg(node != nullptr ? node->name() : QString::number(collectionId)),
                error);
        return;
    }
    stored();
}

// The collection is made first, because its id is needed for the rows, and it stays even if no
// audio file is found. The tracks follow in the background, so it may still be empty when this
// returns.
void Library::createCollectionFromTracks(const QList<QVariant>& tracks, const QString& name)
{
    const QModelIndex added = addCollection(name);
    if (!added.isValid())
        return;
    const int collectionId = collection(added)->id();
    QList<QUrl> urls;
    for (const QVariant& entry : tracks) {
        // QML hands URLs; a plain path is taken as a local file.
        const bool plainPath = entry.typeId() == QMetaType::QString && !entry.toString().contains(QLatin1String(":/"));
        urls.append(plainPath ? QUrl::fromLocalFile(entry.toString()) : entry.toUrl());
    }
    addFilesToCollection(audioFilePaths(urls), collectionId);
}
