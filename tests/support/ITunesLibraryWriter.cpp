/*
 * Writes an iTunes library as an XML property list, from given tracks and playlists or from
 * generated ones. The file and byte array functions only provide an open device; one shared
 * function lays out the document, first the tracks as a dictionary, then the playlists as an array
 * that refers to them by track ID. A small helper class writes each key with its typed value,
 * while the nesting is opened and closed directly on the XML writer. The generators use a common
 * ID scheme, so their results belong together when both get the same track count.
 */
#include "support/ITunesLibraryWriter.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamWriter>

namespace kestro::test
{

namespace
{

// Keeps the property list rule that a dictionary entry is two siblings, a key element followed by
// its value. Callers that write a bare key must follow it with exactly one dict or array. It holds
// on to the device without owning it, so the device must outlive it.
class PListWriter
{
  public:
    explicit PListWriter(QIODevice& out)
        : xml_(&out)
    {
        xml_.setAutoFormatting(true);
        xml_.setAutoFormattingIndent(-1); // tabs
    }

    QXmlStreamWriter& xml() { return xml_; }
    void key(const QString& key) { xml_.writeTextElement(QStringLiteral("key"), key); }
    void string(const QString& key, const QString& value)
    {
        // The parameter hides the method of the same name, hence the explicit this.
        this->key(key);
        xml_.writeTextElement(QStringLiteral("string"), value);
    }
    void integer(const QString& key, qint64 value)
    {
        this->key(key);
        xml_.writeTextElement(QStringLiteral("integer"), QString::number(value));
    }
    void date(const QString& key, const QString& value)
    {
        this->key(key);
        xml_.writeTextElement(QStringLiteral("date"), value);
    }
    void data(const QString& key, const QByteArray& value)
    {
        this->key(key);
        xml_.writeTextElement(QStringLiteral("data"), QString::fromLatin1(value.toBase64()));
    }
    void flag(const QString& key, bool value)
    {
        this->key(key);
        // A boolean has no text in a property list; the element's name is the value.
        xml_.writeEmptyElement(value ? QStringLiteral("true") : QStringLiteral("false"));
    }

  private:
    QXmlStreamWriter xml_;
};

void writeTrack(PListWriter& w, const ITunesFileTrack& track)
{
    // The dictionary key normally repeats the track ID, but a test can set another one to make the
    // two disagree.
    w.key(track.key.isEmpty() ? QString::number(track.id) : track.key);
    w.xml().writeStartElement(QStringLiteral("dict"));
    w.integer(QStringLiteral("Track ID"), track.id);
    // Leaves the whole entry out when the value is empty, so a test drops a field by not filling
    // it in.
    const auto text = [&w](const char* key, const QString& value) {
        if (!value.isEmpty())
            w.string(QString::fromLatin1(key), value);
    };
    text("Name", track.name);
    text("Artist", track.artist);
    text("Album", track.album);
    text("Genre", track.genre);
    w.string(QStringLiteral("Kind"), QStringLiteral("MPEG audio file"));
    // Varies with the ID so that tracks differ: track 1000 gets 9432280 here and a play count of 6
    // (1000 % 7) below.
    w.integer(QStringLiteral("Size"), 9'431'280 + track.id);
    if (track.totalTime)
        w.integer(QStringLiteral("Total Time"), *track.totalTime);
    if (track.trackNumber)
        w.integer(QStringLiteral("Track Number"), *track.trackNumber);
    if (track.year)
        w.integer(QStringLiteral("Year"), *track.year);
    w.date(QStringLiteral("Date Modified"), QStringLiteral("2012-03-04T21:10:05Z"));
    w.date(QStringLiteral("Date Added"), QStringLiteral("2012-03-04T21:12:44Z"));
    w.integer(QStringLiteral("Bit Rate"), 320);
    w.integer(QStringLiteral("Sample Rate"), 44100);
    w.integer(QStringLiteral("Play Count"), track.id % 7);
    // Sixteen upper-case hex digits padded with zeros; track 1000 (hex 3E8) gets 000000005A3C03E8.
    w.string(QStringLiteral("Persistent ID"), QStringLiteral("%1").arg(0x5A3C0000u + unsigned(track.id), 16, 16,
                                                                         QLatin1Char('0')).toUpper());
    text("Track Type", track.trackType);
    text("Location", track.location);
    w.integer(QStringLiteral("File Folder Count"), 4);
    w.integer(QStringLiteral("Library Folder Count"), 1);
    w.xml().writeEndElement();
}

void writePlaylist(PListWriter& w, const ITunesFilePlaylist& playlist)
{
    w.xml().writeStartElement(QStringLiteral("dict"));
    if (playlist.master) {
        w.flag(QStringLiteral("Master"), true);
        w.flag(QStringLiteral("Visible"), false);
    }
    w.integer(QStringLiteral("Playlist ID"), playlist.id);
    // The playlist ID as sixteen hex digits, so 100 becomes 0000000000000064. The parent entry
    // below is formatted the same way, which is what links a child to its folder; change both
    // together.
    w.string(QStringLiteral("Playlist Persistent ID"), QStringLiteral("%1").arg(playlist.id, 16, 16, QLatin1Char('0')));
    if (playlist.parentId)
        w.string(QStringLiteral("Parent Persistent ID"), QStringLiteral("%1").arg(*playlist.parentId, 16, 16, QLatin1Char('0')));
    if (playlist.folder)
        w.flag(QStringLiteral("Folder"), true);
    if (playlist.distinguishedKind)
        w.integer(QStringLiteral("Distinguished Kind"), *playlist.distinguishedKind);
    w.flag(QStringLiteral("All Items"), true);
    w.string(QStringLiteral("Name"), playlist.name);
    if (playlist.smart) {
        // The same fixed bytes for each smart playlist. They are not derived from the track list,
        // which is still written out below.
        w.data(QStringLiteral("Smart Info"), QByteArray::fromHex("0101000300000002000000190000000000000007"));
        w.data(QStringLiteral("Smart Criteria"), QByteArray::fromHex("534c73740001000100000001000000000000"));
    }
    // The array is written even when the playlist has no tracks. IDs go out in list order, with
    // repeats, and are not checked against the tracks of the library.
    w.key(QStringLiteral("Playlist Items"));
    w.xml().writeStartElement(QStringLiteral("array"));
    for (int id : playlist.trackIds) {
        w.xml().writeStartElement(QStringLiteral("dict"));
        w.integer(QStringLiteral("Track ID"), id);
        w.xml().writeEndElement();
    }
    w.xml().writeEndElement();
    w.xml().writeEndElement();
}

} // namespace

// The device must already be open for writing. Each start element here has its end element further
// down, so an entry added in between lands in whichever dictionary is open at that point.
void writeITunesLibrary(QIODevice& out, const QList<ITunesFileTrack>& tracks,
                        const QList<ITunesFilePlaylist>& playlists)
{
    PListWriter w(out);
    QXmlStreamWriter& xml = w.xml();
    xml.writeStartDocument();
    xml.writeDTD(QStringLiteral("<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
                                "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"));
    xml.writeStartElement(QStringLiteral("plist"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    xml.writeStartElement(QStringLiteral("dict"));
    w.integer(QStringLiteral("Major Version"), 1);
    w.integer(QStringLiteral("Minor Version"), 1);
    w.date(QStringLiteral("Date"), QStringLiteral("2014-05-06T20:41:09Z"));
    w.string(QStringLiteral("Application Version"), QStringLiteral("11.1.5"));
    w.integer(QStringLiteral("Features"), 5);
    w.flag(QStringLiteral("Show Content Ratings"), true);
    w.string(QStringLiteral("Library Persistent ID"), QStringLiteral("8B1E0AD5C1A2F3D4"));
    w.key(QStringLiteral("Tracks"));
    // A dictionary with one entry per track, unlike the playlists below, which form an array and
    // so carry no keys of their own.
    xml.writeStartElement(QStringLiteral("dict"));
    for (const ITunesFileTrack& track : tracks)
        writeTrack(w, track);
    xml.writeEndElement();
    w.key(QStringLiteral("Playlists"));
    xml.writeStartElement(QStringLiteral("array"));
    for (const ITunesFilePlaylist& playlist : playlists)
        writePlaylist(w, playlist);
    xml.writeEndElement();
    w.string(QStringLiteral("Music Folder"), QStringLiteral("file://localhost/C:/Users/dj/Music/iTunes/iTunes%20Media/"));
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
}

QByteArray iTunesLibraryXml(const QList<ITunesFileTrack>& tracks, const QList<ITunesFilePlaylist>& playlists)
{
    QByteArray bytes;
    // Writes straight into bytes, which is declared first and therefore outlives the buffer.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    writeITunesLibrary(buffer, tracks, playlists);
    return bytes;
}

bool writeITunesLibraryFile(const QString& path, const QList<ITunesFileTrack>& tracks,
                            const QList<ITunesFilePlaylist>& playlists)
{
    // Creates missing parent folders, since opening a file does not; folders that already exist
    // count as success.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    writeITunesLibrary(file, tracks, playlists);
    return file.error() == QFileDevice::NoError;
}

QList<ITunesFileTrack> generatedITunesTracks(int trackCount)
{
    QList<ITunesFileTrack> tracks;
    tracks.reserve(trackCount);
    for (int i = 0; i < trackCount; ++i) {
        ITunesFileTrack track;
        // generatedITunesPlaylists counts its IDs from the same 1000, so a change here has to be
        // made there as well.
        track.id = 1000 + i;
        track.name = QStringLiteral("Title %1").arg(i);
        track.artist = QStringLiteral("Artist %1").arg(i % 500);
        // Because 500 divides 4000, tracks that share an album also share the artist: tracks 7 and
        // 4007 are both on Album 7 by Artist 7.
        track.album = QStringLiteral("Album %1").arg(i % 4000);
        track.genre = i % 2 == 0 ? QStringLiteral("House") : QStringLiteral("Techno");
        // Each arg() fills the lowest numbered marker left, so the four calls use up %1 to %4 and
        // the %20 escapes, which count as marker 20, survive. A fifth arg() would overwrite them.
        // For i = 13 the path ends in "Artist%2013/Album%2013/02%20Title%2013.mp3".
        track.location = QStringLiteral("file://localhost/C:/Users/dj/Music/iTunes/iTunes%20Media/Music/Artist%20%1/"
                                        "Album%20%2/%3%20Title%20%4.mp3")
                             .arg(i % 500)
                             .arg(i % 4000)
                             .arg(i % 12 + 1, 2, 10, QLatin1Char('0'))
                             .arg(i);
        track.year = 1990 + i % 30;
        track.trackNumber = i % 12 + 1;
        // Spreads the lengths over 180000 to 419999 milliseconds, and as 7919 shares no factor
        // with 240000 they repeat only after 240000 tracks. For i = 40 the product 316760 leaves
        // 76760, which gives 256760.
        track.totalTime = 180'000 + (i * 7919) % 240'000;
        tracks.append(std::move(track));
    }
    return tracks;
}

QList<ITunesFilePlaylist> generatedITunesPlaylists(int trackCount, int playlistCount)
{
    QList<ITunesFilePlaylist> playlists;
    // Holds all the tracks and comes first in the list. Its ID 1 stays clear of the other
    // playlists, which start at 100.
    ITunesFilePlaylist master{.id = 1, .name = QStringLiteral("Library"), .master = true};
    for (int i = 0; i < trackCount; ++i)
        master.trackIds.append(1000 + i);
    playlists.append(std::move(master));
    for (int p = 0; p < playlistCount; ++p) {
        ITunesFilePlaylist playlist{.id = 100 + p, .name = QStringLiteral("Set %1").arg(p + 1)};
        // Deals the tracks out in turn, so each lands in exactly one set. With 10 tracks and 3
        // playlists, Set 1 gets 1000, 1003, 1006 and 1009, and Set 2 gets 1001, 1004 and 1007.
        // Sets beyond the number of tracks stay empty.
        for (int i = p; i < trackCount; i += playlistCount)
            playlist.trackIds.append(1000 + i);
        playlists.append(std::move(playlist));
    }
    return playlists;
}

} // namespace kestro::test
