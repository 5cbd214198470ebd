#pragma once

#include <QAbstractItemModel>
#include <QList>
#include <QString>

class LibraryTrack;

// An ordinary playlist of the iTunes library: its "Playlist ID", its "Name" and the "Track ID" of each entry in file
// order (duplicates kept).
struct ITunesPlaylist
{
    int id = 0;
    QString name;
    QList<int> trackIds;
};

// The tracks of the user's iTunes library as a flat, read-only item model with the shared track columns (21). A
// track's id is its iTunes "Track ID", not a library id; playlists match on it. The rows and playlists are given in
// one piece (setContents); nothing is ever written back and the tracks never enter the library database.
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
    void setContents(QList<LibraryTrack*> tracks, QList<ITunesPlaylist> playlists);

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
    // The track ids of the last playlist with that id; empty when none has it.
    [[nodiscard]] QList<int> playlistTrackIds(int playlistId) const;

  signals:
    // Declared for the track models' common shape; never emitted.
    void metadataCacheUpdated(const QModelIndex& index);

  private:
    QList<LibraryTrack*> tracks_;
    QList<ITunesPlaylist> playlists_;
};
