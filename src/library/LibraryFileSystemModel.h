#pragma once

#include <QFileSystemModel>
#include <QHash>
#include <QPointer>

class Library;
class LibraryTrack;

// The track model of the local-folder source: the file system's audio files (the decoders' extensions; other files
// are hidden, not greyed) with the shared 21 track columns.
//
// Each file shown gets a record of its own, made on first use: a file the library holds gets a copy of the library's
// values (never the library's record itself), any other file a record that the library's tag reader fills in the
// background; until its tags arrive column 0 shows the file name, then the title, announced by dataChanged of its
// row. Such a file never enters the library. The records are dropped when the root path changes.
//
// Columns: 0 title (else the file name), 1 artist, 2 album, 6 year, 7 comment, 8 track, 9 genre, 10 length text,
// 11 cover image, 12 tempo, 14 play count, 15 rating, 17 the absolute file path, 18 the creation time; the rest empty.
//
// GUI thread only.
class LibraryFileSystemModel : public QFileSystemModel
{
    Q_OBJECT
  public:
    explicit LibraryFileSystemModel(QObject* parent = nullptr);
    ~LibraryFileSystemModel() override;

    // The library that supplies known tracks and reads the tags of the others; none: only file names show.
    void setLibrary(Library* library);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;

    // The record of the file at `path` (absolute), made on first use.
    LibraryTrack* trackForPath(const QString& path) const;
    // Records made so far (for tests).
    [[nodiscard]] int recordCount() const { return static_cast<int>(tracks_.size()); }

  private:
    void dropRecords();
    void announce(const QString& path) const;

    QPointer<Library> library_;
    mutable QHash<QString, LibraryTrack*> tracks_; // owned
};
