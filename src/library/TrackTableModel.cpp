/*
 * Presents one source model at a time as a flat table by keeping rows_, a list of keys: track ids
 * over the library model, source row numbers over the others. Structural source changes, filter
 * settings, searches and sorts lead to a new rows_, published as a layout change so that
 * selections survive, or as a model reset when the source or its root is replaced. Over the
 * library, rows that cannot be found at once leave rowsStale_ set until a worker's answer leads
 * back to rebuild. Mapping goes from row to key through rows_ and back through a look-up that has
 * to be marked invalid whenever rows_ is assigned.
 */
#include "library/TrackTableModel.h"

#include "library/CollectionTracksModel.h"
#include "library/ITunesTracksModel.h"
#include "library/LibraryDatabase.h"
#include "library/LibraryFileSystemModel.h"
#include "library/LibraryTrackModel.h"
#include "library/LibraryWorker.h"
#include "library/TrackColumns.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTimerEvent>

#include <algorithm>
#include <limits>
#include <vector>

namespace
{

constexpr int kRefreshMilliseconds = 100;

bool acceptsNothing(int flags)
{
    // TRACKFILTER_NOTHING contains the bits of the other flags, so the whole low byte is compared:
    // the five tests together give 31 and still accept rows, while 255 accepts none.
    return (flags & 0xFF) == TRACKFILTER_NOTHING;
}

// The track id of a library model index; -1 for a record not stored yet (its key is beyond any id).
int libraryKey(const QModelIndex& index)
{
    // Compared before the cast, so that a large key cannot be cut down to a number that looks like
    // a stored id: 42 stays 42, 2147483648 gives -1.
    const quintptr key = index.internalId();
    return key <= quintptr(std::numeric_limits<int>::max()) ? static_cast<int>(key) : -1;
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
{
    setSourceModel(libraryTrackModel);
    // The library's caches follow its changes while it is the source (connectSource); while another source is
    // shown, a change only marks them old.
    if (libraryTrackModel_ != nullptr) {
        using M = QAbstractItemModel;
        // These connections are kept apart from sourceConnections_, which are cut at each change
        // of source, so the library is still observed while a folder or another source is shown.
        const auto changed = [this] {
            if (!libraryMode())
                libraryChangedAway_ = true;
        };
        connect(libraryTrackModel_, &M::rowsInserted, this, changed);
        connect(libraryTrackModel_, &M::rowsRemoved, this, changed);
        connect(libraryTrackModel_, &M::dataChanged, this, changed);
        connect(libraryTrackModel_, &M::modelReset, this, changed);
    }
}

TrackTableModel::~TrackTableModel()
{
    // The workers end before the members their answers would touch.
    closing_.store(true);
    rowsWorker_.reset();
    searchWorker_.reset();
    // Cut here because QObject drops connections only in its own destructor, after the members the
    // handlers use are gone.
    for (const auto& connection : std::as_const(sourceConnections_))
        disconnect(connection);
}

LibraryWorker& TrackTableModel::rowsWorker()
{
    if (!rowsWorker_)
        rowsWorker_ = std::make_unique<LibraryWorker>();
    return *rowsWorker_;
}

LibraryWorker& TrackTableModel::searchWorker()
{
    if (!searchWorker_)
        searchWorker_ = std::make_unique<LibraryWorker>();
    return *searchWorker_;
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
    // The null test matters: with neither a library model nor a source, both sides of the
    // comparison would be null and an empty table would count as library mode.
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
    // A layout change still open on the old source never gets its end signal, since the
    // connections were just cut. A depth left at 1 would keep later layout changes from being
    // published.
    layoutDepth_ = 0;
    sourceChangeOpen_ = false;
    rowsStale_ = false;
    leaving_.clear();
    if (libraryMode() && libraryChangedAway_) {
        // It changed while another source was shown: what was kept is old, and so is a statement under way (its
        // removals were not recorded).
        ordered_.clear();
        sourceOrderValid_ = false;
        ++libraryGeneration_;
        ++libraryResetEpoch_;
        invalidateLibrarySearch();
    }
    libraryChangedAway_ = false;
    // Comes after the base class has taken the new source, because libraryMode() decides whether
    // the collection's members are read, and before rowsForReset, which works with the applied
    // settings.
    applySettings();
    rows_ = rowsForReset();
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
    // Kept beside root_ because a persistent index turns invalid when its folder is removed. The
    // flag then still tells a lost root, which has no rows to map, from no root at all, which
    // means the top level.
    hasRoot_ = sourceParent.isValid();
    memorySearchValid_ = false;
    rows_ = rowsForReset();
    rowOfKeyValid_ = false;
    // The reset ends before the fetch, since a source that inserts rows at once would otherwise
    // open a layout change inside it.
    endResetModel();
    // A folder's files are listed when asked for (a view asks only for its own root).
    if (hasRoot_ && sourceModel()->canFetchMore(root_))
        sourceModel()->fetchMore(root_);
}

void TrackTableModel::connectSource(QAbstractItemModel* model)
{
    if (model == nullptr)
        return;
    using M = QAbstractItemModel;
    auto& c = sourceConnections_;
    if (libraryMode()) {
        c << connect(model, &M::rowsInserted, this, &TrackTableModel::libraryRowsInserted);
        c << connect(model, &M::rowsAboutToBeRemoved, this, [this](const QModelIndex& parent, int first, int last) {
            // The ids are read first, while the leaving rows can still be asked for their keys;
            // when rowsRemoved arrives, those rows are gone.
            libraryRowsAboutToBeRemoved(first, last);
            sourceAboutToChange(parent, true);
        });
        c << connect(model, &M::rowsRemoved, this, [this](const QModelIndex& parent) { sourceChanged(parent); });
        // During a removal batch sourceChanged leaves the layout change open, and this signal is
        // what closes it.
        c << connect(libraryTrackModel_, &LibraryTrackModel::removalBatchFinished, this,
                     [this] { sourceChanged(QModelIndex()); });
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
                         // When the rows do not leave the shown root, the destination is tested
                         // instead, so a move into the root opens a layout change as well. A move
                         // between two other folders opens none.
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
        // The list is just emptied: the connections end with the source that is being destroyed.
        sourceConnections_.clear();
        rowsStale_ = false;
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
    // startTimer repeats until it is killed, so the first event has to stop it. With the id at
    // zero, isRefreshPending depends on rowsStale_ alone from here.
    killTimer(refreshTimer_);
    refreshTimer_ = 0;
    refresh();
}

void TrackTableModel::applySettings()
{
    // Rows are computed from this copy, so a search or sort between a setter and the next refresh
    // still uses the earlier filter.
    applied_ = pending_;
    playlistMembers_.clear();
    playlistOrder_.clear();
    collectionMembers_.clear();
    if ((applied_.flags & TRACKFILTER_ITUNESPLAYLIST) && iTunesTracksModel_ != nullptr) {
        playlistOrder_ = iTunesTracksModel_->playlistTrackIds(applied_.playlistId);
        // The set answers membership and drops repeats, which the list keeps: a playlist of 5, 9,
        // 5 has two members but three entries in playlistOrder_.
        playlistMembers_ = QSet<int>(playlistOrder_.cbegin(), playlistOrder_.cend());
    }
    // The library's statement tests membership itself.
    if ((applied_.flags & TRACKFILTER_COLLECTION) && !libraryMode()) {
        QSqlQuery query;
        query.setForwardOnly(true);
        query.prepare(QStringLiteral("SELECT track_id FROM collections_tracks WHERE collection_id = :collection"));
        query.bindValue(QStringLiteral(":collection"), applied_.collectionId);
        if (!query.exec())
            qDebug("db error: %s", qUtf8Printable(query.lastError().text()));
        // After a failed statement next() returns false at once, so the member set stays empty.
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
    // The order of the tests matters: libraryRowsAtHand asks the workers for what is missing,
    // which a filter that accepts nothing does not need.
    if (libraryMode() && !acceptsNothing(applied_.flags) && !libraryRowsAtHand()) {
        rowsStale_ = true; // libraryRequeried or librarySearchBuilt comes back here
        return;
    }
    // Cleared before the rows are computed, because that step can mark them stale again when the
    // search index is not ready.
    rowsStale_ = false;
    beginLayoutChange();
    // beginLayoutChange maps the persistent indexes through the old rows_, so it has to run first.
    // computeRows then finishes before endLayoutChange puts the new rows in place.
    endLayoutChange(computeRows());
}

void TrackTableModel::setSearch(const QString& text, const QStringList& fields)
{
    const TrackSearch::FieldMask mask = TrackSearch::fieldMask(fields);
    // The masks are compared, not the lists, so order and aliases make no difference: "bpm",
    // "title" and "title", "tempo" both give 32 + 2 = 34 and cause no rebuild.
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
    // An unchanged sort is not skipped, unlike an unchanged search: asking again is one way to
    // bring rows into place after their values changed.
    sortColumn_ = column;
    sortOrder_ = order;
    rebuild();
}

QVector<int> TrackTableModel::rowsForReset()
{
    rowsStale_ = false;
    // The test is the one in rebuild, but here the old rows cannot stay: their keys may come from
    // another source, where 7 was a row number and not track id 7.
    if (libraryMode() && !acceptsNothing(applied_.flags) && !libraryRowsAtHand()) {
        rowsStale_ = true; // libraryRequeried or librarySearchBuilt shows them
        return {};
    }
    return computeRows();
}

QVector<int> TrackTableModel::computeRows()
{
    if (sourceModel() == nullptr || acceptsNothing(applied_.flags))
        return {};
    return libraryMode() ? libraryRows() : memoryRows();
}

// ---- Source changes ----

void TrackTableModel::libraryRowsInserted(const QModelIndex& /*parent*/, int first, int last)
{
    // New tracks: read by the next statement and the search's next look. The rows are found anew on a later turn
    // (one look for the insertions of a turn), by a statement on a worker unless they are in the library model's
    // order. Inserts while a statement runs (a scan's batches) make one more after it; its answer is shown meanwhile.
    ordered_.clear();
    ++libraryGeneration_;
    // Rows appended after those the library model's order was read from extend it (a scan's batches).
    const bool appended = sourceOrderValid_ && first == sourceOrderRows_ && last == libraryTrackModel_->rowCount() - 1;
    // With 1000 rows read, an insertion of rows 1000 to 1049 into a model that now has 1050
    // extends the kept order. An insertion at row 10 shifts the rows behind it, so the order has
    // to be read again.
    sourceOrderValid_ = appended;
    for (int sourceRow = first; sourceRow <= last; ++sourceRow) {
        if (const int id = libraryKey(libraryTrackModel_->index(sourceRow, 0)); id >= 0) {
            librarySearchDirty_.insert(id);
            if (appended)
                sourceOrderIds_.append(id);
        }
    }
    // Rows without a stored id count here although they add nothing to sourceOrderIds_: the next
    // batch is compared with the model's row numbers, not with the number of ids.
    if (appended)
        sourceOrderRows_ = last + 1;
    rowsStale_ = true;
    // A scan may insert several batches before the event loop runs again; they share the one
    // posted rebuild.
    if (rebuildPosted_)
        return;
    rebuildPosted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            rebuildPosted_ = false;
            // Tested again because a refresh, or a change of the source, may have brought the rows
            // up to date since the call was posted.
            if (rowsStale_ && libraryMode())
                rebuild();
        },
        Qt::QueuedConnection);
}

void TrackTableModel::libraryRowsAboutToBeRemoved(int first, int last)
{
    // They leave the rows when the change ends (sourceChanged), and the running statement's answer leaves them out
    // (libraryRequeried).
    for (int sourceRow = first; sourceRow <= last; ++sourceRow) {
        if (const int id = libraryKey(libraryTrackModel_->index(sourceRow, 0)); id >= 0) {
            // Kept until sourceChanged filters rows_, so during a batch the ids of several
            // removals collect here.
            leaving_.insert(id);
            if (requeryRunning_)
                removedSinceRequest_.insert(id);
        }
    }
}

// ---- Rows and the layout changes ----

int TrackTableModel::rowOfKey(int key) const
{
    if (!rowOfKeyValid_) {
        ++rowLookupBuilds_;
        rowOfKey_.clear();
        rowOfKey_.reserve(rows_.size());
        // A later row replaces an earlier one with the same key: for rows_ of 5, 9, 5 the key 5
        // gives row 2.
        for (int row = 0; row < rows_.size(); ++row)
            rowOfKey_.insert(rows_[row], row);
        rowOfKeyValid_ = true;
    }
    return rowOfKey_.value(key, -1);
}

void TrackTableModel::beginLayoutChange()
{
    // Changes can nest: just the outermost one emits the signals and saves the indexes, and its
    // end supplies the rows.
    if (layoutDepth_++ > 0)
        return;
    emit layoutAboutToBeChanged();
    // Read after the signal, because views and selection models may create persistent indexes in
    // answer to it, and those have to move too.
    savedProxies_ = persistentIndexList();
    savedSources_.clear();
    savedSources_.reserve(savedProxies_.size());
    // Persistent source indexes follow their tracks while the source inserts, removes or reorders
    // rows, which is how endLayoutChange finds them again. They have to be made before the source
    // changes.
    for (const QModelIndex& proxy : std::as_const(savedProxies_))
        savedSources_.append(QPersistentModelIndex(mapToSource(proxy)));
}

void TrackTableModel::endLayoutChange(QVector<int> rows)
{
    // An end without a begin is ignored, so the depth never falls below zero.
    if (layoutDepth_ == 0 || --layoutDepth_ > 0)
        return;
    rows_ = std::move(rows);
    rowOfKeyValid_ = false;
    // savedIndexesMoved searches the new rows_, so both the assignment and the invalidated look-up
    // have to come before it. Its list matches savedProxies_ entry by entry, with an invalid index
    // for a row no longer shown.
    changePersistentIndexList(savedProxies_, savedIndexesMoved());
    savedProxies_.clear();
    savedSources_.clear();
    emit layoutChanged();
}

QModelIndexList TrackTableModel::savedIndexesMoved() const
{
    // The saved sources' keys, as mapFromSource finds them (-1: not shown).
    QVector<int> keys;
    keys.reserve(savedSources_.size());
    const bool library = libraryMode();
    for (const QPersistentModelIndex& source : std::as_const(savedSources_)) {
        int key = -1;
        // A source index whose row was removed is invalid by now; its key stays -1 and the
        // selection loses that cell.
        if (source.isValid() && source.model() == sourceModel()) {
            if (library)
                key = libraryKey(source);
            else if (source.parent() == QModelIndex(root_))
                key = source.row();
        }
        keys.append(key);
    }
    std::vector<int> wanted;
    wanted.reserve(static_cast<size_t>(keys.size()));
    for (int key : std::as_const(keys)) {
        if (key >= 0)
            wanted.push_back(key);
    }
    std::sort(wanted.begin(), wanted.end());
    // Cells of one row share a key, so a fully selected row of 21 columns leaves a single entry.
    // The sorted, unique list is what the binary searches below rely on.
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    QModelIndexList moved;
    moved.reserve(keys.size());
    if (wanted.size() > 1024) {
        // Many (a large selection): the look-up over all rows pays.
        for (qsizetype i = 0; i < keys.size(); ++i) {
            const int row = keys[i] >= 0 ? rowOfKey(keys[i]) : -1;
            moved.append(row >= 0 ? index(row, savedSources_[i].column()) : QModelIndex());
        }
        return moved;
    }
    // Fewer (a selection, a current row, a view's cells): found with one pass over the rows, without building the
    // look-up. The last row of a key wins, as in the look-up.
    std::vector<int> rowOfWanted(wanted.size(), -1);
    // For wanted keys 3 and 8 and rows_ of 8, 5, 3, the pass sets rowOfWanted to 2, 0: key 3 is in
    // row 2 and key 8 in row 0.
    for (int row = 0; row < rows_.size(); ++row) {
        const auto found = std::lower_bound(wanted.cbegin(), wanted.cend(), rows_[row]);
        if (found != wanted.cend() && *found == rows_[row])
            rowOfWanted[static_cast<size_t>(found - wanted.cbegin())] = row;
    }
    for (qsizetype i = 0; i < keys.size(); ++i) {
        int row = -1;
        if (keys[i] >= 0) {
            // No test for a miss is needed, as each key that is not negative was put into wanted
            // above.
            const auto found = std::lower_bound(wanted.cbegin(), wanted.cend(), keys[i]);
            row = rowOfWanted[static_cast<size_t>(found - wanted.cbegin())];
        }
        moved.append(row >= 0 ? index(row, savedSources_[i].column()) : QModelIndex());
    }
    return moved;
}

void TrackTableModel::sourceAboutToChange(const QModelIndex& parent, bool removal)
{
    // A removal above a folder may take the folder itself; other changes matter only under the root.
    const bool underRoot = hasRoot_ ? root_.isValid() && parent == QModelIndex(root_) : !parent.isValid();
    const bool relevant = underRoot || (removal && hasRoot_);
    // One source change opens one layout change. In a removal batch the later signals find it open
    // and must not raise the depth again, because sourceChanged lowers it just once.
    if (sourceChangeOpen_ || !relevant)
        return;
    sourceChangeOpen_ = true;
    beginLayoutChange();
}

void TrackTableModel::sourceChanged(const QModelIndex& /*parent*/)
{
    // Signals for changes outside the root arrive here as well; nothing was opened for them, so
    // they end here.
    if (!sourceChangeOpen_)
        return;
    sourceChangeOpen_ = false;
    // Entries of the memory search can be keyed by source row, and the row numbers may have
    // shifted.
    memorySearchValid_ = false;
    if (libraryMode()) {
        if (libraryTrackModel_->inRemovalBatch()) {
            // More rows of the batch follow: one layout change for all of them (removalBatchFinished).
            sourceChangeOpen_ = true;
            return;
        }
        // Removed tracks leave; nothing else moves.
        QVector<int> rows;
        rows.reserve(rows_.size());
        // Dropping ids from the present list keeps the order without a statement, so the GUI
        // thread does not wait after a removal.
        for (int id : std::as_const(rows_)) {
            if (!leaving_.contains(id))
                rows.append(id);
        }
        leaving_.clear();
        ordered_.clear();
        sourceOrderValid_ = false;
        ++libraryGeneration_;
        endLayoutChange(std::move(rows));
        return;
    }
    // Over other sources the keys are row numbers: once source row 2 is removed, key 5 means
    // another track, so the rows are computed again and not just thinned out.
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
    // A reorder changes which track a row number stands for, so it needs the same new computation
    // as an insertion.
    sourceChanged(QModelIndex());
}

void TrackTableModel::sourceAboutToBeReset()
{
    // The library's rows are track ids, which stay valid through its reset: they stay until the new ones are found.
    resetAsLayoutChange_ = libraryMode() && layoutDepth_ == 0;
    // A real reset is needed when the keys are source row numbers, which mean nothing afterwards,
    // or when a layout change is already open and this one could not be published by itself.
    if (!resetAsLayoutChange_)
        beginResetModel();
}

void TrackTableModel::sourceReset()
{
    ordered_.clear();
    sourceOrderValid_ = false;
    ++libraryGeneration_;
    memorySearchValid_ = false;
    if (resetAsLayoutChange_) {
        // A statement under way read against the rows before the reset: its answer is not shown.
        resetAsLayoutChange_ = false;
        ++libraryResetEpoch_;
        invalidateLibrarySearch();
        // The saved source indexes are taken in here, after the reset, because a model reset
        // invalidates persistent indexes made before it. The ids in rows_ are mapped to the
        // library model's new rows.
        rebuild();
        startLibrarySearchBuild();
        return;
    }
    if (libraryMode()) {
        ++libraryResetEpoch_;
        invalidateLibrarySearch();
    }
    // The reset replaces any change that was still open. Without the zero depth and the closed
    // flag, the next source change would be taken as part of the old one.
    layoutDepth_ = 0;
    sourceChangeOpen_ = false;
    leaving_.clear();
    rows_ = rowsForReset();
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
            // Marked even when the track is not shown, since the new values may make it match a
            // search.
            librarySearchDirty_.insert(key);
        }
        const int row = rowOfKey(key);
        if (row < 0)
            continue;
        // The changed rows may lie apart in this table, so one range covers them: rows 7, 2 and 40
        // are reported as 2 to 40, unchanged rows between included. If none is shown, first stays
        // -1 and nothing is emitted.
        first = first < 0 ? row : std::min(first, row);
        last = std::max(last, row);
    }
    // Changed values may move a track in or out, or elsewhere: the next refresh, search or sort finds out.
    ordered_.clear();
    sourceOrderValid_ = false;
    ++libraryGeneration_;
    memorySearchValid_ = false;
    if (first >= 0)
        emit dataChanged(index(first, topLeft.column()), index(last, bottomRight.column()));
}

// ---- The item model ----

QModelIndex TrackTableModel::index(int row, int column, const QModelIndex& parent) const
{
    // The table is flat, so a valid parent has no children. The range test lets an index made here
    // be used directly on rows_ until the rows change.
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
    // The row is tested again because an index may have been made before rows_ became shorter.
    if (source == nullptr || !proxyIndex.isValid() || proxyIndex.model() != this || proxyIndex.row() >= rows_.size())
        return {};
    const int key = rows_[proxyIndex.row()];
    if (libraryMode()) {
        const int sourceRow = libraryTrackModel_->rowOfTrack(key);
        return sourceRow >= 0 ? libraryTrackModel_->index(sourceRow, proxyIndex.column()) : QModelIndex();
    }
    // Without this test an invalid root_ would be taken as the top level, and the rows of a
    // removed folder would map to unrelated entries there.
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
    // A library record without a stored id has key -1 and therefore no row here.
    const int row = key >= 0 ? rowOfKey(key) : -1;
    return row >= 0 ? index(row, sourceIndex.column()) : QModelIndex();
}

QVariant TrackTableModel::data(const QModelIndex& index, int role) const
{
    if (role == Qt::DisplayRole && index.isValid() && index.model() == this && index.row() < rows_.size() &&
        libraryMode() && libraryTrackModel_->rowCache().row(rows_[index.row()]) == nullptr) {
        // The page is counted in this table's rows, in their present order, and cut at the end: if
        // a page were 100 rows, row 250 of 260 would read rows 200 to 259.
        const int first = index.row() - index.row() % TrackRowCache::kPageRows;
        const int end = std::min(static_cast<int>(rows_.size()), first + TrackRowCache::kPageRows);
        libraryTrackModel_->prefetchRows(rows_.mid(first, end - first));
    }
    // The base class maps the index through mapToSource and asks the source, which after the read
    // above can answer from its row cache.
    return QAbstractProxyModel::data(index, role);
}

QVariant TrackTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && sourceModel() != nullptr)
        return sourceModel()->headerData(section, orientation, role);
    // Without a source the column titles still come from the shared column table, so the header
    // does not go blank.
    if (orientation == Qt::Horizontal)
        return trackHeaderData(section, role);
    // Calls QAbstractItemModel and not the proxy base, which would map the section to a source
    // row; row headers thus number the rows as shown here.
    return QAbstractItemModel::headerData(section, orientation, role);
}

bool TrackTableModel::canFetchMore(const QModelIndex& parent) const
{
    // The library is left out because its rows come from the ordered ids, not from fetching in
    // steps. Other sources are asked about the shown root, not about an index of this table.
    return !parent.isValid() && sourceModel() != nullptr && !libraryMode() && sourceModel()->canFetchMore(root_);
}

void TrackTableModel::fetchMore(const QModelIndex& parent)
{
    if (canFetchMore(parent))
        sourceModel()->fetchMore(root_);
}
