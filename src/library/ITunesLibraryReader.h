#pragma once

#include "library/ITunesPlaylist.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <optional>

class LibraryTrack;
class QIODevice;
class QThread;

// What an iTunes library file holds for the browser: its file tracks, in the order of their keys in "Tracks" (as
// text, ascending), and its ordinary playlists in file order. Owns the tracks until they are taken.
struct ITunesLibraryContents
{
    ITunesLibraryContents() = default;
    ~ITunesLibraryContents();
    ITunesLibraryContents(const ITunesLibraryContents&) = delete;
    ITunesLibraryContents& operator=(const ITunesLibraryContents&) = delete;

    QList<LibraryTrack*> tracks;
    QList<ITunesPlaylist> playlists;
};

// Reads the iTunes library file (an XML property list, PListParser) without holding it whole: each "Tracks" entry
// becomes a track or is dropped as it is read, each "Playlists" entry a playlist or nothing.
//
// A track is kept when its "Track Type" is "File" and its location's extension is an audio extension the decoders
// accept (letter case ignored). Its fields: "Track ID" the id, "Name" the title, "Artist", "Album", "Genre", "Year",
// "Track Number", "Total Time" (milliseconds) the length in whole seconds rounded half up, "Location" the path
// (trackPath). A playlist is kept unless it is the master list, a smart list ("Smart Info") or has a "Distinguished
// Kind" other than 4. Missing keys give empty texts and zeros.
//
// Holds no state; any thread. The tracks are made on the calling thread and moved to `recordThread` when it is given.
class ITunesLibraryReader
{
  public:
    // The user's music folder followed by "/iTunes/iTunes Music Library.xml".
    [[nodiscard]] static QString defaultFilePath();

    // The file's contents; empty for a missing, unreadable or malformed file (the parser's debug lines) and when
    // `stop` is set during the reading.
    [[nodiscard]] static std::unique_ptr<ITunesLibraryContents> read(const QString& path,
                                                                     QThread* recordThread = nullptr,
                                                                     const std::atomic_bool* stop = nullptr);
    [[nodiscard]] static std::unique_ptr<ITunesLibraryContents> read(QIODevice* device,
                                                                     QThread* recordThread = nullptr,
                                                                     const std::atomic_bool* stop = nullptr);

    // The local path of a "Location" URL: percent-encoding decoded as UTF-8; "file://localhost/" reads as "file:///";
    // the leading "/" is dropped only before a drive letter ("/C:/Music/x.mp3" gives "C:/Music/x.mp3"); another host
    // gives a network path ("//host/share/x.mp3").
    [[nodiscard]] static QString trackPath(const QString& location);
    // The track of a "Tracks" entry, or null when it is not kept. Made on the calling thread, no parent.
    [[nodiscard]] static LibraryTrack* makeTrack(const QVariantMap& entry);
    // The playlist of a "Playlists" entry, or nothing when it is not kept.
    [[nodiscard]] static std::optional<ITunesPlaylist> makePlaylist(const QVariantMap& entry);
};
