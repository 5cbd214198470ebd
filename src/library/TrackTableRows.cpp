// How the track table finds its rows: the library's statement and search index, and the per-row test and sort of the
// in-memory sources.

#include "library/ITunesTracksModel.h"
#include "library/LibraryDatabase.h"
#include "library/LibraryTrack.h"
#include "library/LibraryTrackModel.h"
#include "library/LibraryTrackRows.h"
#include "library/LibraryWorker.h"
#include "library/TrackColumns.h"
#include "library/TrackOrder.h"
#include "library/TrackTableModel.h"

#include "common/FileNames.h"
#include "common/TextHelpers.h"
#include "engine/cache/TrackDataPath.h"

#include <QFileInfo>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <numeric>
#include <vector>

namespace
{

// The shortest pause between a statement whose answer came too early (the library changed meanwhile) and the next.
constexpr qint64 kRequeryPauseMs = 200;
// Statements whose ordered ids are kept (a sort toggled back and forth, a filter switched on and off).
constexpr int kOrderedKept = 4;
// Beyond this many changed tracks the search index is read again whole (on a worker); up to it they are read one by
// one on the GUI thread at the next search (a few milliseconds).
constexpr int kDirtyLimit = 500;

bool trackDataExists(const QString& path)
{
    if (path.isEmpty())
        return false;
    const String absolute = common::qStringToString(QFileInfo(path).absoluteFilePath());
    return common::fileStatus(common::stringToQString(engine::tools::trackDataPath(absolute))).exists;
}

TrackSearch::Values valuesOfRow(const QModelIndex& first)
{
    TrackSearch::Values v;
    auto text = [&](int column) { return first.siblingAtColumn(column).data().toString(); };
    v.title = text(TRACKCOLUMN_TITLE);
    v.artist = text(TRACKCOLUMN_ARTIST);
    v.album = text(TRACKCOLUMN_ALBUM);
    v.comment = text(TRACKCOLUMN_COMMENT);
    v.genre = text(TRACKCOLUMN_GENRE);
    v.tempo = first.siblingAtColumn(TRACKCOLUMN_BPM).data().toDouble();
    v.year = first.siblingAtColumn(TRACKCOLUMN_YEAR).data().toInt();
    v.trackNumber = first.siblingAtColumn(TRACKCOLUMN_TRACK).data().toInt();
    v.key = text(TRACKCOLUMN_KEY);
    v.path = common::displayFileName(text(TRACKCOLUMN_PATH));
    return v;
}

// The columns the library's search reads, in the order of valuesOfQuery.
const char* const kSearchColumns = "id, artist, title, album, comment, genre, tempo, year, track, key, url";

TrackSearch::Values valuesOfQuery(const QSqlQuery& query)
{
    TrackSearch::Values v;
    v.artist = query.value(1).toString();
    v.title = query.value(2).toString();
    v.album = query.value(3).toString();
    v.comment = query.value(4).toString();
    v.genre = query.value(5).toString();
    // As the library's records and cells hold it.
    v.tempo = roundedTempo(query.value(6));
    v.year = query.value(7).toInt();
    v.trackNumber = query.value(8).toInt();
    v.key = query.value(9).toString();
    v.path = common::displayFileName(query.value(10).toString());
    return v;
}

} // namespace

// ---- The library source ----

namespace
{

// The statement of a library table's ordered ids under the settings. The expression is one of ours (TrackOrder),
// never outside text; every value is bound. Any thread, on the given connection.
QVector<int> orderedIds(const QSqlDatabase& db, int flags, int collectionId, int minimumPlayCount, int minimumRating,
                        bool analysedWanted, int sortColumn, Qt::SortOrder sortOrder)
{
    assertLibraryBulkReadThread();
    const bool playlist = (flags & TRACKFILTER_ITUNESPLAYLIST) != 0;
    const QString expression = TrackOrder::libraryExpression(sortColumn);
    const QString order =
        expression.isEmpty()
            ? QStringLiteral("id")
            : QStringLiteral("%1 %2, id")
                  .arg(expression, sortOrder == Qt::AscendingOrder ? QStringLiteral("ASC") : QStringLiteral("DESC"));
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT id FROM library_tracks WHERE coalesce(missing, 0) = 0"
                                 " AND (:useCollection = 0 OR persistent_id IN"
                                 " (SELECT track_id FROM collections_tracks WHERE collection_id = :collection))"
                                 " AND (:usePlays = 0 OR coalesce(play_count, 0) >= :minimumPlays)"
                                 " AND (:useRating = 0 OR coalesce(rating, 0) >= :minimumRating)"
                                 " AND (:useAnalysed = 0 OR (coalesce(analysed, 0) <> 0) = :analysedWanted)"
                                 " ORDER BY %1")
                      .arg(order));
    // The playlist test replaces the collection test.
    query.bindValue(QStringLiteral(":useCollection"), (flags & TRACKFILTER_COLLECTION) && !playlist ? 1 : 0);
    query.bindValue(QStringLiteral(":collection"), collectionId);
    query.bindValue(QStringLiteral(":usePlays"), (flags & TRACKFILTER_PLAYCOUNT) ? 1 : 0);
    query.bindValue(QStringLiteral(":minimumPlays"), minimumPlayCount);
    query.bindValue(QStringLiteral(":useRating"), (flags & TRACKFILTER_RATING) ? 1 : 0);
    query.bindValue(QStringLiteral(":minimumRating"), minimumRating);
    query.bindValue(QStringLiteral(":useAnalysed"), (flags & TRACKFILTER_ANALYSED) ? 1 : 0);
    query.bindValue(QStringLiteral(":analysedWanted"), analysedWanted ? 1 : 0);
    QVector<int> ids;
    if (!query.exec())
        qDebug("db error: %s", qUtf8Printable(query.lastError().text()));
    while (query.next())
        ids.append(query.value(0).toInt());
    return ids;
}

// Reads the search text of every track into `index`. False when `stop` was set meanwhile (the index is then
// partial) or the statement failed. Any thread, on the given connection.
bool readSearchIndex(const QSqlDatabase& db, TrackSearch::Index& index, const std::atomic<bool>& stop)
{
    assertLibraryBulkReadThread();
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT %1 FROM library_tracks WHERE coalesce(missing, 0) = 0 ORDER BY id")
                        .arg(QLatin1String(kSearchColumns)))) {
        qDebug("db error: %s", qUtf8Printable(query.lastError().text()));
        return false;
    }
    for (int read = 0; query.next(); ++read) {
        if (read % 1024 == 0 && stop.load())
            return false;
        index.set(query.value(0).toInt(), valuesOfQuery(query));
    }
    return true;
}

// Those of the ids that are among the keys of the library model's rows (its keys beyond any id, records not stored
// yet, match none). A walk over every row of the library: on a worker.
QVector<int> idsAmongKeys(const QVector<int>& ids, const QVector<qint64>& keys)
{
    assertLibraryBulkReadThread();
    std::vector<int> shown;
    shown.reserve(static_cast<size_t>(keys.size()));
    for (qint64 key : keys) {
        if (key >= 0 && key <= std::numeric_limits<int>::max())
            shown.push_back(static_cast<int>(key));
    }
    std::sort(shown.begin(), shown.end());
    QVector<int> kept;
    kept.reserve(ids.size());
    for (int id : ids) {
        if (std::binary_search(shown.cbegin(), shown.cend(), id))
            kept.append(id);
    }
    return kept;
}

} // namespace

const TrackTableModel::Ordered* TrackTableModel::keptOrdered()
{
    const Ordered current{applied_, sortColumn_, sortOrder_, {}};
    for (qsizetype i = 0; i < ordered_.size(); ++i) {
        if (ordered_[i].sameRequest(current)) {
            ordered_.move(i, 0);
            return &ordered_.front();
        }
    }
    return nullptr;
}

bool TrackTableModel::librarySourceOrder() const
{
    // The playlist test is made here, and replaces the collection test.
    int statementTests = TRACKFILTER_PLAYCOUNT | TRACKFILTER_RATING | TRACKFILTER_ANALYSED | TRACKFILTER_COLLECTION;
    if (applied_.flags & TRACKFILTER_ITUNESPLAYLIST)
        statementTests &= ~TRACKFILTER_COLLECTION;
    return (applied_.flags & statementTests) == 0 && TrackOrder::libraryExpression(sortColumn_).isEmpty();
}

const QVector<int>& TrackTableModel::orderedLibraryIds()
{
    if (librarySourceOrder()) {
        if (sourceOrderValid_)
            return sourceOrderIds_;
        // The model's keys, shared: one pass over an array (records not stored yet have keys beyond any id).
        ++sourceOrderReads_;
        const QVector<qint64> keys = libraryTrackModel_->rowKeys();
        sourceOrderValid_ = true;
        sourceOrderRows_ = static_cast<int>(keys.size());
        sourceOrderIds_.clear();
        sourceOrderIds_.reserve(keys.size());
        for (qint64 key : keys) {
            if (key >= 0 && key <= std::numeric_limits<int>::max())
                sourceOrderIds_.append(static_cast<int>(key));
        }
        return sourceOrderIds_;
    }
    if (const Ordered* kept = keptOrdered())
        return kept->ids;
    // Not at hand: the callers ask libraryRowsAtHand first.
    static const QVector<int> none;
    return none;
}

QVector<int> TrackTableModel::withoutRemovedSinceRequest(const QVector<int>& ids) const
{
    if (removedSinceRequest_.isEmpty())
        return ids;
    QVector<int> kept;
    kept.reserve(ids.size());
    for (int id : ids) {
        if (!removedSinceRequest_.contains(id))
            kept.append(id);
    }
    return kept;
}

void TrackTableModel::keepOrdered(Ordered fresh)
{
    ordered_.removeIf([&](const Ordered& kept) { return kept.sameRequest(fresh); });
    ordered_.prepend(std::move(fresh));
    while (ordered_.size() > kOrderedKept)
        ordered_.removeLast();
}

bool TrackTableModel::libraryRowsAtHand()
{
    bool atHand = true;
    if (!librarySourceOrder() && keptOrdered() == nullptr) {
        startLibraryRequery();
        atHand = false;
    }
    if (searchWaitsForIndex()) {
        startLibrarySearchBuild();
        atHand = false;
    }
    return atHand;
}

bool TrackTableModel::searchWaitsForIndex()
{
    return !searchText_.isEmpty() && searchFields_ != 0 && !librarySearchUsable();
}

void TrackTableModel::startLibraryRequery()
{
    if (requeryRunning_)
        return; // its answer comes too early: another statement follows it
    requeryRunning_ = true;
    requeryClock_.start();
    removedSinceRequest_.clear();
    Ordered request{applied_, sortColumn_, sortOrder_, {}};
    const quint64 generation = libraryGeneration_;
    const quint64 resetEpoch = libraryResetEpoch_;
    // The library model's rows as they are now (shared, not copied): the worker keeps the ids among them.
    const QVector<qint64> keys = libraryTrackModel_->rowKeys();
    ++statements_;
    rowsWorker().post([this, request, generation, resetEpoch, keys](QSqlDatabase& db) -> LibraryWorker::Then {
        const QVector<int> ids = idsAmongKeys(
            orderedIds(db, request.settings.flags, request.settings.collectionId, request.settings.minimumPlayCount,
                       request.settings.minimumRating, request.settings.analysedWanted, request.column, request.order),
            keys);
        return [this, request, generation, resetEpoch, ids] { libraryRequeried(request, generation, resetEpoch, ids); };
    });
}

void TrackTableModel::libraryRequeried(const Ordered& request, quint64 generation, quint64 resetEpoch,
                                       const QVector<int>& ids)
{
    requeryRunning_ = false;
    if (!libraryMode())
        return;
    if (resetEpoch != libraryResetEpoch_) {
        // Read against the rows before a reset of the library model: of no use. A request waiting asks again.
        if (rowsStale_)
            rebuild();
        return;
    }
    const bool current = request.sameRequest({applied_, sortColumn_, sortOrder_, {}});
    if (generation != libraryGeneration_) {
        // The library changed meanwhile: this answer misses the tracks added since, and may hold some in the wrong
        // place. Those taken out since leave it.
        const QVector<int> shown = withoutRemovedSinceRequest(ids);
        // The next statement after a pause as long as this one took (a fifth of a second at least): while a scan
        // adds tracks the rows worker re-sorts the library at most half of the time, not without end, and the
        // shown rows change a few times a second, not after every batch.
        requeryRunning_ = true;
        const qint64 pause = std::max<qint64>(kRequeryPauseMs, requeryClock_.elapsed());
        QTimer::singleShot(pause, this, [this] {
            requeryRunning_ = false;
            startLibraryRequery();
        });
        if (!current || !rowsStale_ || searchWaitsForIndex())
            return;
        // A sort or filter waits for it: shown now, and again when the next statement answers, so that a library
        // that keeps changing (a scan) does not hold it back.
        rowsStale_ = false;
        beginLayoutChange();
        endLayoutChange(filteredLibraryRows(shown));
        return;
    }
    keepOrdered({request.settings, request.column, request.order, ids});
    // An answer for an older request is kept for later; a newer request's statement follows it (rebuild).
    if (current || rowsStale_)
        rebuild();
}

void TrackTableModel::invalidateLibrarySearch()
{
    librarySearch_.clear();
    librarySearchValid_ = false;
    librarySearchDirty_.clear();
    ++searchEpoch_;
}

bool TrackTableModel::librarySearchUsable()
{
    if (librarySearchDirty_.size() > kDirtyLimit)
        invalidateLibrarySearch();
    return librarySearchValid_;
}

void TrackTableModel::startLibrarySearchBuild()
{
    if (!libraryMode() || librarySearchValid_ || searchBuildRunning_)
        return;
    searchBuildRunning_ = true;
    const quint64 epoch = searchEpoch_;
    ++statements_;
    // Tracks changed from now on are read again after it (they stay in librarySearchDirty_).
    searchWorker().post([this, epoch](QSqlDatabase& db) -> LibraryWorker::Then {
        auto index = std::make_shared<TrackSearch::Index>();
        if (!readSearchIndex(db, *index, closing_)) {
            if (closing_.load())
                return {};
            index->clear(); // failed: an empty index, as the failed statement on this thread gave
        }
        return [this, epoch, index] { librarySearchBuilt(epoch, std::move(*index)); };
    });
}

void TrackTableModel::librarySearchBuilt(quint64 epoch, TrackSearch::Index index)
{
    searchBuildRunning_ = false;
    if (epoch != searchEpoch_) {
        // Dropped meanwhile (a reset, many changed tracks): read again.
        startLibrarySearchBuild();
        return;
    }
    if (!libraryMode())
        return;
    librarySearch_ = std::move(index);
    librarySearchValid_ = true;
    if (rowsStale_)
        rebuild();
}

void TrackTableModel::updateLibrarySearchIndex()
{
    if (librarySearchDirty_.isEmpty())
        return;
    QSqlQuery query;
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT %1 FROM library_tracks WHERE id = :id").arg(QLatin1String(kSearchColumns)));
    for (int id : std::as_const(librarySearchDirty_)) {
        query.bindValue(QStringLiteral(":id"), id);
        ++statements_;
        if (query.exec() && query.next())
            librarySearch_.set(id, valuesOfQuery(query));
        query.finish();
    }
    librarySearchDirty_.clear();
}

QVector<int> TrackTableModel::libraryRows()
{
    return filteredLibraryRows(orderedLibraryIds());
}

QVector<int> TrackTableModel::filteredLibraryRows(const QVector<int>& ordered)
{
    const bool search = !searchText_.isEmpty();
    const bool playlist = (applied_.flags & TRACKFILTER_ITUNESPLAYLIST) != 0;
    if (!search && !playlist)
        return ordered;
    QBitArray hits;
    if (search) {
        if (searchFields_ == 0)
            return {};
        if (searchWaitsForIndex()) {
            // Read on a worker first (a source change with a search typed): the rows come with it.
            startLibrarySearchBuild();
            rowsStale_ = true;
            return {};
        }
        updateLibrarySearchIndex();
        hits = librarySearch_.matches(TrackSearch::foldedQuery(searchText_), searchFields_);
    }
    QVector<int> rows;
    rows.reserve(ordered.size());
    for (int id : ordered) {
        if (search && (id >= hits.size() || !hits.testBit(id)))
            continue;
        if (playlist && !playlistMembers_.contains(id))
            continue;
        rows.append(id);
    }
    return rows;
}

// ---- The in-memory sources ----

bool TrackTableModel::memoryRowAccepted(int sourceRow) const
{
    const QModelIndex first = sourceModel()->index(sourceRow, 0, root_);
    auto value = [&](int column) { return first.siblingAtColumn(column).data(); };
    const int flags = applied_.flags;
    bool accepted = true;
    if (flags & TRACKFILTER_COLLECTION)
        accepted = collectionMembers_.contains(value(TRACKCOLUMN_PERSISTENTID).toByteArray());
    if (flags & TRACKFILTER_ITUNESPLAYLIST) {
        const QVariant id = value(TRACKCOLUMN_ID);
        accepted = playlistMembers_.contains(id.isValid() ? id.toInt() : -1);
    }
    if (accepted && (flags & TRACKFILTER_PLAYCOUNT))
        accepted = value(TRACKCOLUMN_PLAYCOUNT).toInt() >= applied_.minimumPlayCount;
    if (accepted && (flags & TRACKFILTER_RATING))
        accepted = value(TRACKCOLUMN_RATING).toInt() >= applied_.minimumRating;
    if (accepted && (flags & TRACKFILTER_ANALYSED))
        accepted = trackDataExists(value(TRACKCOLUMN_PATH).toString()) == applied_.analysedWanted;
    return accepted;
}

void TrackTableModel::updateMemorySearchIndex()
{
    if (memorySearchValid_)
        return;
    memorySearch_.clear();
    QAbstractItemModel* source = sourceModel();
    const int count = source->rowCount(root_);
    for (int row = 0; row < count; ++row) {
        const QModelIndex first = source->index(row, 0, root_);
        const auto* track = first.data(kTrackRecordRole).value<LibraryTrack*>();
        memorySearch_.set(row, track != nullptr ? TrackSearch::valuesOf(*track) : valuesOfRow(first));
    }
    memorySearchValid_ = true;
}

QVector<int> TrackTableModel::memoryRows()
{
    QAbstractItemModel* source = sourceModel();
    if (hasRoot_ && !root_.isValid())
        return {}; // the folder went away
    const int count = source->rowCount(root_);
    const bool search = !searchText_.isEmpty();
    QBitArray hits;
    if (search) {
        if (searchFields_ == 0)
            return {};
        updateMemorySearchIndex();
        hits = memorySearch_.matches(TrackSearch::foldedQuery(searchText_), searchFields_);
    }
    // The rows to test: a playlist's in its own order, a track once per entry; otherwise the source's.
    QVector<int> candidates;
    if ((applied_.flags & TRACKFILTER_ITUNESPLAYLIST) && iTunesTracksModel_ != nullptr &&
        source == static_cast<QAbstractItemModel*>(iTunesTracksModel_.data())) {
        QHash<int, int> rowOfId;
        rowOfId.reserve(count);
        for (int row = count - 1; row >= 0; --row) // the first row of an id wins
            rowOfId.insert(source->index(row, TRACKCOLUMN_ID, root_).data().toInt(), row);
        candidates.reserve(playlistOrder_.size());
        for (int id : std::as_const(playlistOrder_)) {
            if (const auto found = rowOfId.constFind(id); found != rowOfId.cend())
                candidates.append(*found);
        }
    } else {
        candidates.resize(count);
        std::iota(candidates.begin(), candidates.end(), 0);
    }
    QVector<int> rows;
    rows.reserve(candidates.size());
    for (int row : std::as_const(candidates)) {
        if (search && (row >= hits.size() || !hits.testBit(row)))
            continue;
        if (memoryRowAccepted(row))
            rows.append(row);
    }
    if (sortColumn_ >= 0 && rows.size() > 1) {
        QVector<QVariant> keys(count);
        for (int row : std::as_const(rows))
            keys[row] = source->index(row, sortColumn_, root_).data();
        const int column = sortColumn_;
        if (sortOrder_ == Qt::AscendingOrder) {
            std::stable_sort(rows.begin(), rows.end(),
                             [&](int a, int b) { return TrackOrder::compare(column, keys[a], keys[b]) < 0; });
        } else {
            std::stable_sort(rows.begin(), rows.end(),
                             [&](int a, int b) { return TrackOrder::compare(column, keys[b], keys[a]) < 0; });
        }
    }
    return rows;
}
