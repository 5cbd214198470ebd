#pragma once

#include "library/LibraryTrackRows.h"
#include "library/TrackRowCache.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QList>
#include <QSqlError>
#include <QStringList>
#include <QUrl>
#include <QVector>

#include <memory>

class Library;
class LibraryTrack;
class LibraryWorker;
class PersistentIdProgressive;
class QSqlDatabase;

// The item model of the library's tracks: one row per track of library_tracks (table order; tracks marked missing
// are left out), 21 columns ("Title" to "Persistent ID").
//
// Built for large libraries: the model holds only the ordered ids of its rows. Cell values come from a bounded
// cache of rows read 256 at a time on first use (TrackRowCache). Lookups by id, path and persistent id are single
// indexed statements. A LibraryTrack record is made on demand (a lookup, an edit), one per track; the model owns it
// until its track leaves the library or, beyond kMaxRecords records, it is the longest unused one with nothing to
// save (it is then deleted later on this thread, so holders across turns keep a QPointer; a later lookup makes a new
// one from the row). A shown row whose record exists shows the record, unsaved edits included. Changed records stay
// until submit() writes them all in one transaction. An index's internal id is its track's id.
//
// With the library's worker (setWorker), submit() hands the changed stored records' values to it: ratings, play
// counts and tempi are committed there, in the order of the calls, and this thread never waits for the journal's
// sync. Until their write is done the records stay (they show the new values), and the rows are told changed again
// once it is (views that read the table see the stored values from then on).
//
// A write the database refuses (read-only, full, busy past its wait) is never shown as stored: the records whose
// UPDATE was refused take their stored values again (unless a later write of theirs is on its way, which carries
// them), their rows are told changed, and writeRefused says what was not stored and why. New rows and removals the
// database refuses stay for the next submit, and writeRefused says so.
//
// GUI thread only (the database connection's).
class LibraryTrackModel : public QAbstractItemModel
{
    Q_OBJECT
  public:
    static constexpr int kColumnCount = 21;
    // Records kept beyond those with unsaved changes: past it, the longest unused go (on a later turn).
    static constexpr int kMaxRecords = 2048;
    enum Column
    {
        ColumnTitle = 0,
        ColumnArtist,
        ColumnAlbum,
        ColumnRemixer,
        ColumnComposer,
        ColumnLabel,
        ColumnYear,
        ColumnComment,
        ColumnTrack,
        ColumnGenre,
        ColumnLength,
        ColumnArt,
        ColumnBpm,
        ColumnKey,
        ColumnPlayCount,
        ColumnRating,
        ColumnGrouping,
        ColumnPath,
        ColumnAddedToLibrary,
        ColumnId,
        ColumnPersistentId,
    };

    // A model that makes no persistent ids (for QML); the library gives its own maker.
    explicit LibraryTrackModel(QObject* parent = nullptr);
    LibraryTrackModel(PersistentIdProgressive* idMaker, QObject* parent = nullptr);
    ~LibraryTrackModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    // Appends `count` empty records (not stored until they are changed and submitted); callers insert at the end.
    bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    // Takes the rows out; their table rows are deleted at the next submit.
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

    // Adds the file on the calling (GUI) thread: persistent id, tags, the tempo of an existing track-data file, then
    // the row. The new track's id; 0 when the path is already in the library, -1 when the file is not audio (missing,
    // unreadable, or rejected by isAudioFile) or the row cannot be written (no row is added then). The path of a track
    // marked missing brings that track back (see writePrepared). `persistentId`, when given, receives the new track's
    // persistent id.
    int addTrack(const QUrl& url, QByteArray* persistentId = nullptr);
    // Writes the row of a prepared file and returns its id; 0 (logged) when the path is already in the library, -1
    // (logged) when the database refused the write (the connection's last error tells why). A path whose track is
    // marked missing keeps that row (id, persistent id, tempo, key, rating, play count and creation time) and takes the
    // new tags. Shows nothing: call showTrack after the transaction that holds the write has been committed.
    // `persistentId`, when given, receives the stored track's persistent id.
    int writePrepared(const PreparedTrack& prepared, QByteArray* persistentId = nullptr);
    // Appends the row of the stored track `id` when it is not shown yet.
    void showTrack(int id);
    // The same for many stored tracks at once (one insertion), in the given order.
    void showTracks(const QVector<int>& ids);
    // Tracks whose rows took other paths at a scan (files that swapped names, one renamed over another): their
    // records and cells show the new paths, and those that were missing come back; `displaced` (marked missing) leave
    // the model.
    void tracksExchanged(const QList<QPair<int, QString>>& moved, const QList<int>& displaced);
    // How often the id-to-row index was built over all rows (tests: showing a batch does not need it).
    [[nodiscard]] int rowIndexBuilds() const { return rowIndexBuilds_; }
    // A track marked missing came back with these tags (written elsewhere): its cached cells are dropped and its
    // record, when one exists, takes the tags.
    void trackRestored(int id, const TrackTags& tags);

    // The record of the track, made on first use; null when no track (not missing) has that id, path or persistent id.
    LibraryTrack* trackById(int id);
    LibraryTrack* trackByPath(const QString& path);
    LibraryTrack* trackByPersistentId(const QByteArray& persistentId);
    // The record of a row (made on first use), or null.
    LibraryTrack* trackAt(int row);
    // The row showing the track, or -1.
    [[nodiscard]] int rowOfTrack(int id) const;
    // Takes the track's row out (or, when it is not shown, marks its table row) for deletion at the next submit.
    // False when no track has the id.
    bool removeTrack(int id);
    // Takes the track's row out without deleting its table row (a track marked missing); its record is retired.
    void hideTrack(int id);
    // The same for many tracks whose table rows are gone or marked (written elsewhere): their rows leave in runs of
    // neighbouring rows, then removalBatchFinished() is emitted.
    void hideTracks(const QList<int>& ids);
    // A scan's batch of tracks marked missing (their table rows written elsewhere) leaves at once: one ranged removal
    // when their rows are neighbours, else one reset, so that a large batch costs the views one change, not one per
    // run of rows. Their records are retired.
    void hideMissingTracks(const QList<int>& ids);
    // Whether the rows leaving now are part of a hideTracks batch (more may follow before removalBatchFinished).
    [[nodiscard]] bool inRemovalBatch() const { return removalBatch_; }
    // Tells the views that the record's values changed (its row, when shown).
    void trackChanged(LibraryTrack* track);

    // The library whose collections the addTrackToCollecion slots write to; set by the library that owns the model.
    void setLibrary(Library* library) { library_ = library; }
    // The worker that commits the changed stored records from now on (null: submit writes them itself). The library
    // sets its own, and takes it away before the worker goes.
    void setWorker(LibraryWorker* worker);

    // The id maker given at construction (may be null).
    [[nodiscard]] PersistentIdProgressive* idMaker() const { return idMaker_; }
    [[nodiscard]] const TrackRowCache& rowCache() const { return cache_; }
    // The rows' keys in row order: track ids, or beyond any id for records not stored yet. Shared, not copied: for a
    // worker that walks the rows off this thread.
    [[nodiscard]] QVector<qint64> rowKeys() const { return rows_; }
    // The path of every row, in row order, read without filling the row cache (a walk over a large library keeps
    // no rows for it).
    [[nodiscard]] QStringList pathsInRowOrder() const;
    // What that walk needs from this thread: the rows' keys and the paths of the records held (those not stored yet
    // included). Cheap: the keys are shared, not copied.
    struct RowPaths
    {
        QVector<qint64> keys;
        QHash<qint64, QString> recordPaths;
    };
    [[nodiscard]] RowPaths rowPaths() const;
    // The walk itself, over `db`: any thread with a connection of its own (a worker's), so that a large library's
    // paths are read off this thread. A row the table no longer holds gets an empty path.
    [[nodiscard]] static QStringList pathsInRowOrder(const RowPaths& rows, const QSqlDatabase& db);
    // The records held now (for tests and measurements).
    [[nodiscard]] int recordCount() const { return static_cast<int>(records_.size() + pending_.size()); }
    // Reads the cells of those of the tracks (at most TrackRowCache::kPageRows) that are not cached yet, with one
    // statement: for a view that shows the tracks in an order of its own, so that its page is read at once.
    void prefetchRows(const QVector<int>& ids) const { cache_.load(ids); }

  public slots:
    // Writes every changed record (INSERT for a new one, UPDATE otherwise) and deletes the removed tracks' rows, in
    // one transaction. False when the database refused a write (see above: stored records are put back, new rows and
    // removals wait for the next submit). With a worker the UPDATEs go to it and this call does not wait for them;
    // one that is refused there puts its record back when its answer comes.
    bool submit() override;
    // Collections are shown by their own model; kept for callers of the track model's interface.
    void selectCollection(int collectionId);
    // Shows one of the fixed selections: "All tracks", "Hot" (rating at least 1), "Most played" (play count at least
    // 1), "Analyzed", "Unanalyzed". Any other text is logged and changes nothing; it is never run as SQL.
    void selectDynamicCollection(const QString& queryString);
    // Marks the index's record changed, tells the views and submits.
    void submitChangedData(const QModelIndex& index);
    // Adds a clip row with the clip defaults for the track with database id `track` to the collection with id
    // `collection`. Nothing for an unknown track or collection (logged), or a model without a library. The name, with
    // its missing letter, is the one QML and connections already use.
    void addTrackToCollecion(int track, int collection);
    // The same for the track at `track` (a row of this model) and the collection node at `collection` (an index of
    // the collection model); nothing unless both are valid.
    void addTrackToCollecion(const QModelIndex& track, const QModelIndex& collection);

  signals:
    void metadataCacheUpdated(const QModelIndex& index);
    // The last row of a hideTracks batch has left.
    void removalBatchFinished();
    // The database refused a write: `what` says what was not stored and what the model shows instead (a sentence
    // without its full stop), `error` why.
    void writeRefused(const QString& what, const QSqlError& error);
    // A submit's writes all went through.
    void writeStored();

  private:
    using Key = qint64; // a track id, or kPendingBase + n for a record not stored yet

    static constexpr Key kPendingBase = Key(1) << 40;

    [[nodiscard]] bool isPending(Key key) const { return key >= kPendingBase; }
    void loadRows(const QString& where);
    [[nodiscard]] const TrackRow* cachedRow(int row) const;
    [[nodiscard]] LibraryTrack* recordOf(Key key) const;
    LibraryTrack* adopt(const TrackRow& row);
    LibraryTrack* lookup(const QString& where, const char* name, const QVariant& value);
    [[nodiscard]] int rowOf(Key key) const;
    // Rows from `first` on left (their keys `gone`): a built index is brought up to date at its next use, not built
    // again (a deletion's rows leave a large library without a walk that fills an index anew).
    void rowsLeft(int first, const QVector<Key>& gone);
    // Brings a built index up to date after rows left.
    void settleRowIndex() const;
    void appendRow(Key key);
    void retireRecord(int id);
    // The stored records' values handed to the worker (submit with a worker).
    void commitOnWorker(const QList<LibraryTrack*>& changed);
    // On this thread, after the worker's transaction: `failed` are the ids whose write did not go through, `error`
    // why.
    void committed(const QVector<int>& ids, const QVector<int>& failed, const QSqlError& error);
    // The records of the tracks take their stored values again and their rows are told changed; writeRefused says
    // what was not stored (LibraryTrackModelWrites.cpp).
    void putBackStored(const QVector<int>& ids, const QSqlError& error);
    // New rows and removals the database refused, kept for the next submit: writeRefused says so.
    void reportKept(int inserts, int removals, const QSqlError& error);
    // Notes a use of the stored track's record; past kMaxRecords, a trim is posted.
    void touch(int id);
    // Lets the longest unused records without unsaved changes go, down to three quarters of kMaxRecords.
    void trimRecords();

    PersistentIdProgressive* idMaker_ = nullptr;
    Library* library_ = nullptr;
    QVector<Key> rows_;
    mutable QHash<Key, int> rowIndex_; // rebuilt when rows moved
    mutable bool rowIndexValid_ = true;
    mutable int rowIndexStaleFrom_ = -1; // rows from this one on have old numbers in the index (-1: none)
    mutable QVector<Key> rowIndexGone_;  // keys of rows that left, still in the index
    mutable int rowIndexBuilds_ = 0;
    mutable TrackRowCache cache_;
    QHash<int, LibraryTrack*> records_; // stored tracks' records
    QHash<int, quint64> lastUse_;       // by track id: useClock_ at the record's last lookup
    quint64 useClock_ = 0;
    bool trimPosted_ = false;
    bool removalBatch_ = false;
    QHash<Key, LibraryTrack*> pending_; // records not stored yet
    QList<int> removedIds_;             // deleted at the next submit
    LibraryWorker* worker_ = nullptr;
    struct CommitBatch;
    std::shared_ptr<CommitBatch> commits_; // values waiting for the worker's next commit (shared with it)
    QHash<int, int> committing_;           // by track id: values of the record on their way to the worker's commit
    Key nextPending_ = kPendingBase;
};
