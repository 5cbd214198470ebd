#pragma once

#include "engine/analyzer/AnalyzerIf.h"
#include "engine/fx/FxParameterData.h"
#include "library/BackgroundTrackAdder.h"
#include "library/CollectionModel.h"
#include "library/CollectionTrack.h"
#include "library/LibraryTrack.h"
#include "library/LibraryTrackRows.h"
#include "library/TrackCollection.h"

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QModelIndex>
#include <QObject>
#include <QPointer>
#include <QSqlError>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>

class BrowserDataSource;
class BrowserTreeItem;
class BrowserTreeItemModel;
class ITunesTracksModel;
class LibraryAgent;
class LibraryAnalysis;
class LibraryTrackModel;
class LibraryWorker;
class LibraryWriteReport;
class MetaDataReaderThread;
class PersistentIdStore;

// The one object through which the program reaches the track library: the tracks and their lookups, ratings and
// play counts, adding files (at once or in the background), the library folder and the search-field settings. The
// application owns it and publishes it to QML as "library"; it needs the library database open (openLibraryDatabase)
// before it is made.
//
// It owns the track model (LibraryTrackModel), the persistent-id map (PersistentIdStore, "LibraryPersistentIdMap.dat"
// in the data folder), the tag-reading thread and the background adder. The records the lookups return belong to
// the track model (see there); those of tracks() belong to the caller.
//
// Settings: "library/location" (the library folder: read by init, written by setLocation and the destructor) and
// "librarySearchFields" (the lower-case names of the fields the browser search covers).
//
// GUI thread only.
class Library : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString location READ location WRITE setLocation NOTIFY locationChanged)
  public:
    // `tagReader` reads the tags of background additions (readTrackTags by default); `idMapPath` is the persistent-id
    // map file (the data folder's by default).
    explicit Library(TagReader tagReader = {}, const QString& idMapPath = {});
    ~Library() override;

    // Once, right after construction: makes the browser tree (over the collection model) and takes the library
    // folder from the settings.
    void init();
    // The browser's tree of sources; null before init.
    [[nodiscard]] Q_INVOKABLE BrowserTreeItemModel* browserTreeItemModel() const { return browserTree_; }

    [[nodiscard]] LibraryTrackModel* trackModel() const { return model_; }
    // The tracks and playlists of the user's iTunes library, read only; empty until the reading that the constructor
    // starts ends (ITunesTracksModel::load, `loaded`).
    [[nodiscard]] ITunesTracksModel* iTunesTracksModel() const { return iTunesModel_; }

    // The library folder's absolute path; empty while none is set.
    Q_INVOKABLE QString location() const;
    // Sets the folder, stores its absolute path under "library/location" and emits locationChanged with `location`
    // as given.
    Q_INVOKABLE void setLocation(const QString& location);
    // Paths waiting for the analysis.
    Q_INVOKABLE QStringList analysisQueue() const;
    // Whether "librarySearchFields" lists `field` in lower case.
    Q_INVOKABLE bool isSearchFieldEnabled(const QString& field) const;

    // Records of every row of library_tracks (id, path, tempo rounded, play count, rating, creation time), new, owned
    // by the caller.
    Q_INVOKABLE QList<LibraryTrack*> tracks() const;
    Q_INVOKABLE LibraryTrack* track(int id) const;
    Q_INVOKABLE LibraryTrack* track(const QByteArray& persistentId) const;
    Q_INVOKABLE LibraryTrack* track(const QString& path) const;
    // The record of a track-model index, or null for any other index.
    Q_INVOKABLE LibraryTrack* track(const QModelIndex& index) const;

    // Adds the file now, tags read on this thread; its persistent id, or empty when it was not added (already in the
    // library, or the row could not be written).
    Q_INVOKABLE QByteArray addTrack(const QString& path);
    Q_INVOKABLE void addTracks(const QStringList& paths);
    // Adds the files in the background (BackgroundTrackAdder): `done` gets their persistent ids in path order,
    // empty for a file not added, unless `context` is gone by then. Files the database refused are told
    // (writeRefused).
    void addTracksInBackground(const QStringList& paths, QObject* context,
                               std::function<void(const QList<QByteArray>&)> done);
    // The same, skipping the files `probe` rejects, with the whole outcome (BackgroundTrackAdder::Outcome).
    void addTracksInBackground(const QStringList& paths, QObject* context, AudioProbe probe,
                               std::function<void(const BackgroundTrackAdder::Outcome&)> finished);

    // Removes the track and its track-data file; the audio file stays. An unknown id changes nothing. Without waiting:
    // the row is deleted and the file removed on the library's worker, then the row leaves the track model (it stays
    // when the database refused the delete).
    Q_INVOKABLE void removeTrack(int id);
    Q_INVOKABLE void removeTrack(LibraryTrack* track);
    // The id of the track with that path, or -1.
    Q_INVOKABLE int trackId(const QString& path) const;
    // The persistent id of the track with that id, or empty.
    Q_INVOKABLE QByteArray trackPersistentId(int id) const;
    Q_INVOKABLE int trackCount() const;
    Q_INVOKABLE bool trackExists(LibraryTrack* track) const;
    Q_INVOKABLE bool trackExists(const QString& path) const;
    Q_INVOKABLE bool trackExists(int id) const;
    // Hands the track to the tag-reading thread.
    Q_INVOKABLE void addTrackToMetadataReaderQueue(LibraryTrack* track);

    // Collections and saved timelines (LibraryCollections.cpp). The tree is the collection model's; the clip rows
    // live in collections_tracks, each operation one transaction. Lookups that find nothing give null, an invalid
    // index, an empty list or false.
    [[nodiscard]] Q_INVOKABLE CollectionModel* collectionModel() const { return collections_; }
    // The tracks of the collection's clip rows in table order (once per row); rows of unknown tracks are skipped.
    Q_INVOKABLE QList<LibraryTrack*> tracks(TrackCollection* collection) const;
    Q_INVOKABLE QList<LibraryTrack*> tracks(int collectionId) const;
    // The first top-level collection, as a list of one (empty without collections).
    Q_INVOKABLE QList<TrackCollection*> collections() const;
    // Any depth.
    Q_INVOKABLE TrackCollection* collection(int id) const;
    // Top level only.
    Q_INVOKABLE TrackCollection* collection(const QString& name) const;
    Q_INVOKABLE TrackCollection* collection(const QModelIndex& index) const;
    // The collection's index in column 1; invalid (and logged) when none has the id.
    Q_INVOKABLE QModelIndex collectionIndex(int id) const;
    Q_INVOKABLE QModelIndex addCollection(const QString& name, bool isTimeline);
    Q_INVOKABLE QModelIndex addCollection(const QString& name);
    // Removes the collection, its descendants and all their clip rows.
    Q_INVOKABLE void removeCollection(TrackCollection* collection);
    Q_INVOKABLE void removeCollection(int id);
    Q_INVOKABLE void removeCollection(const QModelIndex& index);
    Q_INVOKABLE int collectionCount() const;
    Q_INVOKABLE bool collectionExists(TrackCollection* collection) const;
    Q_INVOKABLE bool collectionExists(const QString& name) const;
    Q_INVOKABLE bool collectionExists(int id) const;
    // The clip rows in table order, new, owned by the caller; NULL columns read 0.
    Q_INVOKABLE QList<CollectionTrack*> collectionTracks(TrackCollection* collection) const;
    Q_INVOKABLE QList<CollectionTrack*> collectionTracks(int collectionId) const;
    // Appends one clip row with these values; false when it could not be written.
    bool addTrackToCollection(int collectionId, const QByteArray& trackId, qlonglong position, qlonglong duration,
                              qlonglong startCut, qlonglong endCut, double stretch, qlonglong leftLoopLength,
                              qlonglong rightLoopLength, int timelineTrack, const FxParameterData& fxParameterData);
    // A plain row: position, duration, cuts and loop lengths -1, stretch 1.0, timeline row 0, no automation.
    Q_INVOKABLE void addTrackToCollection(const QByteArray& trackId, int collectionId);
    // The track with that path, added to the library first when it is not in it.
    Q_INVOKABLE void addTrackToCollection(const QString& path, int collectionId);
    // A collection whose id no collection has is first added at the top level under its name; the row goes to the
    // added collection. A track not in the library is added first.
    Q_INVOKABLE void addTrackToCollection(LibraryTrack* track, TrackCollection* collection);
    // Adds the files to the collection as plain rows, in their order, without waiting: files not in the library (or
    // marked missing) are added first in the background (BackgroundTrackAdder), the others' persistent ids come from
    // the database, and the rows are written in one transaction; all of it off the GUI thread. A file that cannot be
    // added gets no row. With `collectionId` -1 (or a collection that is gone by then) the files are only added to
    // the library. `done`, when given, runs on the GUI thread afterwards with the number of rows written.
    void addFilesToCollection(const QStringList& paths, int collectionId, std::function<void(int rows)> done = {});
    // For each persistent id, its first row in the collection, in one transaction off the GUI thread, without
    // waiting; `done`, when given, runs on the GUI thread afterwards.
    void removeTracksFromCollection(const QList<QByteArray>& trackIds, int collectionId,
                                    std::function<void()> done = {});
    // Removes the tracks from every collection and from the library, with their track-data files (the audio files
    // stay), without waiting: one transaction and the file removals off the GUI thread, then their rows leave the
    // track model at once. A track marked missing loses its collection rows only. `done`, when given, runs on the
    // GUI thread afterwards.
    void removeTracksEverywhere(const QList<QByteArray>& trackIds, std::function<void()> done = {});
    // The first matching row only.
    Q_INVOKABLE void removeTrackFromCollection(const QByteArray& trackId, int collectionId);
    Q_INVOKABLE void removeTrackFromCollection(LibraryTrack* track, TrackCollection* collection);
    Q_INVOKABLE void removeTrackFromAllCollections(const QByteArray& trackId);
    Q_INVOKABLE void removeTrackFromAllCollections(LibraryTrack* track);
    Q_INVOKABLE void clearCollection(int collectionId);
    // A new top-level collection of the files (folders expanded into their audio files); files not in the library
    // are added first.
    Q_INVOKABLE void createCollectionFromTracks(const QList<QVariant>& tracks, const QString& name);
    // Writes the collection's rows as "path:position:duration" lines (UTF-8) through a file beside `path`, which
    // then replaces it; false, with an old file left as it was, when it could not be written. `includeTracks` has
    // no effect.
    Q_INVOKABLE bool exportCollection(int collectionId, const QString& path, bool includeTracks = false);
    Q_INVOKABLE bool exportCollection(TrackCollection* collection, const QString& path, bool includeTracks = false);
    // A new plain collection named after the file (its name up to the first dot), filled from its lines (line feed
    // or carriage return and line feed); lines of paths not in the library, and malformed lines, are skipped and
    // logged. A file that cannot be read, one over kMaxCollectionFileBytes, or rows the database refuses leave no
    // collection behind: false, with the reason logged and in `error` when given.
    Q_INVOKABLE bool importCollection(const QString& path);
    bool importCollection(const QString& path, QString* error);
    static constexpr qint64 kMaxCollectionFileBytes = qint64(64) * 1024 * 1024;
    // Whether the folder scan's thread is running.
    Q_INVOKABLE bool isScanning() const;
    [[nodiscard]] LibraryAgent* agent() const { return agent_; }

    // The first track of the track model not claimed for analysis before, now claimed; null, with
    // analyzerFinished(), when every track is claimed. Claims last for the library's life.
    LibraryTrack* dequeueForAnalysis();
    // The analyser the queue is handed to (the engine's own by default; tests give a fake). Before the first
    // analyze().
    void setAnalyzer(std::unique_ptr<engine::AnalyzerIf> analyzer);

  public slots:
    // Empties the analysis queue and fills it with the path of every track of the track model, in its order, once
    // the library's worker has read them (analysisQueue() stays empty until then); an analyze() meanwhile waits for
    // them.
    void populateAnalysisQueue();
    // Adds the queued paths the library does not know, then hands the queue to the analyser (LibraryAnalysis).
    void analyze();
    // Empties the analysis queue and fills it with the tracks of the browser tree's item (BrowserDataSource::
    // trackPaths); the paths the library does not know are added to it in the background. An index that is not of
    // the browser tree leaves the queue empty.
    void populateAnalysisQueue_(const QModelIndex& index);
    // Cancels the analysis and empties the queue.
    void stopAnalyzer();

    // Deletion lists: the browser marks what the user is asked to confirm, then purges or clears. Marks are kept as
    // keys (an item's source and data, a track's persistent id), never as pointers or rows, so a purge acts on what
    // still exists and a second purge changes nothing.
    // Marks the tree item (a collection) for removal; null is ignored.
    void markDataSourceItemForDeletion(BrowserTreeItem* item);
    // Asks each marked item's source to remove it (a collection goes with its descendants and clip rows), then
    // forgets the marks.
    void purgeDataSourceItemDeletionList();
    void clearDataSourceItemDeletionList();
    // Marks the tracks of the track table's rows for removal from the item ("Library" and below: from the library
    // and every collection; a collection: its clip rows), in place of earlier marks; a null item is ignored.
    void markTracksForDeletion(BrowserTreeItem* dataSourceItem, const QModelIndexList& indexes);
    void purgeTrackDeletionList();
    void clearTrackDeletionList();
    // Scans the library folder in the background (LibraryAgent); nothing happens when the folder does not exist,
    // and a scan under way is not started again.
    void scan();
    // Stops the scan after the step under way; what was done stays.
    void stopScan();
    // One more play for the track with that path; an unknown path changes nothing.
    void increasePlayCount(const QString& path);
    // The track's rating (negative values are ignored); an unknown id changes nothing.
    void setRating(int id, int rating);

  signals:
    void scanStarted();
    // The scan ended: it went through, or it was stopped.
    void scanFinished();
    // The scan ended without adding every file it found (the database refused the writes): `message` says how many
    // and what to do. Sent in place of scanFinished.
    void scanFailed(const QString& message);
    // The database refused to store a change of the user's (a rating, a play count, a tempo or key, a removal, a
    // collection or its clip rows): `message` says what was not stored, what the library shows instead, and why.
    // Once for a run of refusals for one reason (LibraryWriteReport). Also each time a track's cues and grid could
    // not be written to its track-data file (engine::cache::setTrackDataWriteFailureHandler).
    void writeRefused(const QString& message);
    // The scan went through but left files out (not audio, unreadable): `message` says how many and why. Sent just
    // before scanFinished.
    void scanNotice(const QString& message);
    void scanTerminated();
    void locationChanged(const QString& newLocation);
    void analyzerFinished();
    // The paths populateAnalysisQueue() read are the analysis queue now.
    void analysisQueueFilled();
    void analysisReady(LibraryTrack* track);
    void fileScanned(const QUrl& path);

  private:
    // The cache could not write the track-data file of the track at `path` (its cues and grid): told through
    // writeRefused.
    void trackDataNotStored(const QString& path);
    // A change of the user's the database refused (see writeRefused), and one it stored.
    void refused(const QString& what, const QSqlError& error);
    void stored();
    void storeLocation() const;
    void initCollections();
    // Audio-file paths of dropped or listed URLs, folders expanded.
    [[nodiscard]] static QStringList audioFilePaths(const QList<QUrl>& urls);
    // The persistent id of the file's track, added to the library first when needed; empty when it could not be.
    QByteArray persistentIdForPath(const QString& path);

    // Tells writeRefused; the models' refusals and the facade's own go through it.
    std::unique_ptr<LibraryWriteReport> writeReport_;
    std::unique_ptr<PersistentIdStore> idStore_;
    std::unique_ptr<MetaDataReaderThread> metaDataReader_;
    QDir location_;
    bool hasLocation_ = false;
    LibraryTrackModel* model_ = nullptr;
    BackgroundTrackAdder* adder_ = nullptr;
    LibraryWorker* worker_ = nullptr; // the drops', deletions', edits' and analysis queue's database work
    CollectionModel* collections_ = nullptr;
    LibraryAgent* agent_ = nullptr;
    LibraryAnalysis* analysis_ = nullptr;
    ITunesTracksModel* iTunesModel_ = nullptr;
    BrowserTreeItemModel* browserTree_ = nullptr;

    // A tree item by its source and data.
    struct ItemKey
    {
        QPointer<BrowserDataSource> source;
        QVariant data;
    };
    [[nodiscard]] static ItemKey keyOf(BrowserTreeItem* item);
    [[nodiscard]] static BrowserTreeItem* find(const ItemKey& key);
    QList<ItemKey> itemDeletions_;
    ItemKey trackDeletionItem_;
    QList<QByteArray> trackDeletions_;
};
