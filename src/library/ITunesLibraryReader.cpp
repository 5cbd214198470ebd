#include "library/ITunesLibraryReader.h"

#include "library/AudioFileUrls.h"
#include "library/LibraryTrack.h"
#include "library/PListParser.h"

#include <QFile>
#include <QMap>
#include <QSet>
#include <QStandardPaths>
#include <QUrl>

#include <cmath>

namespace
{

const QString kTracks = QStringLiteral("Tracks");
const QString kPlaylists = QStringLiteral("Playlists");

// Turns the streamed "Tracks" and "Playlists" entries into records as they arrive. The tracks are kept by their key
// in "Tracks" and given in key order; of entries with the same key or the same "Track ID" the first kept one stays.
class ContentsSink : public PListEntrySink
{
  public:
    explicit ContentsSink(const std::atomic_bool* stop)
        : stop_(stop)
    {}

    void restart(const QString& rootKey) override
    {
        if (rootKey == kTracks) {
            tracks_.clear();
            ids_.clear();
            duplicates_.clear();
        } else if (rootKey == kPlaylists) {
            playlists_.clear();
        }
    }

    bool streams(const QString& rootKey, QStringView tag) const override
    {
        return (rootKey == kTracks && tag == u"dict") || (rootKey == kPlaylists && tag == u"array");
    }

    void entry(const QString& rootKey, const QString& key, QVariant&& value) override
    {
        if (rootKey == kTracks) {
            std::optional<ITunesTrack> track = ITunesLibraryReader::makeTrack(value.toMap());
            if (!track)
                return;
            const auto sameKey = tracks_.constFind(key);
            if (sameKey != tracks_.cend() || ids_.contains(track->id)) {
                // Named by the id the kept track and the playlists go by.
                const int id = sameKey != tracks_.cend() ? sameKey->id : track->id;
                if (!duplicates_.contains(id))
                    duplicates_.append(id);
                return;
            }
            ids_.insert(track->id);
            tracks_.insert(key, std::move(*track));
        } else if (rootKey == kPlaylists) {
            if (std::optional<ITunesPlaylist> playlist = ITunesLibraryReader::makePlaylist(value.toMap()))
                playlists_.append(std::move(*playlist));
        }
    }

    bool readsField(const QString& rootKey, const QString& field) const override
    {
        static const QSet<QString> trackFields = {
            QStringLiteral("Track Type"), QStringLiteral("Track ID"),     QStringLiteral("Name"),
            QStringLiteral("Artist"),     QStringLiteral("Album"),        QStringLiteral("Genre"),
            QStringLiteral("Year"),       QStringLiteral("Track Number"), QStringLiteral("Total Time"),
            QStringLiteral("Location")};
        static const QSet<QString> playlistFields = {
            QStringLiteral("Distinguished Kind"), QStringLiteral("Master"),         QStringLiteral("Smart Info"),
            QStringLiteral("Playlist ID"),        QStringLiteral("Name"),           QStringLiteral("Playlist Items"),
            QStringLiteral("Playlist Persistent ID"), QStringLiteral("Parent Persistent ID"), QStringLiteral("Folder")};
        return (rootKey == kTracks ? trackFields : playlistFields).contains(field);
    }

    bool stopRequested() const override { return stop_ != nullptr && stop_->load(std::memory_order_relaxed); }

    void takeInto(ITunesLibraryContents& contents)
    {
        contents.tracks.reserve(tracks_.size());
        for (ITunesTrack& track : tracks_)
            contents.tracks.append(std::move(track));
        tracks_.clear();
        contents.playlists = std::exchange(playlists_, {});
        for (int id : std::as_const(duplicates_))
            contents.problems.append(
                QStringLiteral("Track ID %1 is given to more than one track; the first is kept.").arg(id));
        duplicates_.clear();
    }

  private:
    const std::atomic_bool* stop_;
    QSet<int> ids_;
    QList<int> duplicates_; // each id once, in the order found
    QMap<QString, ITunesTrack> tracks_;
    QList<ITunesPlaylist> playlists_;
};

} // namespace

QString ITunesLibraryReader::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::MusicLocation) +
           QStringLiteral("/iTunes/iTunes Music Library.xml");
}

ITunesLibraryContents ITunesLibraryReader::read(const QString& path, const std::atomic_bool* stop)
{
    QFile file(path);
    // A file that does not open reads as an empty device: the parser reports it and gives an empty map.
    if (!file.open(QIODevice::ReadOnly))
        return read(static_cast<QIODevice*>(nullptr), stop);
    return read(&file, stop);
}

ITunesLibraryContents ITunesLibraryReader::read(QIODevice* device, const std::atomic_bool* stop)
{
    ITunesLibraryContents contents;
    ContentsSink sink(stop);
    bool ok = false;
    PListError error;
    // The entries that matter went to the sink; the rest of the root map is not needed.
    static_cast<void>(PListParser().parse(device, &sink, &ok, &error));
    // A stopped read gives nothing, and so does a file that could not be opened.
    if (sink.stopRequested() || device == nullptr)
        return contents;
    sink.takeInto(contents);
    if (!ok) {
        contents.damaged = true;
        contents.faultLine = error.line;
        contents.faultColumn = error.column;
        contents.problems.prepend(
            QStringLiteral("The iTunes library file is damaged at line %1, column %2 (%3). The tracks and playlists "
                           "before it are shown.")
                .arg(error.line)
                .arg(error.column)
                .arg(error.message));
    }
    return contents;
}

QString ITunesLibraryReader::trackPath(const QString& location)
{
    const QUrl url = QUrl::fromEncoded(location.toUtf8());
    QString path = url.path(QUrl::FullyDecoded);
    const QString host = url.host(QUrl::FullyDecoded);
    if (!host.isEmpty() && host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) != 0)
        return QStringLiteral("//") + host + path;
    const bool drive = path.size() >= 3 && path[0] == u'/' && path[2] == u':' && path[1].isLetter() &&
                       path[1].unicode() < 128 && (path.size() == 3 || path[3] == u'/');
    if (drive)
        path.remove(0, 1);
    return path;
}

std::optional<ITunesTrack> ITunesLibraryReader::makeTrack(const QVariantMap& entry)
{
    if (entry.value(QStringLiteral("Track Type")).toString() != QStringLiteral("File"))
        return std::nullopt;
    ITunesTrack track;
    track.path = trackPath(entry.value(QStringLiteral("Location")).toString());
    if (!isAudioFilePath(track.path))
        return std::nullopt;
    track.id = entry.value(QStringLiteral("Track ID")).toInt();
    track.title = entry.value(QStringLiteral("Name")).toString();
    track.artist = entry.value(QStringLiteral("Artist")).toString();
    track.album = entry.value(QStringLiteral("Album")).toString();
    track.genre = entry.value(QStringLiteral("Genre")).toString();
    track.year = entry.value(QStringLiteral("Year")).toInt();
    track.trackNumber = entry.value(QStringLiteral("Track Number")).toInt();
    const float milliseconds = entry.value(QStringLiteral("Total Time")).toFloat();
    track.length = static_cast<int>(std::floor(milliseconds / 1000.0f + 0.5f));
    return track;
}

LibraryTrack* ITunesLibraryReader::makeRecord(const ITunesTrack& track)
{
    auto* record = new LibraryTrack();
    record->setId(track.id);
    record->setTitle(track.title);
    record->setArtist(track.artist);
    record->setAlbum(track.album);
    record->setGenre(track.genre);
    record->setYear(track.year);
    record->setTrackNumber(track.trackNumber);
    record->setLength(track.length);
    record->setPath(track.path);
    return record;
}

std::optional<ITunesPlaylist> ITunesLibraryReader::makePlaylist(const QVariantMap& entry)
{
    const auto kind = entry.constFind(QStringLiteral("Distinguished Kind"));
    if (kind != entry.cend() && kind->toInt() != 4)
        return std::nullopt;
    const auto master = entry.constFind(QStringLiteral("Master"));
    if (master != entry.cend() && master->toBool())
        return std::nullopt;
    if (entry.contains(QStringLiteral("Smart Info")))
        return std::nullopt;
    ITunesPlaylist playlist;
    playlist.id = entry.value(QStringLiteral("Playlist ID")).toInt();
    playlist.name = entry.value(QStringLiteral("Name")).toString();
    playlist.persistentId = entry.value(QStringLiteral("Playlist Persistent ID")).toString();
    playlist.parentPersistentId = entry.value(QStringLiteral("Parent Persistent ID")).toString();
    playlist.folder = entry.value(QStringLiteral("Folder")).toBool();
    const QVariantList items = entry.value(QStringLiteral("Playlist Items")).toList();
    playlist.trackIds.reserve(items.size());
    for (const QVariant& item : items)
        playlist.trackIds.append(item.toMap().value(QStringLiteral("Track ID")).toInt());
    return playlist;
}
