// How the track table finds its rows: the library's statement and search index, and the per-row test and sort of the
// in-memory sources.

#include "library/ITunesTracksModel.h"
#include "library/LibraryDatabase.h"
#include "library/LibraryTrack.h"
#include "library/LibraryTrackModel.h"
#include "library/LibraryTrackRows.h"
#include "library/TrackColumns.h"
#include "library/TrackOrder.h"
#include "library/TrackTableModel.h"

#include "common/TextHelpers.h"
#include "prisk/cache/TrackDataPath.h"

#include <QFileInfo>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

#include <algorithm>
#include <numeric>

namespace
{

// Statements whose ordered ids are kept (a sort toggled back and forth, a filter switched on and off).
constexpr int kOrderedKept = 4;
// Beyond this many changed tracks the search index is read again whole.
constexpr int kDirtyLimit = 2000;
// Tracks read into the search index per idle turn (a few milliseconds), and per statement when a search waits for
// it.
constexpr int kSearchSliceRows = 1000;
constexpr int kSearchWaitRows = 50000;

bool trackDataExists(const QString& path)
{
    if (path.isEmpty())
        return false;
    const String absolute = common::qStringToString(QFileInfo(path).absoluteFilePath());
    return QFileInfo::exists(common::stringToQString(prisk::tools::trackDataPath(absolute)));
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
    v.path = text(TRACKCOLUMN_PATH);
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
    v.path = query.value(10).toString();
    return v;
}

} // namespace

void TrackTableModel::continueLibrarySearchBuild()
{
    if (!libraryMode() || librarySearchValid_) {
        librarySearchBuild_->stop();
    } else if (!readLibrarySearchSlice(kSearchSliceRows)) {
        librarySearchValid_ = true;
        librarySearchBuild_->stop();
    }
}

// ---- The library source ----

namespace
{

// The statement of a library table's ordered ids under the settings. The expression is one of ours (TrackOrder),
// never outside text; every value is bound. Any thread, on the given connection.
QVector<int> orderedIds(const QSqlDatabase& db, int flags, int collectionId, int minimumPlayCount, int minimumRating,
                        bool analysedWanted, int sortColumn, Qt::SortOrder sortOrder)
{
    const bool playlist = (flags & TRACKFILTER_ITUNESPLAYLIST) != 0;
    const QString expression = TrackOrder::libraryExpression(sortColumn);
    const QString order = expression.isEmpty()
                              ? QStringLiteral("id")
                              : QStringLiteral("%1 %2, id").arg(expression, sortOrder == Qt::AscendingOrder
                                                                                   ? QStringLiteral("ASC")
                                                                                   : QStringLiteral("DESC"));
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral(
                      "SELECT id FROM library_tracks WHERE coalesce(missing, 0) = 0"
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

} // namespace

const QVector<int>& TrackTableModel::orderedLibraryIds()
{
    for (qsizetype i = 0; i < ordered_.size(); ++i) {
        const Ordered& kept = ordered_[i];
        if (kept.settings == applied_ && kept.column == sortColumn_ && kept.order == sortOrder_) {
            ordered_.move(i, 0);
            return ordered_.front().ids;
        }
    }
    ++statements_;
    const QVector<int> ids = orderedIds(QSqlDatabase(), applied_.flags, applied_.collectionId, applied_.minimumPlayCount,
                                        applied_.minimumRating, applied_.analysedWanted, sortColumn_, sortOrder_);
    keepOrdered({applied_, sortColumn_, sortOrder_, {}}, ids);
    return ordered_.front().ids;
}

void TrackTableModel::keepOrdered(Ordered fresh, const QVector<int>& ids)
{
    fresh.ids.reserve(ids.size());
    for (int id : ids) {
        // Only tracks the library model shows (not one it has just taken out, nor one written but not shown yet).
        if (libraryTrackModel_->rowOfTrack(id) >= 0)
            fresh.ids.append(id);
    }
    ordered_.prepend(std::move(fresh));
    while (ordered_.size() > kOrderedKept)
        ordered_.removeLast();
}

void TrackTableModel::startLibraryRequery()
{
    if (requeryRunning_)
        return; // its answer comes too early: another statement follows it
    requeryRunning_ = true;
    if (requery_.joinable())
        requery_.join(); // ended: it posted its answer
    Ordered request{applied_, sortColumn_, sortOrder_, {}};
    const quint64 generation = libraryGeneration_;
    ++statements_;
    requery_ = std::thread([this, request, generation] {
        QVector<int> ids;
        {
            LibraryWorkerConnection connection;
            ids = orderedIds(connection.db(), request.settings.flags, request.settings.collectionId,
                             request.settings.minimumPlayCount, request.settings.minimumRating,
                             request.settings.analysedWanted, request.column, request.order);
        }
        // Dropped with the model (the destructor waits for this thread first).
        QMetaObject::invokeMethod(
            this, [this, request, generation, ids] { libraryRequeried(request, generation, ids); },
            Qt::QueuedConnection);
    });
}

void TrackTableModel::libraryRequeried(const Ordered& request, quint64 generation, const QVector<int>& ids)
{
    requeryRunning_ = false;
    if (!libraryMode())
        return;
    if (generation != libraryGeneration_) {
        // Tracks came meanwhile: this answer may miss them.
        startLibraryRequery();
        return;
    }
    // Under other settings or another sort the rows were found anew since, the new tracks included.
    if (request.settings != applied_ || request.column != sortColumn_ || request.order != sortOrder_)
        return;
    for (const Ordered& kept : std::as_const(ordered_)) {
        if (kept.settings == applied_ && kept.column == sortColumn_ && kept.order == sortOrder_)
            return; // a statement on this thread found them since
    }
    keepOrdered(request, ids);
    rebuild();
}

void TrackTableModel::invalidateLibrarySearch()
{
    librarySearch_.clear();
    librarySearchValid_ = false;
    librarySearchReadTo_ = 0;
    librarySearchDirty_.clear();
}

void TrackTableModel::startLibrarySearchBuild()
{
    if (libraryMode() && !librarySearchValid_ && !librarySearchBuild_->isActive())
        librarySearchBuild_->start();
}

bool TrackTableModel::readLibrarySearchSlice(int limit)
{
    QSqlQuery query;
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT %1 FROM library_tracks WHERE coalesce(missing, 0) = 0 AND id > :after "
                                 "ORDER BY id LIMIT :limit")
                      .arg(QLatin1String(kSearchColumns)));
    query.bindValue(QStringLiteral(":after"), librarySearchReadTo_);
    query.bindValue(QStringLiteral(":limit"), limit);
    ++statements_;
    if (!query.exec()) {
        qDebug("db error: %s", qUtf8Printable(query.lastError().text()));
        return false;
    }
    int read = 0;
    while (query.next()) {
        librarySearchReadTo_ = query.value(0).toInt();
        librarySearch_.set(librarySearchReadTo_, valuesOfQuery(query));
        ++read;
    }
    return read == limit;
}

void TrackTableModel::updateLibrarySearchIndex()
{
    if (librarySearchDirty_.size() > kDirtyLimit)
        invalidateLibrarySearch();
    librarySearchBuild_->stop();
    while (!librarySearchValid_) {
        if (!readLibrarySearchSlice(kSearchWaitRows))
            librarySearchValid_ = true;
    }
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
    const QVector<int>& ordered = orderedLibraryIds();
    const bool search = !searchText_.isEmpty();
    const bool playlist = (applied_.flags & TRACKFILTER_ITUNESPLAYLIST) != 0;
    if (!search && !playlist)
        return ordered;
    QBitArray hits;
    if (search) {
        if (searchFields_ == 0)
            return {};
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

