#include "library/ITunesLibraryReader.h"

#include "library/AudioFileUrls.h"
#include "library/LibraryTrack.h"
#include "library/PListParser.h"
#include "library/RepairedUtf8Text.h"

#include <QFile>
#include <QMap>
#include <QSet>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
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
        section_ = rootKey;
        if (rootKey == resuming_) {
            // A reading that goes on after a damaged entry: what came before stays.
            resuming_.clear();
            return;
        }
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

    // The root key whose value is being read (the last one that began).
    [[nodiscard]] const QString& section() const { return section_; }
    // The next reading begins again inside `rootKey`'s value: its entries so far are kept.
    void resume(const QString& rootKey) { resuming_ = rootKey; }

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
        if (const QString leftOut = entriesLeftOut(contents.playlists); !leftOut.isEmpty())
            contents.problems.append(leftOut);
    }

  private:
    // What the user is told of the playlists' entries that point at no track kept (a track the file does not hold,
    // or not as an audio file: those entries are not shown); empty when every entry has its track.
    [[nodiscard]] QString entriesLeftOut(const QList<ITunesPlaylist>& playlists) const
    {
        constexpr int kNamed = 10;
        QStringList named;
        int lists = 0;
        int entries = 0;
        for (const ITunesPlaylist& playlist : playlists) {
            int lost = 0;
            for (int id : playlist.trackIds)
                lost += ids_.contains(id) ? 0 : 1;
            if (lost == 0)
                continue;
            ++lists;
            entries += lost;
            if (named.size() < kNamed)
                named << QStringLiteral("\u201c%1\u201d (%2 of %3)")
                             .arg(playlist.name)
                             .arg(lost)
                             .arg(playlist.trackIds.size());
        }
        if (lists == 0)
            return {};
        if (lists > kNamed)
            named << QStringLiteral("%1 more").arg(lists - kNamed);
        const QString what = entries == 1 ? QStringLiteral("1 playlist entry points")
                                          : QStringLiteral("%1 playlist entries point").arg(entries);
        const QString where = lists == 1
                                  ? QStringLiteral("the playlist %1").arg(named.first())
                                  : QStringLiteral("%1 playlists: %2").arg(lists).arg(named.join(QStringLiteral(", ")));
        return QStringLiteral("%1 at tracks the iTunes library file does not hold as audio files; %2 left out of %3.")
            .arg(what, entries == 1 ? QStringLiteral("it was") : QStringLiteral("they were"), where);
    }

    const std::atomic_bool* stop_;
    QString section_;
    QString resuming_;
    QSet<int> ids_;
    QList<int> duplicates_; // each id once, in the order found
    QMap<QString, ITunesTrack> tracks_;
    QList<ITunesPlaylist> playlists_;
};

// What a reading that goes on after a damaged place inside "Tracks" is given first: the file's text then follows from
// the next track entry, or from the root's "Playlists" key.
const QByteArray kTracksPrefix = QByteArrayLiteral("<plist><dict><key>Tracks</key><dict>");
const QByteArray kRootPrefix = QByteArrayLiteral("<plist><dict>");
// Damaged places a reading goes past before it gives up on the rest of the file, and those named one by one.
constexpr int kMaxResumes = 1000;
constexpr int kNamedDamages = 5;

// Where the reading goes on after a fault inside "Tracks".
struct Resume
{
    qint64 offset = -1;   // none found
    bool track = false;   // a track entry (else the "Playlists" key)
    int entriesEnded = 0; // "</dict>" end tags passed over: the entries skipped (and "Tracks" itself, for Playlists)
};

bool hasAt(const QByteArray& bytes, qsizetype at, QByteArrayView text)
{
    return QByteArrayView(bytes).sliced(at).startsWith(text);
}

// From `from` on: the first track entry ("<key>", a key of at most kMaxKey bytes, "</key>", blanks, "<dict>") or
// "<key>Playlists</key>", whichever comes first.
Resume findResume(QIODevice* source, qint64 from)
{
    constexpr qsizetype kMaxKey = 256;
    constexpr qsizetype kMaxBlanks = 256;
    constexpr qsizetype kLookahead = kMaxKey + kMaxBlanks + 32; // bytes a match may need past its "<key>"
    Resume found;
    if (!source->seek(from))
        return found;
    QByteArray buffer;
    qint64 bufferStart = from;
    bool atEnd = false;
    int ended = 0;
    while (true) {
        if (!atEnd) {
            const QByteArray more = source->read(1 << 20);
            atEnd = more.isEmpty();
            buffer += more;
        }
        const qsizetype limit = atEnd ? buffer.size() : buffer.size() - kLookahead;
        qsizetype at = 0;
        while (at < limit) {
            const qsizetype open = buffer.indexOf('<', at);
            if (open < 0 || open >= limit) {
                at = limit;
                break;
            }
            at = open + 1;
            if (hasAt(buffer, open, "</dict>")) {
                ++ended;
                continue;
            }
            if (!hasAt(buffer, open, "<key>"))
                continue;
            if (hasAt(buffer, open, "<key>Playlists</key>")) {
                found = {bufferStart + open, false, ended};
                return found;
            }
            const qsizetype keyEnd = buffer.indexOf("</key>", open + 5);
            if (keyEnd < 0 || keyEnd - (open + 5) > kMaxKey || buffer.indexOf('<', open + 5) != keyEnd)
                continue;
            qsizetype next = keyEnd + 6;
            while (next < buffer.size() && next - (keyEnd + 6) < kMaxBlanks &&
                   (buffer[next] == ' ' || buffer[next] == '\t' || buffer[next] == '\n' || buffer[next] == '\r'))
                ++next;
            if (hasAt(buffer, next, "<dict>")) {
                found = {bufferStart + open, true, ended};
                return found;
            }
        }
        if (atEnd)
            return found;
        buffer.remove(0, at);
        bufferStart += at;
    }
}

// A damaged place of the file and what the reading did there, for the user.
struct Damage
{
    TextPosition at;
    QString text;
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
    if (device == nullptr) {
        // A file that could not be opened: the parser's lines say so, and it gives nothing.
        static_cast<void>(PListParser().parse(device, &sink));
        return contents;
    }
    RepairedUtf8Text text(device);
    TextCursor from;
    from.offset = text.start();
    QByteArray prefix;
    PListOrigin origin;
    QList<Damage> damages;
    qint64 lastResume = -1;
    for (int resumes = 0;; ++resumes) {
        RepairedUtf8Device pass(text, from, prefix);
        pass.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        bool ok = false;
        PListError error;
        // The entries that matter went to the sink; the rest of the root map is not needed.
        static_cast<void>(PListParser().parse(&pass, &sink, &ok, &error, prefix.isEmpty() ? nullptr : &origin));
        if (sink.stopRequested())
            return {};
        if (ok)
            break;
        Damage damage{{error.line, error.column},
                      QStringLiteral("The iTunes library file is damaged at line %1, column %2 (%3).")
                          .arg(error.line)
                          .arg(error.column)
                          .arg(error.message)};
        const bool inTracks = sink.section() == kTracks;
        const bool inPlaylists = sink.section() == kPlaylists;
        // Inside "Tracks" the damage can be stepped over: each entry is a dict under its key, and the playlists
        // follow the tracks.
        Resume resume;
        TextCursor resumeAt;
        if (inTracks && resumes < kMaxResumes) {
            const TextCursor fault = text.cursorAt(damage.at);
            if (fault.offset >= 0)
                resume = findResume(device, fault.offset);
            if (resume.offset >= 0 && resume.offset > lastResume)
                resumeAt = text.advance(fault, resume.offset);
            if (resumeAt.offset != resume.offset)
                resume.offset = -1;
        }
        if (resume.offset < 0) {
            damage.text += u' ';
            damage.text += inTracks      ? QStringLiteral("The tracks after it and the playlists were not read.")
                           : inPlaylists ? QStringLiteral("The playlists after it were not read.")
                                         : QStringLiteral("Nothing after it was read.");
            damages.append(damage);
            break;
        }
        damage.text += u' ';
        if (resume.track) {
            const int skipped = std::max(1, resume.entriesEnded);
            damage.text += skipped == 1 ? QStringLiteral("The track there was skipped.")
                                        : QStringLiteral("%1 tracks there were skipped.").arg(skipped);
        } else {
            // The last end tag passed over closes "Tracks" itself.
            const int skipped = std::max(1, resume.entriesEnded - 1);
            damage.text += skipped == 1 ? QStringLiteral("The track there was skipped; the playlists after the tracks "
                                                         "were read.")
                                        : QStringLiteral("%1 tracks from there to the end of the tracks were skipped; "
                                                         "the playlists were read.")
                                              .arg(skipped);
        }
        damages.append(damage);
        lastResume = resume.offset;
        from = resumeAt;
        prefix = resume.track ? kTracksPrefix : kRootPrefix;
        origin = {prefix.size(), from.position.line, from.position.column};
        if (resume.track)
            sink.resume(kTracks);
    }
    sink.takeInto(contents);
    if (text.replaced() > 0) {
        const TextPosition first = text.firstReplaced();
        damages.append(Damage{
            first,
            text.replaced() == 1
                ? QStringLiteral("The iTunes library file holds a byte that is not text (not UTF-8, or a control "
                                 "character) at line %1, column %2; it is shown as \"\ufffd\".")
                      .arg(first.line)
                      .arg(first.column)
                : QStringLiteral("The iTunes library file holds %1 bytes that are not text (not UTF-8, or "
                                 "control characters), the first at line %2, column %3; they are shown as "
                                 "\"\ufffd\".")
                      .arg(text.replaced())
                      .arg(first.line)
                      .arg(first.column)});
    }
    if (damages.isEmpty())
        return contents;
    std::stable_sort(damages.begin(), damages.end(), [](const Damage& a, const Damage& b) { return a.at < b.at; });
    contents.damaged = true;
    contents.faultLine = damages.first().at.line;
    contents.faultColumn = damages.first().at.column;
    QStringList named;
    for (qsizetype i = 0; i < damages.size() && i < kNamedDamages; ++i)
        named.append(damages[i].text);
    if (damages.size() > kNamedDamages)
        named.append(QStringLiteral("%1 more damaged places were stepped over.").arg(damages.size() - kNamedDamages));
    contents.problems = named + contents.problems;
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
