#include "library/TrackTableModel.h"

#include "app/TextHelpers.h"
#include "library/CollectionTracksModel.h"
#include "library/ITunesTracksModel.h"
#include "library/LibraryDatabase.h"
#include "library/LibraryFileSystemModel.h"
#include "library/LibraryTrack.h"
#include "library/LibraryTrackModel.h"
#include "library/LibraryTrackRows.h"
#include "library/TrackColumns.h"
#include "library/TrackOrder.h"
#include "prisk/cache/TrackDataPath.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QTimerEvent>

#include <algorithm>
#include <limits>

namespace
{

constexpr int kRefreshMilliseconds = 100;
// Beyond this many changed tracks the search index is read again whole.
constexpr int kDirtyLimit = 2000;
// Tracks read into the search index per idle turn (about 10 ms), and per statement when a search waits for it.
constexpr int kSearchSliceRows = 2000;
constexpr int kSearchWaitRows = 50000;

bool acceptsNothing(int flags)
{
    return (flags & 0xFF) == TRACKFILTER_NOTHING;
}

bool trackDataExists(const QString& path)
{
    if (path.isEmpty())
        return false;
    const String absolute = app::qStringToString(QFileInfo(path).absoluteFilePath());
    return QFileInfo::exists(app::stringToQString(prisk::tools::trackDataPath(absolute)));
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

// The track id of a library model index; -1 for a record not stored yet (its key is beyond any id).
int libraryKey(const QModelIndex& index)
{
    const quintptr key = index.internalId();
    return key <= quintptr(std::numeric_limits<int>::max()) ? static_cast<int>(key) : -1;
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

TrackTableModel::TrackTableModel(LibraryTrackModel* libraryTrackModel, CollectionTracksModel* collectionTracksModel,
                                 LibraryFileSystemModel* fileSystemModel, ITunesTracksModel* iTunesTracksModel,
                                 QObject* parent)
    : QAbstractProxyModel(parent)
    , libraryTrackModel_(libraryTrackModel)
    , collectionTracksModel_(collectionTracksModel)
    , fileSystemModel_(fileSystemModel)
    , iTunesTracksModel_(iTunesTracksModel)
    , librarySearchBuild_(new QTimer(this))
{
    librarySearchBuild_->setInterval(0);
    connect(librarySearchBuild_, &QTimer::timeout, this, [this] {
        if (!libraryMode() || librarySearchValid_) {
            librarySearchBuild_->stop();
        } else if (!readLibrarySearchSlice(kSearchSliceRows)) {
            librarySearchValid_ = true;
            librarySearchBuild_->stop();
        }
    });
    setSourceModel(libraryTrackModel);
}

TrackTableModel::~TrackTableModel()
{
    for (const auto& connection : std::as_const(sourceConnections_))
        disconnect(connection);
}

LibraryTrackModel* TrackTableModel::libraryTrackModel() const
{
    return libraryTrackModel_;
}

CollectionTracksModel* TrackTableModel::collectionTracksModel() const
{
    return collectionTracksModel_;
}

LibraryFileSystemModel* TrackTableModel::fileSystemModel() const
{
    return fileSystemModel_;
}

ITunesTracksModel* TrackTableModel::iTunesTracksModel() const
{
    return iTunesTracksModel_;
}

bool TrackTableModel::libraryMode() const
{
    return libraryTrackModel_ != nullptr && sourceModel() == libraryTrackModel_;
}

void TrackTableModel::setSourceModel(QAbstractItemModel* model)
{
    if (model == sourceModel())
        return;
    beginResetModel();
    for (const auto& connection : std::as_const(sourceConnections_))
        disconnect(connection);
    sourceConnections_.clear();
    QAbstractProxyModel::setSourceModel(model);
    root_ = QPersistentModelIndex();
    hasRoot_ = false;
    memorySearchValid_ = false;
    layoutDepth_ = 0;
    sourceChangeOpen_ = false;
    applySettings();
    rows_ = computeRows();
    rowOfKeyValid_ = false;
    connectSource(model);
    endResetModel();
    startLibrarySearchBuild();
}

void TrackTableModel::setSourceRoot(const QModelIndex& sourceParent)
{
    if (sourceParent.isValid() && sourceParent.model() != sourceModel())
        return;
    beginResetModel();
    root_ = sourceParent;
    hasRoot_ = sourceParent.isValid();
    memorySearchValid_ = false;
    rows_ = computeRows();
    rowOfKeyValid_ = false;
    endResetModel();
}

void TrackTableModel::connectSource(QAbstractItemModel* model)
{
    if (model == nullptr)
        return;
    using M = QAbstractItemModel;
    auto& c = sourceConnections_;
    if (libraryMode()) {
        c << connect(model, &M::rowsInserted, this, &TrackTableModel::libraryRowsInserted);
        c << connect(model, &M::rowsAboutToBeRemoved, this,
                     [this](const QModelIndex& parent) { sourceAboutToChange(parent, true); });
        c << connect(model, &M::rowsRemoved, this, [this](const QModelIndex& parent) { sourceChanged(parent); });
    } else {
        c << connect(model, &M::rowsAboutToBeInserted, this,
                     [this](const QModelIndex& parent) { sourceAboutToChange(parent, false); });
        c << connect(model, &M::rowsAboutToBeRemoved, this,
                     [this](const QModelIndex& parent) { sourceAboutToChange(parent, true); });
        for (auto done : {&M::rowsInserted, &M::rowsRemoved})
            c << connect(model, done, this, [this](const QModelIndex& parent) { sourceChanged(parent); });
        // A move may take rows out from under the root or bring them in.
        c << connect(model, &M::rowsAboutToBeMoved, this,
                     [this](const QModelIndex& from, int, int, const QModelIndex& to) {
                         sourceAboutToChange(from == QModelIndex(root_) ? from : to, false);
                     });
        c << connect(model, &M::rowsMoved, this, [this](const QModelIndex& parent) { sourceChanged(parent); });
        c << connect(model, &M::layoutAboutToBeChanged, this, &TrackTableModel::sourceLayoutAboutToChange);
        c << connect(model, &M::layoutChanged, this, &TrackTableModel::sourceLayoutChanged);
    }
    c << connect(model, &M::modelAboutToBeReset, this, &TrackTableModel::sourceAboutToBeReset);
    c << connect(model, &M::modelReset, this, &TrackTableModel::sourceReset);
    c << connect(model, &M::dataChanged, this, &TrackTableModel::sourceDataChanged);
    c << connect(model, &M::headerDataChanged, this, &M::headerDataChanged);
    c << connect(model, &QObject::destroyed, this, [this] {
        beginResetModel();
        sourceConnections_.clear();
        rows_.clear();
        rowOfKeyValid_ = false;
        root_ = QPersistentModelIndex();
        hasRoot_ = false;
        endResetModel();
    });
}

void TrackTableModel::resetFilter()
{
    pending_.flags = 0;
    pending_.collectionId = -1;
    pending_.playlistId = -1;
    pending_.minimumPlayCount = -1;
    pending_.minimumRating = -1;
    if (refreshTimer_ != 0)
        killTimer(refreshTimer_);
    refreshTimer_ = startTimer(kRefreshMilliseconds);
}

void TrackTableModel::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != refreshTimer_) {
        QAbstractProxyModel::timerEvent(event);
        return;
    }
    killTimer(refreshTimer_);
    refreshTimer_ = 0;
    refresh();
}

void TrackTableModel::applySettings()
{
    applied_ = pending_;
    playlistMembers_.clear();
    collectionMembers_.clear();
    if ((applied_.flags & TRACKFILTER_ITUNESPLAYLIST) && iTunesTracksModel_ != nullptr) {
        const QList<int> ids = iTunesTracksModel_->playlistTrackIds(applied_.playlistId);
        playlistMembers_ = QSet<int>(ids.cbegin(), ids.cend());
    }
    // The library's statement tests membership itself.
    if ((applied_.flags & TRACKFILTER_COLLECTION) && !libraryMode()) {
        QSqlQuery query;
        query.setForwardOnly(true);
        query.prepare(QStringLiteral("SELECT track_id FROM collections_tracks WHERE collection_id = :collection"));
        query.bindValue(QStringLiteral(":collection"), applied_.collectionId);
        if (!query.exec())
            qDebug("db error: %s", qUtf8Printable(query.lastError().text()));
        while (query.next())
            collectionMembers_.insert(query.value(0).toByteArray());
    }
}

void TrackTableModel::refresh()
{
    applySettings();
    rebuild();
}

void TrackTableModel::rebuild()
{
    beginLayoutChange();
    endLayoutChange(computeRows());
}

void TrackTableModel::setSearch(const QString& text, const QStringList& fields)
{
    const TrackSearch::FieldMask mask = TrackSearch::fieldMask(fields);
    if (text == searchText_ && mask == searchFields_)
        return;
    searchText_ = text;
    searchFields_ = mask;
    rebuild();
}

void TrackTableModel::sort(int column, Qt::SortOrder order)
{
    if (column < -1 || column >= kTrackColumnCount)
        return;
    sortColumn_ = column;
    sortOrder_ = order;
    rebuild();
}

QVector<int> TrackTableModel::computeRows()
{
    if (sourceModel() == nullptr || acceptsNothing(applied_.flags))
        return {};
    return libraryMode() ? libraryRows() : memoryRows();
}

// ---- The library source ----

const QVector<int>& TrackTableModel::orderedLibraryIds()
{
    if (orderedIdsValid_ && orderedFor_ == applied_ && orderedColumn_ == sortColumn_ && orderedOrder_ == sortOrder_)
        return orderedIds_;
    const int flags = applied_.flags;
    const bool playlist = (flags & TRACKFILTER_ITUNESPLAYLIST) != 0;
    // The expression is one of ours (TrackOrder), never outside text; every value is bound.
    const QString expression = TrackOrder::libraryExpression(sortColumn_);
    const QString order = expression.isEmpty()
                              ? QStringLiteral("id")
                              : QStringLiteral("%1 %2, id").arg(expression, sortOrder_ == Qt::AscendingOrder
                                                                                   ? QStringLiteral("ASC")
                                                                                   : QStringLiteral("DESC"));
    QSqlQuery query;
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
    query.bindValue(QStringLiteral(":collection"), applied_.collectionId);
    query.bindValue(QStringLiteral(":usePlays"), (flags & TRACKFILTER_PLAYCOUNT) ? 1 : 0);
    query.bindValue(QStringLiteral(":minimumPlays"), applied_.minimumPlayCount);
    query.bindValue(QStringLiteral(":useRating"), (flags & TRACKFILTER_RATING) ? 1 : 0);
    query.bindValue(QStringLiteral(":minimumRating"), applied_.minimumRating);
    query.bindValue(QStringLiteral(":useAnalysed"), (flags & TRACKFILTER_ANALYSED) ? 1 : 0);
    query.bindValue(QStringLiteral(":analysedWanted"), applied_.analysedWanted ? 1 : 0);
    ++statements_;
    orderedIds_.clear();
    if (!query.exec())
        qDebug("db error: %s", qUtf8Printable(query.lastError().text()));
    while (query.next()) {
        const int id = query.value(0).toInt();
        // Only tracks the library model shows (not one it has just taken out).
        if (libraryTrackModel_->rowOfTrack(id) >= 0)
            orderedIds_.append(id);
    }
    orderedIdsValid_ = true;
    orderedFor_ = applied_;
    orderedColumn_ = sortColumn_;
    orderedOrder_ = sortOrder_;
    return orderedIds_;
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
    QSet<int> hits;
    if (search) {
        if (searchFields_ == 0)
            return {};
        updateLibrarySearchIndex();
        hits = librarySearch_.matches(TrackSearch::foldedQuery(searchText_), searchFields_);
    }
    QVector<int> rows;
    rows.reserve(search ? hits.size() : ordered.size());
    for (int id : ordered) {
        if (search && !hits.contains(id))
            continue;
        if (playlist && !playlistMembers_.contains(id))
            continue;
        rows.append(id);
    }
    return rows;
}

void TrackTableModel::libraryRowsInserted(const QModelIndex& /*parent*/, int first, int last)
{
    // New tracks: read by the next statement and the search's next look. Many inserts in one turn (a scan's batch)
    // give one refresh.
    orderedIdsValid_ = false;
    for (int sourceRow = first; sourceRow <= last; ++sourceRow)
        if (const int id = libraryKey(libraryTrackModel_->index(sourceRow, 0)); id >= 0)
            librarySearchDirty_.insert(id);
    if (libraryRefreshQueued_)
        return;
    libraryRefreshQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        libraryRefreshQueued_ = false;
        if (libraryMode())
            rebuild();
    });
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
    QSet<int> hits;
    if (search) {
        if (searchFields_ == 0)
            return {};
        updateMemorySearchIndex();
        hits = memorySearch_.matches(TrackSearch::foldedQuery(searchText_), searchFields_);
    }
    QVector<int> rows;
    rows.reserve(count);
    for (int row = 0; row < count; ++row) {
        if (search && !hits.contains(row))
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

// ---- Rows and the layout changes ----

int TrackTableModel::rowOfKey(int key) const
{
    if (!rowOfKeyValid_) {
        rowOfKey_.clear();
        rowOfKey_.reserve(rows_.size());
        for (int row = 0; row < rows_.size(); ++row)
            rowOfKey_.insert(rows_[row], row);
        rowOfKeyValid_ = true;
    }
    return rowOfKey_.value(key, -1);
}

void TrackTableModel::beginLayoutChange()
{
    if (layoutDepth_++ > 0)
        return;
    emit layoutAboutToBeChanged();
    savedProxies_ = persistentIndexList();
    savedSources_.clear();
    savedSources_.reserve(savedProxies_.size());
    for (const QModelIndex& proxy : std::as_const(savedProxies_))
        savedSources_.append(QPersistentModelIndex(mapToSource(proxy)));
}

void TrackTableModel::endLayoutChange(QVector<int> rows)
{
    if (layoutDepth_ == 0 || --layoutDepth_ > 0)
        return;
    rows_ = std::move(rows);
    rowOfKeyValid_ = false;
    QModelIndexList moved;
    moved.reserve(savedProxies_.size());
    for (const QPersistentModelIndex& source : std::as_const(savedSources_))
        moved.append(mapFromSource(source));
    changePersistentIndexList(savedProxies_, moved);
    savedProxies_.clear();
    savedSources_.clear();
    emit layoutChanged();
}

void TrackTableModel::sourceAboutToChange(const QModelIndex& parent, bool removal)
{
    // A removal above a folder may take the folder itself; other changes matter only under the root.
    const bool relevant = parent == QModelIndex(root_) || (removal && hasRoot_);
    if (sourceChangeOpen_ || !relevant)
        return;
    sourceChangeOpen_ = true;
    beginLayoutChange();
}

void TrackTableModel::sourceChanged(const QModelIndex& /*parent*/)
{
    if (!sourceChangeOpen_)
        return;
    sourceChangeOpen_ = false;
    memorySearchValid_ = false;
    if (libraryMode()) {
        // Removed tracks leave; nothing else moves.
        QVector<int> rows;
        rows.reserve(rows_.size());
        for (int id : std::as_const(rows_)) {
            if (libraryTrackModel_->rowOfTrack(id) >= 0)
                rows.append(id);
        }
        orderedIdsValid_ = false;
        endLayoutChange(std::move(rows));
        return;
    }
    endLayoutChange(computeRows());
}

void TrackTableModel::sourceLayoutAboutToChange()
{
    if (sourceChangeOpen_)
        return;
    sourceChangeOpen_ = true;
    beginLayoutChange();
}

void TrackTableModel::sourceLayoutChanged()
{
    sourceChanged(QModelIndex());
}

void TrackTableModel::sourceAboutToBeReset()
{
    beginResetModel();
}

void TrackTableModel::sourceReset()
{
    orderedIdsValid_ = false;
    if (libraryMode())
        invalidateLibrarySearch();
    memorySearchValid_ = false;
    layoutDepth_ = 0;
    sourceChangeOpen_ = false;
    rows_ = computeRows();
    rowOfKeyValid_ = false;
    endResetModel();
    startLibrarySearchBuild();
}

void TrackTableModel::sourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight)
{
    if (!topLeft.isValid() || !bottomRight.isValid())
        return;
    const bool library = libraryMode();
    if (!library && topLeft.parent() != QModelIndex(root_))
        return;
    int first = -1;
    int last = -1;
    for (int sourceRow = topLeft.row(); sourceRow <= bottomRight.row(); ++sourceRow) {
        int key = sourceRow;
        if (library) {
            key = libraryKey(libraryTrackModel_->index(sourceRow, 0));
            if (key < 0)
                continue;
            librarySearchDirty_.insert(key);
        }
        const int row = rowOfKey(key);
        if (row < 0)
            continue;
        first = first < 0 ? row : std::min(first, row);
        last = std::max(last, row);
    }
    // Changed values may move a track in or out, or elsewhere: the next refresh, search or sort finds out.
    orderedIdsValid_ = false;
    memorySearchValid_ = false;
    if (first >= 0)
        emit dataChanged(index(first, topLeft.column()), index(last, bottomRight.column()));
}

// ---- The item model ----

QModelIndex TrackTableModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || row >= rows_.size() || column < 0 || column >= kTrackColumnCount)
        return {};
    return createIndex(row, column);
}

QModelIndex TrackTableModel::parent(const QModelIndex& /*index*/) const
{
    return {};
}

int TrackTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TrackTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kTrackColumnCount;
}

bool TrackTableModel::hasChildren(const QModelIndex& parent) const
{
    return !parent.isValid() && !rows_.isEmpty();
}

QModelIndex TrackTableModel::mapToSource(const QModelIndex& proxyIndex) const
{
    QAbstractItemModel* source = sourceModel();
    if (source == nullptr || !proxyIndex.isValid() || proxyIndex.model() != this || proxyIndex.row() >= rows_.size())
        return {};
    const int key = rows_[proxyIndex.row()];
    if (libraryMode()) {
        const int sourceRow = libraryTrackModel_->rowOfTrack(key);
        return sourceRow >= 0 ? libraryTrackModel_->index(sourceRow, proxyIndex.column()) : QModelIndex();
    }
    if (hasRoot_ && !root_.isValid())
        return {};
    return source->index(key, proxyIndex.column(), root_);
}

QModelIndex TrackTableModel::mapFromSource(const QModelIndex& sourceIndex) const
{
    if (!sourceIndex.isValid() || sourceIndex.model() != sourceModel())
        return {};
    int key = sourceIndex.row();
    if (libraryMode())
        key = libraryKey(sourceIndex);
    else if (sourceIndex.parent() != QModelIndex(root_))
        return {};
    const int row = key >= 0 ? rowOfKey(key) : -1;
    return row >= 0 ? index(row, sourceIndex.column()) : QModelIndex();
}

QVariant TrackTableModel::data(const QModelIndex& index, int role) const
{
    if (role == Qt::DisplayRole && index.isValid() && index.model() == this && index.row() < rows_.size() &&
        libraryMode() && libraryTrackModel_->rowCache().row(rows_[index.row()]) == nullptr) {
        const int first = index.row() - index.row() % TrackRowCache::kPageRows;
        const int end = std::min(static_cast<int>(rows_.size()), first + TrackRowCache::kPageRows);
        libraryTrackModel_->prefetchRows(rows_.mid(first, end - first));
    }
    return QAbstractProxyModel::data(index, role);
}

QVariant TrackTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && sourceModel() != nullptr)
        return sourceModel()->headerData(section, orientation, role);
    if (orientation == Qt::Horizontal)
        return trackHeaderData(section, role);
    return QAbstractItemModel::headerData(section, orientation, role);
}

bool TrackTableModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && sourceModel() != nullptr && !libraryMode() && sourceModel()->canFetchMore(root_);
}

void TrackTableModel::fetchMore(const QModelIndex& parent)
{
    if (canFetchMore(parent))
        sourceModel()->fetchMore(root_);
}
