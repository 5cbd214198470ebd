#pragma once

#include <QList>
#include <QString>

#include <optional>

class QIODevice;

namespace kestro::test
{

// A "Tracks" entry of a generated iTunes library. Empty texts and unset numbers are left out of the file.
struct ITunesFileTrack
{
    int id = 0;
    QString key; // its key in "Tracks"; the id as text when empty
    QString trackType = QStringLiteral("File");
    QString name;
    QString artist;
    QString album;
    QString genre;
    QString location;
    std::optional<int> year;
    std::optional<int> trackNumber;
    std::optional<qint64> totalTime; // milliseconds
};

// A "Playlists" entry.
struct ITunesFilePlaylist
{
    int id = 0;
    QString name;
    QList<int> trackIds; // each a "Playlist Items" entry
    bool master = false; // "Master" true
    std::optional<int> distinguishedKind;
    bool smart = false; // has "Smart Info" and "Smart Criteria"
    bool folder = false; // "Folder" true
    std::optional<int> parentId; // "Parent Persistent ID": that of the playlist with this id
};

// Writes an iTunes library file the way the program that makes them does: XML header, the property list's document
// type, the root dict with the version keys, "Tracks" (each entry also with the keys a real track carries: kind,
// size, dates, bit rate, persistent id...), "Playlists" and "Music Folder".
void writeITunesLibrary(QIODevice& out, const QList<ITunesFileTrack>& tracks,
                        const QList<ITunesFilePlaylist>& playlists);
[[nodiscard]] QByteArray iTunesLibraryXml(const QList<ITunesFileTrack>& tracks,
                                          const QList<ITunesFilePlaylist>& playlists);
// Writes the file (its folders made first); false when it cannot be written.
bool writeITunesLibraryFile(const QString& path, const QList<ITunesFileTrack>& tracks,
                            const QList<ITunesFilePlaylist>& playlists);

// `trackCount` tracks ("Title n" by "Artist n % 500", ids from 1000, file locations of a Windows drive), written under
// keys in id order.
[[nodiscard]] QList<ITunesFileTrack> generatedITunesTracks(int trackCount);
// The master list (every track) and `playlistCount` ordinary playlists that share the tracks out in turn.
[[nodiscard]] QList<ITunesFilePlaylist> generatedITunesPlaylists(int trackCount, int playlistCount);

} // namespace kestro::test
