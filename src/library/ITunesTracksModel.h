#pragma once

#include "library/ITunesLibraryReader.h"
#include "library/ITunesPlaylist.h"

#include <QAbstractItemModel>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>

class LibraryTrack;
class QThread;

// The tracks of the user's iTunes library as a flat, read-only item model with the shared track columns (21). A
// track's id is its iTunes "Track ID", not a library id; playlists match on it. The rows and playlists are given in
// one piece (setContents), usually read from the iTunes library file on a worker thread (load); nothing is ever
// written back and the tracks never enter the library database.
//
// Column 19 shows the iTunes "Track ID"; columns 3, 4, 5, 14, 15, 16, 18 and 20 are empty. An index's internal
// pointer is its LibraryTrack.
//
// GUI thread only.
class ITunesTracksModel : public QAbstractItemModel
{
    Q_OBJECT
  public:
    explicit ITunesTracksModel(QObject* parent = nullptr);
    ~ITunesTracksModel() override;

    // Replaces the rows and playlists (a model reset); takes ownership of the tracks, which must have no parent.
    // `problems` are what the reading found wrong with the file (ITunesLibraryContents::problems); `fault`, for a
    // damaged file, where its reading stopped ("line 12, column 5").
    void setContents(QList<LibraryTrack*> tracks, QList<ITunesPlaylist> playlists, QStringList problems = {},
                     QString fault = {});
    // Starts reading the iTunes library file (ITunesLibraryReader) on a worker thread, stopping a load still under
    // way, and returns at once. When the reading ends, this thread makes the records in slices of a few
    // milliseconds; then what was found replaces the rows and playlists (setContents, also when nothing was found)
    // and `loaded` follows. A missing file is not reported (most users have none). The destructor stops a running
    // read and waits for it.
    void load(const QString& path = ITunesLibraryReader::defaultFilePath());
    // From load until `loaded`.
    [[nodiscard]] bool isLoading() const { return loading_; }

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

    // The track records, in row order (owned by the model).
    [[nodiscard]] QList<LibraryTrack*> tracks() const { return tracks_; }
    [[nodiscard]] QList<ITunesPlaylist> playlists() const { return playlists_; }
    // What the last reading found wrong with the file; empty when nothing.
    [[nodiscard]] QStringList problems() const { return problems_; }
    // Where the reading of a damaged file stopped; empty for a sound one.
    [[nodiscard]] QString fault() const { return fault_; }
    // The track ids of the last playlist with that id; empty when none has it.
    [[nodiscard]] QList<int> playlistTrackIds(int playlistId) const;

  signals:
    void loaded();
    // Declared for the track models' common shape; never emitted.
    void metadataCacheUpdated(const QModelIndex& index);

  private:
    static constexpr int kSliceMilliseconds = 5;

    void stopLoading();
    void adopt(const std::shared_ptr<ITunesLibraryContents>& contents, int generation);

    QThread* loader_ = nullptr;
    QList<LibraryTrack*> pendingRecords_;
    bool loading_ = false;
    std::shared_ptr<std::atomic_bool> stopLoader_;
    int loadGeneration_ = 0;
    QList<LibraryTrack*> tracks_;
    QList<ITunesPlaylist> playlists_;
    QStringList problems_;
    QString fault_;
};
