/*
 * Presents the tracks of the library table as a flat list and writes edits back to it. The list
 * itself holds just keys: the database id of a stored track, or a provisional key for a record not
 * inserted yet. Full records are made on demand, trimmed when too many are held, and read anew
 * later. Edits mark a record as changed and submit() stores the marked ones, either at once or
 * through a worker that reports back to committed(). A lazily kept index from key to row serves
 * the lookups, so code that changes the row list has to keep that index in step or declare it
 * invalid.
 */
#include "library/LibraryTrackModel.h"

#include "library/Library.h"
#include "library/LibraryDatabase.h"
#include "library/LibraryTrack.h"
#include "library/LibraryTrackStatements.h"
#include "library/LibraryWorker.h"
#include "library/TrackCollection.h"

#include <QDateTime>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <QPointer>

#include <algorithm>
#include <mutex>
#include <vector>

namespace
{

// The fixed selections of selectDynamicCollection; the texts are ours, never the caller's.
const char* dynamicCollectionWhere(const QString& name)
{
    // Names must match exactly, including case; an unknown one gives null. The coalesce in the
    // last entry counts a NULL analysed as not analysed. The entry before it leaves NULL out, so
    // no track is in both.
    static const struct
    {
        const char* name;
        const char* where;
    } selections[] = {
        {"All tracks", "missing = 0"},
        {"Hot", "missing = 0 AND rating >= 1"},
        {"Most played", "missing = 0 AND play_count >= 1"},
        {"Analyzed", "missing = 0 AND analysed <> 0"},
        {"Unanalyzed", "missing = 0 AND coalesce(analysed, 0) = 0"},
    };
    for (const auto& selection : selections) {
        if (name == QLatin1String(selection.name))
            return selection.where;
    }
    return nullptr;
}

void assertGuiThread(const QObject* model)
{
    Q_ASSERT_X(QThread::currentThread() == model->thread(), "LibraryTrackModel", "used off its thread");
    Q_UNUSED(model);
}

} // namespace

// The values submit() gave the worker that its next commit writes. submit appends; the worker's task takes them
// all. One task is posted at a time: values given while it waits join it, so a run of edits is one transaction.
struct LibraryTrackModel::CommitBatch
{
    // Guards both members below, which the model's thread and the worker's task share.
    std::mutex mutex;
    std::vector<TrackRow> rows; // in the order given: a later value of a track is written after an earlier one
    bool posted = false;        // a task is posted and has not taken the rows yet
};

LibraryTrackModel::LibraryTrackModel(QObject* parent)
    : LibraryTrackModel(nullptr, parent)
{}

LibraryTrackModel::LibraryTrackModel(PersistentIdProgressive* idMaker, QObject* parent)
    : QAbstractItemModel(parent)
    , idMaker_(idMaker)
{
    // No reset signals are needed here, as nothing can be attached to the model yet.
    loadRows(QString::fromLatin1(dynamicCollectionWhere(QStringLiteral("All tracks"))));
    connect(this, &LibraryTrackModel::metadataCacheUpdated, this, &LibraryTrackModel::submitChangedData);
}

LibraryTrackModel::~LibraryTrackModel()
{
    // Records are created without a parent, so the model has to delete those in both maps itself.
    qDeleteAll(records_);
    qDeleteAll(pending_);
}

// Replaces the row list but sends no model signals: a caller with views attached must wrap it in
// beginResetModel and endResetModel. If the query fails, just the records not stored yet remain.
void LibraryTrackModel::loadRows(const QString& where)
{
    QVector<Key> rows;
    QSqlQuery query;
    query.setForwardOnly(true);
    // `where` is one of the fixed selections above.
    if (!query.exec(QStringLiteral("SELECT id FROM library_tracks WHERE %1 ORDER BY id").arg(where)))
        qDebug("db error: %s", qUtf8Printable(query.lastError().text()));
    while (query.next())
        rows.append(query.value(0).toLongLong());
    // Records not stored yet stay at the end.
    for (Key key : std::as_const(rows_)) {
        if (isPending(key))
            rows.append(key);
    }
    rows_ = std::move(rows);
    // Removals noted by rowsLeft may still be waiting; settleRowIndex drops them when it finds the
    // index invalid.
    rowIndexValid_ = false;
}

// Notes which keys are leaving instead of renumbering at once, so a series of removals costs one
// pass at the next lookup. Must be called before the rows are taken out of rows_, with the first
// row affected.
void LibraryTrackModel::rowsLeft(int first, const QVector<Key>& gone)
{
    if (!rowIndexValid_)
        return;
    rowIndexGone_ += gone;
    // The lowest start is enough, since rows before it have kept their numbers. With 1000 rows the
    // limit below is 1000 / 4 + 64 = 314 removed keys.
    rowIndexStaleFrom_ = rowIndexStaleFrom_ < 0 ? first : std::min(rowIndexStaleFrom_, first);
    // Past a quarter of the rows gone, building it anew at its next use costs less.
    if (rowIndexGone_.size() > rows_.size() / 4 + 64)
        rowIndexValid_ = false;
}

// Brings the index up to date with the removals noted so far. With rows a b c d and b gone, the
// entry of b is removed, c becomes 1 and d becomes 2, while a is not touched.
void LibraryTrackModel::settleRowIndex() const
{
    if (rowIndexStaleFrom_ < 0)
        return;
    if (rowIndexValid_) {
        for (Key key : std::as_const(rowIndexGone_))
            rowIndex_.remove(key);
        // Renumbered in place: no entry is made or dropped but those of the rows gone.
        for (int row = rowIndexStaleFrom_; row < rows_.size(); ++row)
            rowIndex_[rows_[row]] = row;
    }
    rowIndexGone_.clear();
    rowIndexStaleFrom_ = -1;
}

// Gives -1 for a key that has no row. The index is settled or rebuilt here first, so after this
// call callers may change its entries directly, as submit does.
int LibraryTrackModel::rowOf(Key key) const
{
    settleRowIndex();
    if (!rowIndexValid_) {
        ++rowIndexBuilds_;
        rowIndex_.clear();
        rowIndex_.reserve(rows_.size());
        for (int row = 0; row < rows_.size(); ++row)
            rowIndex_.insert(rows_[row], row);
        rowIndexValid_ = true;
    }
    return rowIndex_.value(key, -1);
}

void LibraryTrackModel::appendRow(Key key)
{
    // Settled first, because a key that left the list and now returns may still be among the noted
    // removals.
    settleRowIndex();
    const int row = static_cast<int>(rows_.size());
    beginInsertRows(QModelIndex(), row, row);
    rows_.append(key);
    if (rowIndexValid_)
        rowIndex_.insert(key, row);
    endInsertRows();
}

QModelIndex LibraryTrackModel::index(int row, int column, const QModelIndex& parent) const
{
    if (!hasIndex(row, column, parent))
        return {};
    // The key travels in the index as its internal id; addTrackToCollecion reads it from there.
    return createIndex(row, column, static_cast<quintptr>(rows_[row]));
}

QModelIndex LibraryTrackModel::parent(const QModelIndex& /*index*/) const
{
    return {};
}

int LibraryTrackModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: only the root has rows.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int LibraryTrackModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

// Finds records held in memory and loads nothing: null means that the track has no record at the
// moment, not that it does not exist.
LibraryTrack* LibraryTrackModel::recordOf(Key key) const
{
    return isPending(key) ? pending_.value(key) : records_.value(static_cast<int>(key));
}

// For rows of stored tracks, since the key is used as a database id. A miss loads the whole page
// around the row, so scrolling does not query row by row: with pages of 100 rows, row 250 would
// load rows 200 to 299. Null when the id still is not there after loading.
const TrackRow* LibraryTrackModel::cachedRow(int row) const
{
    const int id = static_cast<int>(rows_[row]);
    if (const TrackRow* cached = cache_.row(id))
        return cached;
    const int first = row - row % TrackRowCache::kPageRows;
    const int end = std::min(static_cast<int>(rows_.size()), first + TrackRowCache::kPageRows);
    QVector<int> ids;
    ids.reserve(end - first);
    for (int r = first; r < end; ++r) {
        // Records not stored yet have nothing in the table to load.
        if (!isPending(rows_[r]))
            ids.append(static_cast<int>(rows_[r]));
    }
    cache_.load(ids);
    return cache_.row(id);
}

// A record already in memory is returned as it is and not refilled from `row`, as it may hold
// edits that are not saved yet. So there is one record per id, and its signal is connected once.
LibraryTrack* LibraryTrackModel::adopt(const TrackRow& row)
{
    if (LibraryTrack* existing = records_.value(row.id)) {
        touch(row.id);
        return existing;
    }
    auto* track = new LibraryTrack();
    fillTrack(*track, row);
    records_.insert(row.id, track);
    connect(track, &LibraryTrack::metadataChanged, this, [this, track] { trackChanged(track); });
    touch(row.id);
    return track;
}

QStringList LibraryTrackModel::pathsInRowOrder() const
{
    return pathsInRowOrder(rowPaths(), QSqlDatabase::database());
}

// Copies the keys and the paths of the records in memory, so the static pathsInRowOrder can work
// from this copy without touching the model.
LibraryTrackModel::RowPaths LibraryTrackModel::rowPaths() const
{
    RowPaths rows;
    rows.keys = rows_;
    rows.recordPaths.reserve(records_.size() + pending_.size());
    for (auto it = records_.cbegin(); it != records_.cend(); ++it)
        rows.recordPaths.insert(it.key(), it.value()->path());
    for (auto it = pending_.cbegin(); it != pending_.cend(); ++it)
        rows.recordPaths.insert(it.key(), it.value()->path());
    return rows;
}

QStringList LibraryTrackModel::pathsInRowOrder(const RowPaths& rows, const QSqlDatabase& db)
{
    QStringList paths(rows.keys.size());
    // The stored rows' positions in id order, then one pass over the table in id order fills them (the rows are in
    // id order but for tracks that came back, so this is a sort of an almost sorted list).
    std::vector<std::pair<qint64, int>> stored;
    stored.reserve(static_cast<size_t>(rows.keys.size()));
    for (int row = 0; row < rows.keys.size(); ++row) {
        const qint64 key = rows.keys[row];
        // A path held in memory wins over the table, as it may be newer than the stored one.
        // Pending keys without a path in the copy are left out of the query, having no table row.
        if (auto found = rows.recordPaths.constFind(key); found != rows.recordPaths.cend())
            paths[row] = found.value();
        else if (key < kPendingBase)
            stored.emplace_back(key, row);
    }
    std::sort(stored.begin(), stored.end());
    if (stored.empty())
        return paths;
    assertLibraryBulkReadThread();
    QSqlQuery query(db);
    query.setForwardOnly(true);
    bool more = query.exec(QStringLiteral("SELECT id, url FROM library_tracks ORDER BY id")) && query.next();
    // Both sides run in id order, so neither goes back. For the keys 3 and 7 and table ids 1, 3,
    // 5, 7, the query passes 1, takes 3, passes 5 and takes 7. A key missing from the table leaves
    // an empty path, so the list still matches the rows one to one.
    for (const auto& [key, row] : stored) {
        while (more && query.value(0).toLongLong() < key)
            more = query.next();
        if (!more)
            break;
        if (query.value(0).toLongLong() == key)
            paths[row] = query.value(1).toString();
    }
    return paths;
}

// Notes the use with a running counter, so the order of uses is exact. When too many records are
// held it queues one trim; trimPosted_ keeps further calls from queueing more.
void LibraryTrackModel::touch(int id)
{
    lastUse_.insert(id, ++useClock_);
    if (records_.size() <= kMaxRecords || trimPosted_)
        return;
    // Not now: the caller may be holding records it looked up in this turn.
    trimPosted_ = true;
    QMetaObject::invokeMethod(
        this, [this] { trimRecords(); }, Qt::QueuedConnection);
}

// Goes down to three quarters of the limit, so that the next few records do not start another
// trim: a limit of 1000 would leave 750. A dropped record is read again when next asked for, so
// record pointers must not be kept across turns of the event loop.
void LibraryTrackModel::trimRecords()
{
    trimPosted_ = false;
    const qsizetype keep = kMaxRecords * 3 / 4;
    if (records_.size() <= keep)
        return;
    std::vector<std::pair<quint64, int>> idle; // (last use, id) of the records with nothing to save
    idle.reserve(static_cast<size_t>(records_.size()));
    for (auto it = records_.cbegin(); it != records_.cend(); ++it) {
        // A record whose values are on their way to the worker shows them until they are stored.
        if (!it.value()->isChanged() && !committing_.contains(it.key()))
            idle.emplace_back(lastUse_.value(it.key()), it.key());
    }
    // Records with unsaved values do not count as idle, so more than `keep` may remain: with 1000
    // held, 750 to keep and 100 idle, just those 100 go.
    const size_t drop = std::min(idle.size(), static_cast<size_t>(records_.size() - keep));
    // Moves the `drop` longest unused records to the front without sorting the rest.
    std::nth_element(idle.begin(), idle.begin() + static_cast<std::ptrdiff_t>(drop), idle.end());
    for (size_t i = 0; i < drop; ++i) {
        const int id = idle[i].second;
        lastUse_.remove(id);
        if (LibraryTrack* track = records_.take(id))
            track->deleteLater();
    }
}

// `where` goes into the statement as text and must come from this code; the value from outside is
// bound. Tracks marked missing are not found. When the track already has a record, adopt returns
// that one, with its unsaved values.
LibraryTrack* LibraryTrackModel::lookup(const QString& where, const char* name, const QVariant& value)
{
    QSqlQuery query;
    query.setForwardOnly(true);
    query.prepare(
        QStringLiteral("SELECT %1 FROM library_tracks WHERE %2 AND missing = 0").arg(trackRowColumns(), where));
    query.bindValue(QLatin1String(name), value);
    if (!query.exec() || !query.next())
        return nullptr;
    return adopt(trackRowFrom(query));
}

LibraryTrack* LibraryTrackModel::trackById(int id)
{
    assertGuiThread(this);
    // A record in memory answers without a query, so its unsaved values are seen.
    if (LibraryTrack* track = records_.value(id)) {
        touch(id);
        return track;
    }
    return lookup(QStringLiteral("id = :id"), ":id", id);
}

LibraryTrack* LibraryTrackModel::trackByPath(const QString& path)
{
    assertGuiThread(this);
    if (path.isEmpty())
        return nullptr;
    // The table is asked by the stored path, so a stored record whose path was edited is found
    // under the old path until the edit is written.
    LibraryTrack* track = lookup(QStringLiteral("url = :url"), ":url", path);
    // A record not stored yet is found too (rare: made by insertRows and edited).
    if (track == nullptr) {
        for (LibraryTrack* candidate : std::as_const(pending_)) {
            if (candidate->path() == path)
                return candidate;
        }
    }
    return track;
}

LibraryTrack* LibraryTrackModel::trackByPersistentId(const QByteArray& persistentId)
{
    assertGuiThread(this);
    if (persistentId.isEmpty())
        return nullptr;
    return lookup(QStringLiteral("persistent_id = :pid"), ":pid", persistentIdValue(persistentId));
}

// Turns a row into a record, creating it from the cached table row when there is none in memory.
// Null for a row out of range or one that can no longer be loaded.
LibraryTrack* LibraryTrackModel::trackAt(int row)
{
    if (row < 0 || row >= rows_.size())
        return nullptr;
    const Key key = rows_[row];
    if (LibraryTrack* track = recordOf(key)) {
        if (!isPending(key))
            touch(static_cast<int>(key));
        return track;
    }
    const TrackRow* cached = cachedRow(row);
    return cached != nullptr ? adopt(*cached) : nullptr;
}

int LibraryTrackModel::rowOfTrack(int id) const
{
    return rowOf(id);
}

void LibraryTrackModel::trackChanged(LibraryTrack* track)
{
    if (track == nullptr)
        return;
    Key key = track->id();
    // A record not inserted yet has no entry in records_, so its key is searched by pointer among
    // the pending ones. A record in neither map is ignored.
    if (track->id() < 0 || !records_.contains(track->id())) {
        key = pending_.key(track, -1);
        if (key < 0)
            return;
    }
    const int row = rowOf(key);
    if (row >= 0)
        emit dataChanged(index(row, 0), index(row, kColumnCount - 1));
}

bool LibraryTrackModel::insertRows(int row, int count, const QModelIndex& parent)
{
    if (count <= 0 || parent.isValid())
        return false;
    const int first = static_cast<int>(rows_.size());
    Q_UNUSED(row); // new records go to the end
    beginInsertRows(QModelIndex(), first, first + count - 1);
    for (int i = 0; i < count; ++i) {
        // Each new record gets a provisional key. It starts unmarked, so submit inserts it into
        // the table only after a value was set on it.
        const Key key = nextPending_++;
        auto* track = new LibraryTrack();
        pending_.insert(key, track);
        connect(track, &LibraryTrack::metadataChanged, this, [this, track] { trackChanged(track); });
        rows_.append(key);
    }
    // Left to be built at the next lookup instead of being extended by `count` entries here.
    rowIndexValid_ = false;
    endInsertRows();
    return true;
}

// Stored rows leave the list at once, but their deletion from the table waits in removedIds_ for
// submit. Rows not stored yet are gone for good together with their records.
bool LibraryTrackModel::removeRows(int row, int count, const QModelIndex& parent)
{
    if (count <= 0 || row < 0 || row + count > rows_.size() || parent.isValid())
        return false;
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    for (int i = 0; i < count; ++i) {
        const Key key = rows_[row + i];
        if (isPending(key)) {
            if (LibraryTrack* track = pending_.take(key))
                track->deleteLater();
        } else {
            removedIds_.append(static_cast<int>(key));
        }
    }
    // Must stand before the removal below, as it copies the keys of the rows that go.
    rowsLeft(row, rows_.mid(row, count));
    rows_.remove(row, count);
    endRemoveRows();
    return true;
}

bool LibraryTrackModel::removeTrack(int id)
{
    assertGuiThread(this);
    // A removal already waiting counts as done, so asking twice does not queue the id twice.
    if (removedIds_.contains(id))
        return true;
    const int row = rowOf(id);
    if (row >= 0)
        return removeRows(row, 1);
    // The track may be stored but not shown, for example under a narrower selection; it is then
    // queued for deletion without any row change.
    if (trackById(id) == nullptr)
        return false;
    removedIds_.append(id);
    return true;
}

// Takes the track out of the list and out of memory but, unlike removeTrack, queues no deletion
// from the table.
void LibraryTrackModel::hideTrack(int id)
{
    assertGuiThread(this);
    const int row = rowOf(id);
    if (row >= 0) {
        beginRemoveRows(QModelIndex(), row, row);
        rowsLeft(row, {rows_[row]});
        rows_.remove(row);
        endRemoveRows();
    }
    retireRecord(id);
}

// Removes many rows with one signal pair per run of neighbours. Rows 2, 3 and 7 go as 7 first and
// then 2 to 3, so the numbers collected beforehand stay right. removalBatch_ is set while these
// signals go out, and removalBatchFinished follows once the records are gone too, even if no row
// was shown.
void LibraryTrackModel::hideTracks(const QList<int>& ids)
{
    assertGuiThread(this);
    QVector<int> rows;
    rows.reserve(ids.size());
    for (int id : ids) {
        if (const int row = rowOf(id); row >= 0)
            rows.append(row);
    }
    std::sort(rows.begin(), rows.end());
    // An id given twice yields the same row twice, which would break the search for runs.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    removalBatch_ = true;
    // From the last run of neighbouring rows to the first: the rows before a run keep their numbers.
    for (qsizetype end = rows.size(); end > 0;) {
        qsizetype begin = end - 1;
        while (begin > 0 && rows[begin - 1] == rows[begin] - 1)
            --begin;
        const int first = rows[begin];
        const int last = rows[end - 1];
        beginRemoveRows(QModelIndex(), first, last);
        rowsLeft(first, rows_.mid(first, last - first + 1));
        rows_.remove(first, last - first + 1);
        endRemoveRows();
        end = begin;
    }
    removalBatch_ = false;
    for (int id : ids)
        retireRecord(id);
    emit removalBatchFinished();
}

// Removes one run of rows with a normal removal, but scattered rows with a single reset, which
// costs one pass over the list however many gaps there are. Views lose more of their state in a
// reset, so the run is tested for first.
void LibraryTrackModel::hideMissingTracks(const QList<int>& ids)
{
    assertGuiThread(this);
    QSet<Key> leaving;
    leaving.reserve(ids.size());
    int first = -1;
    int last = -1;
    for (int id : ids) {
        if (const int row = rowOf(id); row >= 0) {
            leaving.insert(id);
            first = first < 0 ? row : std::min(first, row);
            last = std::max(last, row);
        }
    }
    // The rows form a run when their span equals their count: 4, 5, 6 give 6 - 4 + 1 = 3 for three
    // tracks, while 4 and 6 give 3 for two. The set counts a repeated id once.
    if (!leaving.isEmpty() && last - first + 1 == leaving.size()) {
        // One run of neighbouring rows.
        beginRemoveRows(QModelIndex(), first, last);
        rowsLeft(first, rows_.mid(first, last - first + 1));
        rows_.remove(first, last - first + 1);
        endRemoveRows();
    } else if (!leaving.isEmpty()) {
        beginResetModel();
        QVector<Key> rows;
        rows.reserve(rows_.size() - leaving.size());
        for (Key key : std::as_const(rows_)) {
            if (!leaving.contains(key))
                rows.append(key);
        }
        rows_ = std::move(rows);
        rowIndexValid_ = false;
        // The noted removals belong to the old list and mean nothing for the index built from the
        // new one.
        rowIndexGone_.clear();
        rowIndexStaleFrom_ = -1;
        endResetModel();
    }
    for (int id : ids)
        retireRecord(id);
}

// Drops what is held in memory about a track, unsaved values included. The record is deleted
// later, not now, because callers may still use its pointer in this turn. committing_ stays as it
// is; committed() counts it down.
void LibraryTrackModel::retireRecord(int id)
{
    cache_.forget(id);
    lastUse_.remove(id);
    if (LibraryTrack* track = records_.take(id))
        track->deleteLater();
}

// Stores marked records, inserts new ones and carries out the waiting deletions. With a worker,
// updates of stored records are only handed over, and true then says nothing about their outcome,
// which comes through committed(). Inserts and deletions run here on the calling thread in either
// case.
bool LibraryTrackModel::submit()
{
    assertGuiThread(this);
    if (worker_ != nullptr) {
        QList<LibraryTrack*> changed;
        for (LibraryTrack* track : std::as_const(records_)) {
            if (track->isChanged())
                changed.append(track);
        }
        commitOnWorker(changed);
        bool inserts = false;
        for (const LibraryTrack* track : std::as_const(pending_))
            inserts = inserts || track->isChanged();
        if (!inserts && removedIds_.isEmpty())
            return true;
    }
    QSqlDatabase db = QSqlDatabase::database();
    QVector<int> refused; // stored records whose UPDATE failed
    QSqlError error;
    // Used when the transaction as a whole fails, at its start or at its commit.
    const auto refuseAll = [&](const QSqlError& failure) {
        qDebug("db error: %s", qUtf8Printable(failure.text()));
        for (LibraryTrack* track : std::as_const(records_)) {
            if (track->isChanged())
                refused.append(track->id());
        }
        int inserts = 0;
        for (const LibraryTrack* track : std::as_const(pending_))
            inserts += track->isChanged() ? 1 : 0;
        // Stored records show their stored values again; new rows and removals wait for the next submit.
        putBackStored(refused, failure);
        reportKept(inserts, static_cast<int>(removedIds_.size()), failure);
    };
    if (!db.transaction()) {
        refuseAll(db.lastError());
        return false;
    }
    QList<LibraryTrack*> written;
    QList<QPair<Key, int>> inserted;
    int insertsRefused = 0;
    // With a worker this loop finds nothing to write, because commitOnWorker has already cleared
    // the marks. Marks are not cleared here but after the commit, so a failed commit still finds
    // these records as changed.
    for (LibraryTrack* track : std::as_const(records_)) {
        if (track->isChanged()) {
            qDebug("submit track %d", track->id());
            if (updateTrackRow(*track)) {
                written.append(track);
            } else {
                refused.append(track->id());
                error = lastTrackStatementError();
            }
        }
    }
    for (auto it = pending_.cbegin(); it != pending_.cend(); ++it) {
        LibraryTrack* track = it.value();
        if (!track->isChanged())
            continue;
        qDebug("submit track %d", track->id());
        const int id = insertTrackRow(*track);
        // A new id is just noted; the record moves to records_ after the commit, since a rollback
        // would make the id void.
        if (id > 0) {
            inserted.append({it.key(), id});
        } else {
            ++insertsRefused;
            error = lastTrackStatementError();
        }
    }
    QList<int> deletesRefused; // stay for the next submit
    for (int id : std::as_const(removedIds_)) {
        if (!deleteTrackRow(id)) {
            deletesRefused.append(id);
            error = lastTrackStatementError();
        }
    }
    if (!db.commit()) {
        const QSqlError failure = db.lastError();
        db.rollback();
        // refuseAll collects every changed record anew, so those refused singly would otherwise be
        // listed twice.
        refused.clear();
        refuseAll(failure);
        return false;
    }
    if (!refused.isEmpty())
        putBackStored(refused, error);
    if (insertsRefused > 0 || !deletesRefused.isEmpty())
        reportKept(insertsRefused, static_cast<int>(deletesRefused.size()), error);
    const bool allStored = refused.isEmpty() && insertsRefused == 0 && deletesRefused.isEmpty();
    if (allStored)
        emit writeStored();
    for (LibraryTrack* track : std::as_const(written)) {
        // The cached table row holds the old values, so it is dropped along with the mark.
        track->setChanged(false);
        cache_.forget(track->id());
    }
    // Moves a new record from its provisional key to its database id. setId marks it changed,
    // which is why the mark is cleared after it and not before.
    for (const auto& [key, id] : std::as_const(inserted)) {
        LibraryTrack* track = pending_.take(key);
        track->setId(id);
        track->setChanged(false);
        records_.insert(id, track);
        touch(id);
        const int row = rowOf(key);
        if (row >= 0) {
            // The row keeps its place and only its key changes, so no insert or remove signal is
            // sent. rowOf has just made the index valid, so it can be corrected in place.
            rows_[row] = id;
            rowIndex_.remove(key);
            rowIndex_.insert(id, row);
        }
    }
    for (int id : std::as_const(removedIds_)) {
        if (!deletesRefused.contains(id))
            retireRecord(id);
    }
    removedIds_ = deletesRefused;
    return allStored;
}

// Each worker gets a batch of its own. Without one, submit writes on the calling thread.
void LibraryTrackModel::setWorker(LibraryWorker* worker)
{
    assertGuiThread(this);
    worker_ = worker;
    // Values already given stay with the old worker's task, which its destructor finishes.
    commits_ = worker != nullptr ? std::make_shared<CommitBatch>() : nullptr;
}

// Copies the values of the changed records into the shared batch and posts a task unless one is
// already waiting. From here on the records count as unchanged, with committing_ keeping them from
// being trimmed.
void LibraryTrackModel::commitOnWorker(const QList<LibraryTrack*>& changed)
{
    if (changed.isEmpty())
        return;
    std::vector<TrackRow> rows;
    rows.reserve(static_cast<size_t>(changed.size()));
    for (LibraryTrack* track : changed) {
        rows.push_back(trackRowOf(*track));
        // Marked again should the write fail; a later edit marks it anew and goes in a later write.
        track->setChanged(false);
        // A count rather than a flag, because the same track can be edited again and handed over
        // before the first write has reported back.
        ++committing_[track->id()];
    }
    std::shared_ptr<CommitBatch> batch = commits_;
    {
        std::lock_guard lock(batch->mutex);
        batch->rows.insert(batch->rows.end(), std::make_move_iterator(rows.begin()),
                           std::make_move_iterator(rows.end()));
        if (batch->posted)
            return; // the waiting task takes them
        batch->posted = true;
    }
    // The model may be deleted before the write is done. The task works on the shared batch and
    // its own copies, and the pointer is tested in the function it returns.
    QPointer<LibraryTrackModel> self(this);
    worker_->post(
        [batch, self](QSqlDatabase& db) -> LibraryWorker::Then {
            std::vector<TrackRow> taken;
            {
                // Taking the rows and clearing `posted` under one lock decides where a new edit
                // goes: before this it joins the batch, after it a new task is posted. Apart, an
                // edit could land in a batch that no task takes.
                std::lock_guard lock(batch->mutex);
                taken.swap(batch->rows);
                batch->posted = false;
            }
            QVector<int> ids;
            QVector<int> failed;
            QSqlError error;
            ids.reserve(static_cast<qsizetype>(taken.size()));
            const bool begun = beginWriteTransaction(db, &error);
            // A refused update does not stop the others, and the first valid error is kept for the
            // report. If the transaction did not begin, all rows are reported as failed.
            for (const TrackRow& row : taken) {
                ids.append(row.id);
                if (!begun) {
                    failed.append(row.id);
                } else if (!updateTrackRow(row, db)) {
                    failed.append(row.id);
                    if (!error.isValid())
                        error = lastTrackStatementError();
                }
            }
            if (begun && !commitWriteTransaction(db, &error)) {
                db.rollback();
                // Nothing of a rolled back transaction is stored, so the updates that had
                // succeeded count as failed too.
                failed = ids;
            }
            return [self, ids, failed, error] {
                if (self)
                    self->committed(ids, failed, error);
            };
        },
        LibraryWorker::OnShutdown::Finish);
}

void LibraryTrackModel::committed(const QVector<int>& ids, const QVector<int>& failed, const QSqlError& error)
{
    // A track given twice before the task ran appears twice in `ids` and was counted twice, so the
    // count goes from 2 to 0 here. What remains afterwards belongs to later writes.
    for (int id : ids) {
        auto it = committing_.find(id);
        if (it != committing_.end() && --it.value() <= 0)
            committing_.erase(it);
    }
    // A track with a later write on its way, or edited again since, is left to that write: it holds every value
    // of the record, this one's included.
    QVector<int> refused;
    for (int id : failed) {
        const LibraryTrack* track = records_.value(id);
        if (!committing_.contains(id) && (track == nullptr || !track->isChanged()))
            refused.append(id);
    }
    // When all failures are left to later writes, neither branch runs: nothing is put back, and
    // success is not reported either.
    if (!refused.isEmpty())
        putBackStored(refused, error);
    else if (failed.isEmpty())
        emit writeStored();
    QVector<int> rows;
    for (int id : ids) {
        cache_.forget(id);
        if (const int row = rowOf(id); row >= 0)
            rows.append(row);
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // Runs of neighbouring rows: the edited tracks, not everything between them.
    for (qsizetype begin = 0; begin < rows.size();) {
        qsizetype end = begin + 1;
        while (end < rows.size() && rows[end] == rows[end - 1] + 1)
            ++end;
        emit dataChanged(index(rows[begin], 0), index(rows[end - 1], kColumnCount - 1));
        begin = end;
    }
}

// Writes a prepared track and returns its id, or passes on the value of 0 or below that stands for
// failure. `persistentId` is filled on success alone. A row that was restored may still have a
// record in memory with old tags, which trackRestored refreshes.
int LibraryTrackModel::writePrepared(const PreparedTrack& prepared, QByteArray* persistentId)
{
    assertGuiThread(this);
    const WrittenRow written = writePreparedRow(prepared);
    if (written.id <= 0)
        return written.id;
    if (written.restored)
        trackRestored(written.id, prepared.tags);
    if (persistentId != nullptr)
        *persistentId = written.persistentId;
    return written.id;
}

void LibraryTrackModel::trackRestored(int id, const TrackTags& tags)
{
    cache_.forget(id);
    // applyTags sends metadataChanged, which reaches trackChanged and refreshes the row if it is
    // shown.
    if (LibraryTrack* track = records_.value(id))
        track->applyTags(tags);
}

void LibraryTrackModel::showTracks(const QVector<int>& ids)
{
    // Those of the batch not shown yet. Without a valid row index one pass over the rows answers for the whole batch:
    // building the index over a large library holds the GUI thread for tens of milliseconds (a scan's first batch).
    QSet<int> unshown;
    for (int id : ids) {
        if (id > 0)
            unshown.insert(id);
    }
    if (unshown.isEmpty())
        return;
    settleRowIndex();
    if (rowIndexValid_) {
        for (auto it = unshown.begin(); it != unshown.end();)
            it = rowIndex_.contains(*it) ? unshown.erase(it) : std::next(it);
    } else {
        // Comparing with the lowest and highest id first spares a hash lookup for the rows outside
        // that span.
        const auto [low, high] = std::minmax_element(unshown.cbegin(), unshown.cend());
        const Key first = *low;
        const Key last = *high;
        for (Key key : std::as_const(rows_)) {
            if (key >= first && key <= last)
                unshown.remove(static_cast<int>(key));
        }
    }
    QVector<Key> keys;
    keys.reserve(unshown.size());
    // Runs over `ids` and not over the set to keep the order given. remove() succeeds once per id,
    // so repeats add no second row: for 8, 5, 8 with 5 already shown, just 8 is appended.
    for (int id : ids) {
        if (unshown.remove(id))
            keys.append(id);
    }
    if (keys.isEmpty())
        return;
    const int first = static_cast<int>(rows_.size());
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(keys.size()) - 1);
    for (Key key : std::as_const(keys)) {
        // A valid index is extended along with the list; an invalid one is left for rowOf to
        // build.
        if (rowIndexValid_)
            rowIndex_.insert(key, static_cast<int>(rows_.size()));
        rows_.append(key);
    }
    endInsertRows();
}

// The displaced tracks leave first, then the moved ones get their new path and a refresh, and
// those without a row are appended at the end.
void LibraryTrackModel::tracksExchanged(const QList<QPair<int, QString>>& moved, const QList<int>& displaced)
{
    assertGuiThread(this);
    hideMissingTracks(displaced);
    QVector<int> ids;
    ids.reserve(moved.size());
    for (const auto& [id, path] : moved) {
        cache_.forget(id);
        if (LibraryTrack* track = records_.value(id))
            track->setPath(path);
        if (const int row = rowOf(id); row >= 0)
            emit dataChanged(index(row, 0), index(row, kColumnCount - 1));
        ids.append(id);
    }
    showTracks(ids);
}

void LibraryTrackModel::showTrack(int id)
{
    // Also takes the result of a failed write, 0 or below, so addTrack can pass it on unchecked.
    if (id <= 0 || rowOf(id) >= 0)
        return;
    appendRow(id);
}

// Reads the file, writes the row and shows it, all on the calling thread. A file that is
// unreadable or not audio gives -1 and leaves `persistentId` untouched. The track is shown
// whatever selection is active.
int LibraryTrackModel::addTrack(const QUrl& url, QByteArray* persistentId)
{
    assertGuiThread(this);
    const PreparedTrack prepared = prepareTrack(url.toLocalFile(), idMaker_, readTrackTags, isAudioFile);
    if (!prepared.readable || !prepared.audio) {
        qDebug("not added to the library, not an audio file: %s", qUtf8Printable(prepared.path));
        return -1;
    }
    const int id = writePrepared(prepared, persistentId);
    showTrack(id);
    return id;
}

void LibraryTrackModel::selectCollection(int /*collectionId*/) {}

void LibraryTrackModel::selectDynamicCollection(const QString& queryString)
{
    // The name is looked up and not put into the statement itself. An unknown one leaves the rows
    // as they are, since the reset has not begun yet.
    const char* where = dynamicCollectionWhere(queryString);
    if (where == nullptr) {
        qDebug("LibraryTrackModel: unknown selection \"%s\" ignored", qUtf8Printable(queryString));
        return;
    }
    beginResetModel();
    loadRows(QString::fromLatin1(where));
    endResetModel();
}

void LibraryTrackModel::submitChangedData(const QModelIndex& index)
{
    // An index of another model, such as a sorted one on top, is refused because its row number
    // would name a different track here.
    if (!index.isValid() || index.model() != this)
        return;
    LibraryTrack* track = trackAt(index.row());
    if (track == nullptr)
        return;
    // The change was made past the marking setters, and submit writes marked records only.
    track->setChanged(true);
    emit dataChanged(index, index);
    submit();
}

void LibraryTrackModel::addTrackToCollecion(int track, int collection)
{
    if (library_ == nullptr) {
        qDebug("LibraryTrackModel: no library to add track %d to collection %d", track, collection);
        return;
    }
    // Collections refer to tracks by persistent id, so the database id is translated first.
    const QByteArray persistentId = library_->trackPersistentId(track);
    if (persistentId.isEmpty()) {
        qDebug("LibraryTrackModel: no track %d to add to collection %d", track, collection);
        return;
    }
    library_->addTrackToCollection(persistentId, collection);
}

void LibraryTrackModel::addTrackToCollecion(const QModelIndex& track, const QModelIndex& collection)
{
    if (!track.isValid() || !collection.isValid() || track.model() != this)
        return;
    // `collection` must come from a model whose internal pointers are TrackCollection nodes, as
    // the pointer is cast without a check of its type.
    const auto* node = static_cast<const TrackCollection*>(collection.internalPointer());
    const auto key = static_cast<Key>(track.internalId());
    if (node == nullptr || isPending(key)) // a record not stored yet has no persistent id to point to
        return;
    addTrackToCollecion(static_cast<int>(key), node->id());
}
