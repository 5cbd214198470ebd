#pragma once

#include "library/ITunesPlaylist.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <optional>

class LibraryTrack;
class QIODevice;

// A file track of the iTunes library as read, before it becomes a record (ITunesLibraryReader::makeRecord). A plain
// value, so that any thread can read the file and the records are made on the thread they belong to.
struct ITunesTrack
{
    int id = 0; // the iTunes "Track ID"
    QString title;
    QString artist;
    QString album;
    QString genre;
    QString path;
    int year = 0;
    int trackNumber = 0;
    int length = 0; // whole seconds
};

// What an iTunes library file holds for the browser: its file tracks, in the order of their keys in "Tracks" (as
// text, ascending), and its ordinary playlists in file order.
struct ITunesLibraryContents
{
    QList<ITunesTrack> tracks;
    QList<ITunesPlaylist> playlists;
    // What the user should know of the file, for the browser: each damaged place with its line and column and what
    // was lost there, bytes that are not text, track ids given to more than one track. Empty for a sound file.
    QStringList problems;
    // The file is damaged; `faultLine` and `faultColumn` (counted from 1) are its first damaged place.
    bool damaged = false;
    qint64 faultLine = 0;
    qint64 faultColumn = 0;
};

// Reads the iTunes library file (an XML property list, PListParser) without holding it whole: each "Tracks" entry
// becomes a track or is dropped as it is read, each "Playlists" entry a playlist or nothing.
//
// A damaged file keeps what can be read of it, and `problems` names each damaged place with its line and column and
// what was lost there:
// - bytes that are not text (not UTF-8, or control characters XML does not allow) are read as U+FFFD and nothing
//   else is lost; they are counted, with the place of the first;
// - a fault of the XML (a cut, an entity the file does not declare, a broken tag) keeps everything before it. Inside
//   "Tracks" the reading goes on at the next track entry ("<key>", its key, "</key>", "<dict>"), or at the root's
//   "Playlists" key when no entry follows, so that one damaged track loses that track alone; elsewhere the rest of
//   the file is lost. A source that cannot seek (or a file in another encoding than UTF-8) stops at the fault.
// A track whose "Track ID" an earlier kept track has is dropped (the first is kept) and the id is named once in
// `problems`.
//
// A track is kept when its "Track Type" is "File" and its location's extension is an audio extension the decoders
// accept (letter case ignored). Its fields: "Track ID" the id, "Name" the title, "Artist", "Album", "Genre", "Year",
// "Track Number", "Total Time" (milliseconds) the length in whole seconds rounded half up, "Location" the path
// (trackPath). A playlist is kept unless it is the master list, a smart list ("Smart Info") or has a "Distinguished
// Kind" other than 4. Missing keys give empty texts and zeros.
//
// Holds no state; any thread.
class ITunesLibraryReader
{
  public:
    // The user's music folder followed by "/iTunes/iTunes Music Library.xml".
    [[nodiscard]] static QString defaultFilePath();

    // The file's contents; empty for a missing or unreadable file and when `stop` is set during the reading; what
    // came before the fault for a malformed one (the parser's debug lines, and `problems`).
    [[nodiscard]] static ITunesLibraryContents read(const QString& path, const std::atomic_bool* stop = nullptr);
    [[nodiscard]] static ITunesLibraryContents read(QIODevice* device, const std::atomic_bool* stop = nullptr);

    // The local path of a "Location" URL: percent-encoding decoded as UTF-8; "file://localhost/" reads as "file:///";
    // the leading "/" is dropped only before a drive letter ("/C:/Music/x.mp3" gives "C:/Music/x.mp3"); another host
    // gives a network path ("//host/share/x.mp3").
    [[nodiscard]] static QString trackPath(const QString& location);
    // The track of a "Tracks" entry, or nothing when it is not kept.
    [[nodiscard]] static std::optional<ITunesTrack> makeTrack(const QVariantMap& entry);
    // The track's record: made on the calling thread, without parent, owned by the caller.
    [[nodiscard]] static LibraryTrack* makeRecord(const ITunesTrack& track);
    // The playlist of a "Playlists" entry, or nothing when it is not kept.
    [[nodiscard]] static std::optional<ITunesPlaylist> makePlaylist(const QVariantMap& entry);
};
