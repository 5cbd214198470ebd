#pragma once

#include "library/TrackSearch.h"

#include <QAbstractProxyModel>
#include <QElapsedTimer>
#include <QHash>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QSet>
#include <QVector>

#include <atomic>
#include <memory>
#include <string>

class CollectionTracksModel;
class ITunesTracksModel;
class LibraryFileSystemModel;
class LibraryTrackModel;
class LibraryWorker;

// The row filter's flags, set by the tree's data sources.
enum TrackFilter
{
    TRACKFILTER_PLAYCOUNT = 1,      // play count (column 14) at least the minimum
    TRACKFILTER_RATING = 2,         // rating (column 15) at least the minimum
    TRACKFILTER_ANALYSED = 4,       // analysed exactly when analysed tracks are wanted
    TRACKFILTER_COLLECTION = 8,     // a member of the collection
    TRACKFILTER_ITUNESPLAYLIST = 16, // the id (column 19) is in the iTunes playlist; replaces the collection test
    TRACKFILTER_NOTHING = 255,      // no row at all
};

// The browser's track table: one of the track sources (the library's tracks, a local folder, the iTunes library, or
// any other flat track model) filtered, searched and sorted, as a flat table of the 21 track columns.
//
// Two ways of finding the rows:
// - Over the library track model no row is tested one by one: the flags, their values and the sort make one
//   statement over library_tracks (every value bound) that gives the ordered ids (the last few are kept until the
//   library changes); the playlist test then keeps the ids of the playlist and the search the ids whose folded text
//   holds the query (TrackSearch::Index: read whole on a worker once the table shows the library, refreshed by id
//   when a few tracks change, read whole again when many do). Cells come from the library model; a cell whose track
//   is not cached reads the page of this table's own rows around it, so a view reads only what it shows. The
//   analysed test reads the stored flag.
//   The GUI thread never waits for a whole-table read: a sort, search or filter whose ordered ids are not kept, or
//   a search asked before the index is read, runs its statement on a worker, and the rows stay as they are until it
//   answers (isRefreshPending). The newest request wins: an older answer is kept for later but not shown. Without a
//   sort or a test of the statement the ordered ids are the library model's own rows, read from it at once.
//   The worker also keeps of the statement's ids only those the library model showed when it was asked (its rows'
//   keys, shared with the request); the answer's swap then leaves out the tracks taken out since, recorded as they
//   go, and a later statement brings the tracks added since. A reset of the library model keeps the rows until
//   the answer and moves them in one layout change (the selection follows its track); a change of the source to the
//   library shows no row until it is found.
// - Over the other sources (in memory) each row under the source root is tested (the filters read the shown source's
//   columns; the analysed test looks for the track-data file) and the rows are sorted by TrackOrder.
// Not a QSortFilterProxyModel: its per-row test and sort would read every cell of the library.
// A folder of the file-system model is shown as top-level rows: setSourceRoot.
//
// Filter settings take effect at the next refresh: resetFilter clears them and starts a single 100 ms timer whose
// end applies the settings made meanwhile; a source change applies them too. The search and the sort apply at once
// (over the library: when their rows are found, see above).
// Every change of the rows is a layout change that keeps the persistent indexes (a selection) of rows still shown.
//
// GUI thread only (the database connection's).
class TrackTableModel : public QAbstractProxyModel
{
    Q_OBJECT
  public:
    // The sources are not owned; any may be null. Starts with the library model as source.
    TrackTableModel(LibraryTrackModel* libraryTrackModel, CollectionTracksModel* collectionTracksModel,
                    LibraryFileSystemModel* fileSystemModel, ITunesTracksModel* iTunesTracksModel,
                    QObject* parent = nullptr);
    ~TrackTableModel() override;

    // Changes the source (and drops the source root) only when `model` is not the current one.
    void setSourceModel(QAbstractItemModel* model) override;
    // The source index whose children are the rows (a folder of the file-system model); invalid for the top level.
    void setSourceRoot(const QModelIndex& sourceParent);
    [[nodiscard]] QModelIndex sourceRoot() const { return root_; }

    void setFilterFlags(int flags) { pending_.flags = flags; }
    void setCollectionId(int id) { pending_.collectionId = id; }
    void setPlaylistId(int id) { pending_.playlistId = id; }
    void setMinimumPlayCount(int count) { pending_.minimumPlayCount = count; }
    void setMinimumRating(int rating) { pending_.minimumRating = rating; }
    void setAnalysedWanted(bool wanted) { pending_.analysedWanted = wanted; }
    [[nodiscard]] int filterFlags() const { return pending_.flags; }
    [[nodiscard]] int collectionId() const { return pending_.collectionId; }
    [[nodiscard]] int playlistId() const { return pending_.playlistId; }
    [[nodiscard]] int minimumPlayCount() const { return pending_.minimumPlayCount; }
    [[nodiscard]] int minimumRating() const { return pending_.minimumRating; }
    [[nodiscard]] bool analysedWanted() const { return pending_.analysedWanted; }
    // Flags 0, collection id, playlist id, minimum play count and rating -1 (analysed wanted stays); the rows follow
    // 100 ms later (a pending refresh starts again).
    void resetFilter();
    // Whether the rows wait for a refresh: the filter's timer, or (over the library) a worker's statement or its
    // reading of the search text.
    [[nodiscard]] bool isRefreshPending() const { return refreshTimer_ != 0 || rowsStale_; }

    // Shows only the rows whose `fields` (names of "librarySearchFields") contain `text`, letter case ignored; an
    // empty text shows all. Applies at once, or over the library once its search text is read.
    void setSearch(const QString& text, const QStringList& fields);
    [[nodiscard]] QString searchText() const { return searchText_; }

    [[nodiscard]] LibraryTrackModel* libraryTrackModel() const;
    [[nodiscard]] CollectionTracksModel* collectionTracksModel() const;
    [[nodiscard]] LibraryFileSystemModel* fileSystemModel() const;
    [[nodiscard]] ITunesTracksModel* iTunesTracksModel() const;

    [[nodiscard]] int sortColumn() const { return sortColumn_; }
    [[nodiscard]] Qt::SortOrder sortOrder() const { return sortOrder_; }
    // Statements run over library_tracks for the rows and the search (for tests and measurements).
    [[nodiscard]] int libraryStatements() const { return statements_; }
    // Whether the library's search text is all read (it is read on a worker after the table shows the library).
    [[nodiscard]] bool librarySearchReady() const { return librarySearchValid_; }
    // How often the library model's whole row order was read (a batch appended to it extends what was read).
    [[nodiscard]] int sourceOrderReads() const { return sourceOrderReads_; }
    // How often the look-up of a row by its key was built over all rows (a layout change finds the persistent
    // indexes' rows without it).
    [[nodiscard]] int rowLookupBuilds() const { return rowLookupBuilds_; }

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;
    // Over the library, a cell whose track is not cached reads the cells of its page of this table's rows first.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    // Sorts by the column's shown values (TrackOrder); -1 keeps the source order. sortColumn() and sortOrder() tell
    // the new sort at once; over the library the rows follow when they are found (see above).
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

  protected:
    void timerEvent(QTimerEvent* event) override;

  private:
    struct Settings
    {
        int flags = 0;
        int collectionId = -1;
        int playlistId = -1;
        int minimumPlayCount = -1;
        int minimumRating = -1;
        bool analysedWanted = true;
        bool operator==(const Settings&) const = default;
    };

    [[nodiscard]] bool libraryMode() const;
    void connectSource(QAbstractItemModel* model);
    void refresh();
    // Takes the pending settings and reads what their tests need (the collection's members, the playlist's ids).
    void applySettings();
    // Finds the rows anew and publishes them as a layout change; over the library, when what they need is not at
    // hand, asks the workers for it and leaves the rows stale until they answer.
    void rebuild();
    [[nodiscard]] QVector<int> computeRows();
    // The library's rows under the applied settings, search and sort; only when they are at hand
    // (libraryRowsAtHand).
    [[nodiscard]] QVector<int> libraryRows();
    // The rows a reset of this model shows: found at once, or none until the workers answer (rows stale).
    [[nodiscard]] QVector<int> rowsForReset();
    // Those of the ordered ids the search and the playlist test keep; none (rows stale, the index asked for) when
    // the search needs an index that is not read yet.
    [[nodiscard]] QVector<int> filteredLibraryRows(const QVector<int>& ordered);
    [[nodiscard]] QVector<int> memoryRows();
    // The library's ids passing the applied filter, in the sort's order (cached until the library changes); none
    // when they are not at hand.
    [[nodiscard]] const QVector<int>& orderedLibraryIds();
    // Whether those are the library model's own rows in its order (no test of the statement, a sort that keeps the
    // source order): read from the model, never by a statement.
    [[nodiscard]] bool librarySourceOrder() const;
    struct Ordered;
    // The kept statement of the applied settings and sort (made the newest), or null.
    [[nodiscard]] const Ordered* keptOrdered();
    // Whether the library's rows can be found now without reading a whole table; asks the workers for what is
    // missing.
    [[nodiscard]] bool libraryRowsAtHand();
    // Those of the ids not taken out of the library model since the running statement was asked for.
    [[nodiscard]] QVector<int> withoutRemovedSinceRequest(const QVector<int>& ids) const;
    // Notes the tracks of the library model's rows about to leave while a statement runs.
    void libraryRowsAboutToBeRemoved(int first, int last);
    // Keeps the ids as the newest cached statement (replacing one of the same request).
    void keepOrdered(Ordered fresh);
    // Runs the ordered ids' statement on a worker thread; its answer (libraryRequeried) shows the rows.
    void startLibraryRequery();
    void libraryRequeried(const Ordered& request, quint64 generation, quint64 resetEpoch, const QVector<int>& ids);
    // Whether the search index can answer now (read whole, few tracks changed since); drops it when many did.
    [[nodiscard]] bool librarySearchUsable();
    // Whether a search is asked whose index cannot answer now.
    [[nodiscard]] bool searchWaitsForIndex();
    // Reads the few tracks changed since the index was read (one statement each).
    void updateLibrarySearchIndex();
    // Reads the library's search index whole on a worker, unless it is read or being read.
    void startLibrarySearchBuild();
    void librarySearchBuilt(quint64 epoch, TrackSearch::Index index);
    void invalidateLibrarySearch();
    // The workers, made on first use.
    LibraryWorker& rowsWorker();
    LibraryWorker& searchWorker();
    void updateMemorySearchIndex();
    [[nodiscard]] bool memoryRowAccepted(int sourceRow) const;
    [[nodiscard]] int rowOfKey(int key) const;
    // The rows of the persistent indexes saved at the start of a layout change, in the rows now shown.
    [[nodiscard]] QModelIndexList savedIndexesMoved() const;

    void beginLayoutChange();
    void endLayoutChange(QVector<int> rows);

    // Source signals.
    // `removal`: rows leave (perhaps the root itself).
    void sourceAboutToChange(const QModelIndex& parent, bool removal);
    void sourceChanged(const QModelIndex& parent);
    void sourceLayoutAboutToChange();
    void sourceLayoutChanged();
    void sourceAboutToBeReset();
    void sourceReset();
    void sourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    void libraryRowsInserted(const QModelIndex& parent, int first, int last);

    QPointer<LibraryTrackModel> libraryTrackModel_;
    QPointer<CollectionTracksModel> collectionTracksModel_;
    QPointer<LibraryFileSystemModel> fileSystemModel_;
    QPointer<ITunesTracksModel> iTunesTracksModel_;

    Settings pending_;
    Settings applied_;
    int refreshTimer_ = 0;

    QPersistentModelIndex root_;
    bool hasRoot_ = false;
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    QString searchText_;
    TrackSearch::FieldMask searchFields_ = 0;

    // The rows: library ids, or source rows under the root.
    QVector<int> rows_;
    mutable QHash<int, int> rowOfKey_;
    mutable bool rowOfKeyValid_ = false;
    mutable int rowLookupBuilds_ = 0;

    // Library mode caches: the last few statements' ordered ids, newest first, dropped when the library changes.
    struct Ordered
    {
        Settings settings;
        int column = -1;
        Qt::SortOrder order = Qt::AscendingOrder;
        QVector<int> ids;
        [[nodiscard]] bool sameRequest(const Ordered& other) const
        {
            return settings == other.settings && column == other.column && order == other.order;
        }
    };
    QList<Ordered> ordered_;
    TrackSearch::Index librarySearch_;
    bool librarySearchValid_ = false; // every track read
    bool searchBuildRunning_ = false;
    quint64 searchEpoch_ = 0; // counts the drops of the index: an older reading's answer is not used
    QSet<int> librarySearchDirty_;
    int statements_ = 0;

    // Memory mode caches (applied at refresh).
    TrackSearch::Index memorySearch_;
    bool memorySearchValid_ = false;
    QSet<QByteArray> collectionMembers_;
    QSet<int> playlistMembers_;
    QList<int> playlistOrder_; // the playlist's track ids in its order, repeats included

    // Layout change in progress: the source indexes of the persistent indexes.
    QList<QPersistentModelIndex> savedSources_;
    QModelIndexList savedProxies_;
    int layoutDepth_ = 0;
    quint64 libraryGeneration_ = 0;   // counts the library's changes
    bool libraryChangedAway_ = false; // the library changed while another source was shown
    bool requeryRunning_ = false;     // a statement runs, or the pause after one that came too early
    QElapsedTimer requeryClock_;      // since the running statement began
    quint64 libraryResetEpoch_ = 0;    // counts the library model's resets (and changes while away)
    QSet<int> removedSinceRequest_;    // tracks taken out of the library model while a statement runs
    QSet<int> leaving_;                // tracks taken out of the library model in the change under way
    bool resetAsLayoutChange_ = false; // the library model's reset is under way as a layout change of this model
    bool rowsStale_ = false;     // the rows wait for a worker's answer or a later turn
    bool rebuildPosted_ = false; // a rebuild after insertions is on its way
    QVector<int> sourceOrderIds_; // the library model's ids in its order (kept until the library changes)
    bool sourceOrderValid_ = false;
    int sourceOrderRows_ = 0;     // the library model's rows those were read from (its first rows)
    int sourceOrderReads_ = 0;
    bool sourceChangeOpen_ = false;
    QList<QMetaObject::Connection> sourceConnections_;
    std::atomic<bool> closing_{false}; // a reading under way on a worker stops early
    // Last: their tasks answer to the members above; the destructor ends them first.
    std::unique_ptr<LibraryWorker> rowsWorker_;
    std::unique_ptr<LibraryWorker> searchWorker_;
};
