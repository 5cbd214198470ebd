#include "library/ITunesLibraryReader.h"

#include "library/AudioFileUrls.h"
#include "library/LibraryTrack.h"
#include "library/PListParser.h"

#include <QFile>
#include <QMap>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include <cmath>

namespace
{

const QString kTracks = QStringLiteral("Tracks");
const QString kPlaylists = QStringLiteral("Playlists");

// Turns the streamed "Tracks" and "Playlists" entries into records as they arrive. The tracks are kept by their key
// in "Tracks" (a later entry with the same key replaces the earlier one, as in a map) and given in key order.
class ContentsSink : public PListEntrySink
{
  public:
    ContentsSink(QThread* recordThread, const std::atomic_bool* stop)
        : recordThread_(recordThread)
        , stop_(stop)
    {}
    ~ContentsSink() override { clearTracks(); }
    ContentsSink(const ContentsSink&) = delete;
    ContentsSink& operator=(const ContentsSink&) = delete;

    void restart(const QString& rootKey) override
    {
        if (rootKey == kTracks)
            clearTracks();
        else if (rootKey == kPlaylists)
            playlists_.clear();
    }

    bool streams(const QString& rootKey, QStringView tag) const override
    {
        return (rootKey == kTracks && tag == u"dict") || (rootKey == kPlaylists && tag == u"array");
    }

    void entry(const QString& rootKey, const QString& key, QVariant&& value) override
    {
        if (rootKey == kTracks) {
            LibraryTrack* track = ITunesLibraryReader::makeTrack(value.toMap());
            if (track != nullptr && recordThread_ != nullptr)
                track->moveToThread(recordThread_);
            LibraryTrack*& slot = tracks_[key];
            delete slot;
            slot = track;
        } else if (rootKey == kPlaylists) {
            if (std::optional<ITunesPlaylist> playlist = ITunesLibraryReader::makePlaylist(value.toMap()))
                playlists_.append(std::move(*playlist));
        }
    }

    bool stopRequested() const override { return stop_ != nullptr && stop_->load(std::memory_order_relaxed); }

    void takeInto(ITunesLibraryContents& contents)
    {
        contents.tracks.reserve(tracks_.size());
        for (LibraryTrack* track : std::as_const(tracks_)) {
            if (track != nullptr)
                contents.tracks.append(track);
        }
        tracks_.clear();
        contents.playlists = std::exchange(playlists_, {});
    }

  private:
    void clearTracks()
    {
        qDeleteAll(tracks_);
        tracks_.clear();
    }

    QThread* recordThread_;
    const std::atomic_bool* stop_;
    QMap<QString, LibraryTrack*> tracks_;
    QList<ITunesPlaylist> playlists_;
};

} // namespace

ITunesLibraryContents::~ITunesLibraryContents()
{
    qDeleteAll(tracks);
}

QString ITunesLibraryReader::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::MusicLocation) +
           QStringLiteral("/iTunes/iTunes Music Library.xml");
}

std::unique_ptr<ITunesLibraryContents> ITunesLibraryReader::read(const QString& path, QThread* recordThread,
                                                                 const std::atomic_bool* stop)
{
    QFile file(path);
    // A file that does not open reads as an empty device: the parser reports it and gives an empty map.
    if (!file.open(QIODevice::ReadOnly))
        return read(static_cast<QIODevice*>(nullptr), recordThread, stop);
    return read(&file, recordThread, stop);
}

std::unique_ptr<ITunesLibraryContents> ITunesLibraryReader::read(QIODevice* device, QThread* recordThread,
                                                                 const std::atomic_bool* stop)
{
    auto contents = std::make_unique<ITunesLibraryContents>();
    ContentsSink sink(recordThread, stop);
    bool ok = false;
    // The entries that matter went to the sink; the rest of the root map is not needed.
    static_cast<void>(PListParser().parse(device, &sink, &ok));
    // A file that turned out malformed after some entries, or a stopped read, gives nothing.
    if (!ok)
        return contents;
    sink.takeInto(*contents);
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

LibraryTrack* ITunesLibraryReader::makeTrack(const QVariantMap& entry)
{
    if (entry.value(QStringLiteral("Track Type")).toString() != QStringLiteral("File"))
        return nullptr;
    const QString path = trackPath(entry.value(QStringLiteral("Location")).toString());
    if (!isAudioFilePath(path))
        return nullptr;
    auto* track = new LibraryTrack();
    track->setId(entry.value(QStringLiteral("Track ID")).toInt());
    track->setTitle(entry.value(QStringLiteral("Name")).toString());
    track->setArtist(entry.value(QStringLiteral("Artist")).toString());
    track->setAlbum(entry.value(QStringLiteral("Album")).toString());
    track->setGenre(entry.value(QStringLiteral("Genre")).toString());
    track->setYear(entry.value(QStringLiteral("Year")).toInt());
    track->setTrackNumber(entry.value(QStringLiteral("Track Number")).toInt());
    const float milliseconds = entry.value(QStringLiteral("Total Time")).toFloat();
    track->setLength(static_cast<int>(std::floor(milliseconds / 1000.0f + 0.5f)));
    track->setPath(path);
    return track;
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
    const QVariantList items = entry.value(QStringLiteral("Playlist Items")).toList();
    playlist.trackIds.reserve(items.size());
    for (const QVariant& item : items)
        playlist.trackIds.append(item.toMap().value(QStringLiteral("Track ID")).toInt());
    return playlist;
}
