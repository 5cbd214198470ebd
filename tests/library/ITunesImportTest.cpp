// The iTunes import: the property-list reader over small hand-written files, the library reader over generated
// iTunes files (tracks, locations, playlists), the model's reading on its worker thread, and the "iTunes" branch of
// the browser tree with the track table.

#include "LibraryFixture.h"
#include "support/DebugCapture.h"
#include "support/ITunesLibraryWriter.h"

#include "library/BrowserTreeItem.h"
#include "library/BrowserTreeItemModel.h"
#include "library/ITunesDataSource.h"
#include "library/ITunesLibraryReader.h"
#include "library/ITunesTracksModel.h"
#include "library/Library.h"
#include "library/LibraryTableBrowser.h"
#include "library/LibraryTrack.h"
#include "library/PListParser.h"
#include "library/TrackTableModel.h"

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimeZone>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace
{

using kestro::test::DebugCapture;
using kestro::test::ITunesFilePlaylist;
using kestro::test::ITunesFileTrack;
using kestro::test::LibraryFixture;
using sw::application::LibraryTableBrowser;

// Each call makes its own parser over an in-memory device, so nothing a case leaves in a parser
// can reach the next one.
QVariant parse(const QByteArray& xml)
{
    QBuffer buffer;
    // The bytes go in before the buffer is opened, because QBuffer refuses setData() while it is
    // open.
    buffer.setData(xml);
    buffer.open(QIODevice::ReadOnly);
    return PListParser().parse(&buffer);
}

QByteArray plist(const QByteArray& value, const QByteArray& version = "1.0")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"" + version + "\">\n" + value + "\n</plist>\n";
}

// What the parser writes for a file it cannot read, in this order. The last three lines are given
// as beginnings, since the message and the position differ from one broken file to the next.
const QStringList kMalformed = {"PListParser Warning: Could not parse PList file!", "Error message: *",
                                "Error line: *", "Error column: *"};

// Lines equal, or start with the expected text when it ends in "*".
void expectLines(const QStringList& actual, const QStringList& expected, const QString& what)
{
    // The sizes must agree before the loop indexes both lists. A failed ASSERT leaves this helper
    // but not the test that called it, so the caller goes on with its next check or case.
    ASSERT_EQ(actual.size(), expected.size()) << what.toStdString() << ": " << actual.join(" | ").toStdString();
    for (int i = 0; i < expected.size(); ++i) {
        // A trailing star is cut off and the rest is taken as a prefix: "Error line: *" accepts
        // "Error line: 4". Text without a star has to match in full.
        if (expected[i].endsWith(u'*'))
            EXPECT_TRUE(actual[i].startsWith(expected[i].chopped(1))) << what.toStdString() << ": " << actual[i].toStdString();
        else
            EXPECT_EQ(actual[i], expected[i]) << what.toStdString();
    }
}

TEST(PListParserTest, ValuesFollowTheirKeysAndTags)
{
    // The expected date is built in UTC because the text ends in "Z". Built as local time it would
    // be another instant on a machine in a different time zone.
    const QDateTime date(QDate(2014, 5, 6), QTime(20, 41, 9), QTimeZone::utc());
    struct Case
    {
        const char* name;
        QByteArray value;
        QVariant expected;
        QStringList lines;
    };
    // The Base64 case splits "hello" over two indented lines: "aGVs" gives "hel" and "bG8=" gives
    // "lo", so the white space between them must not count. In the unknown tag's case the key
    // stays in the map with an invalid value, and the key after it is still read.
    const Case cases[] = {
        {"values before the first key are dropped",
         "<dict><string>lost</string><integer>7</integer><key>a</key><integer>1</integer></dict>", QVariantMap{{"a", 1}},
         {}},
        {"a second value after one key replaces the first",
         "<dict><key>a</key><integer>1</integer><string>two</string><key>b</key><true/></dict>",
         QVariantMap{{"a", "two"}, {"b", true}}, {}},
        {"an empty key drops the values after it", "<dict><key></key><integer>1</integer></dict>", QVariantMap{}, {}},
        {"integer", "<integer>-42</integer>", -42, {}},
        {"an integer that does not read is 0", "<integer>12x</integer>", 0, {}},
        {"data is Base64 across lines", "<data>\n\taGVs\n\tbG8=\n</data>", QByteArray("hello"), {}},
        {"date", "<date>2014-05-06T20:41:09Z</date>", date, {}},
        {"string with XML's own entities", "<string>R&amp;B &lt;1&gt; &#x41;</string>", QString("R&B <1> A"), {}},
        {"array keeps order and nests", "<array><false/><array><string>x</string></array></array>",
         QVariantList{false, QVariantList{"x"}}, {}},
        {"an unknown tag is an invalid value with a warning",
         "<dict><key>a</key><color>red</color><key>b</key><integer>2</integer></dict>",
         QVariantMap{{"a", QVariant()}, {"b", 2}}, {"PListParser Warning: Invalid tag found: color red"}},
        {"only the first value of the document counts", "<integer>1</integer><integer>2</integer>", 1, {}},
    };
    for (const Case& c : cases) {
        // The capture starts before the parse and is made anew for each case, because expectLines
        // compares the complete list and a line left from an earlier case would fail this one.
        DebugCapture capture;
        const QVariant value = parse(plist(c.value));
        EXPECT_EQ(value, c.expected) << c.name;
        expectLines(DebugCapture::lines(), c.lines, c.name);
    }

    // A real keeps single precision: the value is a float, not a double.
    const QVariant real = parse(plist("<real>1.5</real>"));
    // 1.5 is exact in both float and double, so the number alone could not tell them apart, and
    // toFloat() would convert a double without complaint. The type id is what shows the precision.
    EXPECT_EQ(real.typeId(), QMetaType::Float);
    EXPECT_EQ(real.toFloat(), 1.5f);
}

TEST(PListParserTest, BrokenOrHostileFilesGiveTheFourLinesAndAnEmptyMap)
{
    // The plist element is a level too: 255 arrays make 256 levels, which are still read, and 256
    // arrays make 257, which are refused.
    const QByteArray deep255 = QByteArray("<array>").repeated(255) + QByteArray("</array>").repeated(255);
    const QByteArray deep256 = QByteArray("<array>").repeated(256) + QByteArray("</array>").repeated(256);
    // Entities that expand into one another: a is 10 characters, b is ten times a and c ten times
    // b, so the string would come to 1000 characters. That is small on purpose; the file is to be
    // refused for declaring entities, not for the size they reach.
    const QByteArray laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [\n<!ENTITY a \"aaaaaaaaaa\">\n"
                              "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n]>"
                              "<plist version=\"1.0\"><string>&c;</string></plist>";
    // The entity names a local file. The expected result is the empty map, so nothing of that
    // file's text may turn up in the value.
    const QByteArray external = "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [\n<!ENTITY x SYSTEM \"file:///etc/hostname\">\n]>"
                                "<plist version=\"1.0\"><string>&x;</string></plist>";
    struct Case
    {
        const char* name;
        QByteArray xml;
    };
    // The short file is cut at byte 60: 39 bytes for the declaration with its line break and 21
    // for the plist start tag, so it ends before the dict. The skipped value stands before the
    // first key and would be dropped anyway, yet its nesting counts. In the junk case a complete
    // value has been read already and is still given up for the empty map.
    const Case cases[] = {
        {"an unclosed element", plist("<dict><key>a</key><string>x</dict>")},
        {"a file cut short", plist("<dict><key>Tracks</key><dict>").left(60)},
        {"no document at all", ""},
        {"text that is no XML", "Hello, world"},
        {"nesting deeper than 256", plist(deep256)},
        {"nesting deeper than 256 in a skipped value", plist("<dict>" + deep256 + "<key>a</key><true/></dict>")},
        {"declared entities", laughs},
        {"an external entity", external},
        {"an undeclared entity", plist("<string>&nbsp;</string>")},
        {"junk after the document", plist("<true/>") + "<plist/>"},
    };
    for (const Case& c : cases) {
        DebugCapture capture;
        const QVariant value = parse(c.xml);
        // The type is checked besides the emptiness, because toMap() also gives an empty map for
        // an invalid value or one of another type.
        EXPECT_EQ(value.typeId(), QMetaType::QVariantMap) << c.name;
        EXPECT_TRUE(value.toMap().isEmpty()) << c.name;
        expectLines(DebugCapture::lines(), kMalformed, c.name);
    }

    // 256 levels in all (the document element and 255 arrays) still read.
    {
        DebugCapture capture;
        QVariant value = parse(plist(deep255));
        int depth = 0;
        // Each round steps into the first element. The innermost array is empty, so value(0) gives
        // an invalid QVariant there and the loop ends after counting that array as well, which
        // makes 255.
        for (; value.typeId() == QMetaType::QVariantList; ++depth)
            value = value.toList().value(0);
        EXPECT_EQ(depth, 255);
        EXPECT_TRUE(DebugCapture::lines().isEmpty());
    }
    // An unknown version is read with a warning.
    {
        DebugCapture capture;
        EXPECT_EQ(parse(plist("<integer>3</integer>", "2.0")), 3);
        expectLines(DebugCapture::lines(),
                    {"PListParser Warning: plist is using an unknown format version, parsing might fail unexpectedly"},
                    "version");
    }
}

// A "Tracks" entry with the usual fields.
ITunesFileTrack fileTrack(int id, const QString& location, const QString& name = {})
{
    ITunesFileTrack track;
    track.id = id;
    track.name = name.isEmpty() ? QStringLiteral("Track %1").arg(id) : name;
    track.location = location;
    return track;
}

// Reads on the calling thread, with no model or worker involved. A null stop means the reading
// cannot be interrupted. The buffer is gone when this returns, so the contents have to stand on
// their own.
ITunesLibraryContents readXml(const QByteArray& xml, const std::atomic_bool* stop = nullptr)
{
    QBuffer buffer;
    buffer.setData(xml);
    buffer.open(QIODevice::ReadOnly);
    return ITunesLibraryReader::read(&buffer, stop);
}

// The pointer goes into the list of the contents passed in, so it is good only while they live and
// stay unchanged; keep them in a named variable. A track that was dropped gives nullptr, which is
// why callers assert before they dereference. Of several tracks with one id the first is returned.
const ITunesTrack* trackWithId(const ITunesLibraryContents& contents, int id)
{
    for (const ITunesTrack& track : contents.tracks) {
        if (track.id == id)
            return &track;
    }
    return nullptr;
}

TEST(ITunesLibraryReaderTest, FileTracksBecomeRecordsWithTheirFields)
{
    ITunesFileTrack full = fileTrack(7, "file://localhost/C:/Music/a.mp3", "Full");
    full.artist = "Artist";
    full.album = "Album";
    full.genre = "House";
    full.year = 2011;
    full.trackNumber = 4;
    // 1499 and 1500 ms lie on either side of the step where milliseconds round to whole seconds:
    // the first becomes 1 and the second 2. Cutting off the fraction would give 1 for both.
    full.totalTime = 1499;
    ITunesFileTrack half = fileTrack(8, "file://localhost/C:/Music/b.mp3");
    half.totalTime = 1500;
    ITunesFileTrack bare; // only "Track ID" and "Location"
    bare.id = 9;
    bare.location = "file:///Music/c.wav";
    ITunesFileTrack url = fileTrack(10, "http://radio.example/stream.mp3");
    url.trackType = "URL";
    ITunesFileTrack remote = fileTrack(11, "file:///Music/remote.mp3");
    remote.trackType = "Remote";
    // Without a type the track is dropped just as "URL" and "Remote" are. The bare track above
    // keeps the struct's default type, and that is why it is among the three kept: 7, 8 and 9.
    ITunesFileTrack untyped = fileTrack(12, "file:///Music/untyped.mp3");
    untyped.trackType.clear();
    const ITunesLibraryContents contents =
        readXml(kestro::test::iTunesLibraryXml({full, half, bare, url, remote, untyped}, {}));

    ASSERT_EQ(contents.tracks.size(), 3) << "only tracks of type \"File\" are kept";
    ASSERT_NE(trackWithId(contents, 7), nullptr);
    // The record carries every field read.
    const std::unique_ptr<LibraryTrack> a(ITunesLibraryReader::makeRecord(*trackWithId(contents, 7)));
    EXPECT_EQ(a->id(), 7);
    EXPECT_EQ(a->title(), "Full");
    EXPECT_EQ(a->artist(), "Artist");
    EXPECT_EQ(a->album(), "Album");
    EXPECT_EQ(a->genre(), "House");
    EXPECT_EQ(a->year(), 2011);
    EXPECT_EQ(a->trackNumber(), 4);
    EXPECT_EQ(a->length(), 1) << "1499 ms";
    EXPECT_EQ(a->path(), "C:/Music/a.mp3");
    EXPECT_EQ(a->parent(), nullptr);
    ASSERT_NE(trackWithId(contents, 8), nullptr);
    EXPECT_EQ(trackWithId(contents, 8)->length, 2) << "1500 ms";
    const ITunesTrack* c = trackWithId(contents, 9);
    ASSERT_NE(c, nullptr);
    // Fields the file leaves out come back as empty strings and zeros, so a missing year cannot be
    // told from a year of 0.
    EXPECT_EQ(c->title, "");
    EXPECT_EQ(c->artist, "");
    EXPECT_EQ(c->year, 0);
    EXPECT_EQ(c->trackNumber, 0);
    EXPECT_EQ(c->length, 0);
    EXPECT_EQ(c->path, "/Music/c.wav");
}

TEST(ITunesLibraryReaderTest, LocationsDecodeToLocalPathsOfAudioFiles)
{
    struct Case
    {
        QString location;
        QString path; // empty: the track is dropped
    };
    // The slash before a drive letter goes when a colon and another slash follow the letter:
    // "/C:/Music/x.mp3" becomes "C:/Music/x.mp3", while "/C:ab/x.mp3" stays as it is. The host
    // "localhost" and an empty host mean the same; another host becomes a share path, so "nas"
    // gives "//nas/share/x.mp3".
    const Case cases[] = {
        {"file://localhost/C:/Music/x.mp3", "C:/Music/x.mp3"},
        {"file:///C:/Music/x.mp3", "C:/Music/x.mp3"},
        {"file://localhost/d:/x.m4a", "d:/x.m4a"},
        {"file://localhost/Users/dj/Music/x.mp3", "/Users/dj/Music/x.mp3"},
        {"file:///Users/dj/Music/x.flac", "/Users/dj/Music/x.flac"},
        {"file:///home/dj/Music/x.ogg", "/home/dj/Music/x.ogg"},
        {"file://localhost/home/dj/x.aiff", "/home/dj/x.aiff"},
        {"file://localhost/C:/%C3%85sa%20%C3%96berg/Night%20(Remix).mp3", "C:/Åsa Öberg/Night (Remix).mp3"},
        {"file:///Users/dj/Music/東京の夜.flac", "/Users/dj/Music/東京の夜.flac"},
        {"file:///Users/dj/Music/%E6%9D%B1%E4%BA%AC%E3%81%AE%E5%A4%9C.flac", "/Users/dj/Music/東京の夜.flac"},
        {"file:///Users/dj/100%25.mp3", "/Users/dj/100%.mp3"},
        {"file://localhost/C:/Music/LOUD.MP3", "C:/Music/LOUD.MP3"},
        {"file://nas/share/x.mp3", "//nas/share/x.mp3"},
        {"file:///C:ab/x.mp3", "/C:ab/x.mp3"},
        {"file://localhost/C:/Music/cover.jpg", ""},
        {"file://localhost/C:/Music/video.m4v", ""},
        {"file://localhost/C:/Music/noextension", ""},
        {"", ""},
    };
    // Case i gets the track id i + 1 and is looked up by that id. The position in the result would
    // not do: dropped tracks leave gaps, and rows follow the keys as text, where "10" comes before
    // "2".
    QList<ITunesFileTrack> tracks;
    for (int i = 0; i < int(std::size(cases)); ++i)
        tracks.append(fileTrack(i + 1, cases[i].location));
    const ITunesLibraryContents contents = readXml(kestro::test::iTunesLibraryXml(tracks, {}));
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const ITunesTrack* track = trackWithId(contents, i + 1);
        // The extension decides whether a location is kept. Its case does not matter, so LOUD.MP3
        // stays, while a picture, an m4v video, a name without an extension and an empty location
        // are dropped.
        if (cases[i].path.isEmpty()) {
            EXPECT_EQ(track, nullptr) << cases[i].location.toStdString();
        } else {
            ASSERT_NE(track, nullptr) << cases[i].location.toStdString();
            // Percent escapes stand for UTF-8 bytes, so "%C3%85" is the single letter "Å", and the
            // escaped and the plain spelling of the Japanese name give the same path. "100%25.mp3"
            // is decoded once, to "100%.mp3".
            EXPECT_EQ(track->path, cases[i].path) << cases[i].location.toStdString();
        }
    }
}

TEST(ITunesLibraryReaderTest, RowsFollowTheKeysAsTextAndTheFirstOfATrackIdIsKept)
{
    // As text the kept keys sort "100", "20", "3", "5", which gives the titles hundred, twenty,
    // three, five. The second entry under the key "20" is dropped although its own id is 21, and
    // so are the two entries that repeat id 3 under the keys "7" and "8".
    ITunesFileTrack first = fileTrack(3, "file:///m/3.mp3", "three");
    ITunesFileTrack second = fileTrack(20, "file:///m/20.mp3", "twenty");
    ITunesFileTrack third = fileTrack(100, "file:///m/100.mp3", "hundred");
    ITunesFileTrack sameKey = fileTrack(21, "file:///m/21.mp3", "same key as twenty");
    sameKey.key = "20";
    ITunesFileTrack sameId = fileTrack(3, "file:///m/3b.mp3", "same id as three");
    sameId.key = "7";
    ITunesFileTrack sameIdAgain = fileTrack(3, "file:///m/3c.mp3", "same id as three again");
    sameIdAgain.key = "8";
    ITunesFileTrack kept = fileTrack(5, "file:///m/5.mp3", "five");
    // An entry that is not a file, under a key already in use, neither pushes out "five" nor
    // counts as a repeated id: no problem is expected for it.
    ITunesFileTrack notAFile = fileTrack(6, "file:///m/6.mp3");
    notAFile.key = "5";
    notAFile.trackType = "URL";
    const ITunesLibraryContents contents = readXml(
        kestro::test::iTunesLibraryXml({first, second, third, sameKey, sameId, sameIdAgain, kept, notAFile}, {}));
    QStringList titles;
    for (const ITunesTrack& track : contents.tracks)
        titles << track.title;
    EXPECT_EQ(titles, QStringList({"hundred", "twenty", "three", "five"}));
    // Repeated ids are told as problems but do not make the file a damaged one; the two are
    // reported separately.
    EXPECT_FALSE(contents.damaged);
    EXPECT_EQ(contents.problems,
              QStringList({"Track ID 20 is given to more than one track; the first is kept.",
                           "Track ID 3 is given to more than one track; the first is kept."}))
        << "each id once";
}

TEST(ITunesLibraryReaderTest, OrdinaryPlaylistsAreKeptInFileOrder)
{
    // The master list, the smart list and the one of distinguished kind 19 are left out. Kind 4
    // alone is no reason to drop a list: "Music" stays, while "Library" with the same kind goes
    // because it is the master. The file has no tracks at all, and the lists still keep their ids.
    const QList<ITunesFilePlaylist> playlists = {
        {.id = 1, .name = "Library", .trackIds = {1, 2}, .master = true, .distinguishedKind = 4},
        {.id = 2, .name = "Music", .trackIds = {1}, .distinguishedKind = 4},
        {.id = 3, .name = "Purchased", .trackIds = {2}, .distinguishedKind = 19},
        {.id = 4, .name = "Recently Added", .trackIds = {1}, .smart = true},
        {.id = 5, .name = "Warm-up", .trackIds = {2, 1, 2, 999}},
        {.id = 5, .name = "Warm-up again", .trackIds = {1}},
        {.id = 6, .name = "Empty"},
    };
    const ITunesLibraryContents contents = readXml(kestro::test::iTunesLibraryXml({}, playlists));
    QStringList names;
    for (const ITunesPlaylist& playlist : contents.playlists)
        names << QStringLiteral("%1 %2 (%3)").arg(playlist.id).arg(playlist.name).arg(playlist.trackIds.size());
    EXPECT_EQ(names, QStringList({"2 Music (1)", "5 Warm-up (4)", "5 Warm-up again (1)", "6 Empty (0)"}));
    EXPECT_EQ(contents.playlists.value(1).trackIds, QList<int>({2, 1, 2, 999})) << "order and duplicates kept";

    // Two lists share id 5. The contents keep both, but a lookup by id can answer with one of
    // them, and the later one wins. An id no list has gives an empty answer.
    ITunesTracksModel model;
    model.setContents({}, contents.playlists);
    EXPECT_EQ(model.playlistTrackIds(5), QList<int>({1})) << "the last playlist with the id";
    EXPECT_TRUE(model.playlistTrackIds(77).isEmpty());
}

// Playlist entries that point at no track kept (a track the file does not hold, or not as an audio file) are not
// shown, and the user is told how many were left out of which playlists.
TEST(ITunesLibraryReaderTest, PlaylistEntriesWithoutTheirTracksAreToldNotDroppedSilently)
{
    // The stream is in the file, but not as an audio file. Entries that point at it are counted as
    // left out just like entries with an id the file does not hold.
    ITunesFileTrack stream = fileTrack(3, "http://radio.example/stream.mp3");
    stream.trackType = "URL";
    const QList<ITunesFileTrack> tracks = {fileTrack(1, "file:///m/1.mp3"), fileTrack(2, "file:///m/2.mp3"), stream};
    // Three entries that have their track and the ids 100 to 296 that have none: 197 of 200 are
    // left out.
    QList<int> mostlyGone = {1, 2, 1};
    for (int id = 100; id < 297; ++id)
        mostlyGone << id;
    struct Case
    {
        const char* name;
        QList<ITunesFilePlaylist> playlists;
        QString told; // empty: nothing
    };
    const Case cases[] = {
        {"every entry has its track", {{.id = 5, .name = "Full", .trackIds = {1, 2, 2}}}, {}},
        {"197 of 200 gone",
         {{.id = 5, .name = "Mix", .trackIds = mostlyGone}},
         QStringLiteral("197 playlist entries point at tracks the iTunes library file does not hold as audio files; "
                        "they were left out of the playlist \u201cMix\u201d (197 of 200).")},
        {"a stream and an unknown id in two lists",
         {{.id = 5, .name = "Radio", .trackIds = {3, 1}},
          {.id = 6, .name = "Full", .trackIds = {1}},
          {.id = 7, .name = "Old", .trackIds = {42}}},
         QStringLiteral("2 playlist entries point at tracks the iTunes library file does not hold as audio files; "
                        "they were left out of 2 playlists: \u201cRadio\u201d (1 of 2), \u201cOld\u201d (1 of 1).")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ITunesLibraryContents contents = readXml(kestro::test::iTunesLibraryXml(tracks, c.playlists));
        // The told text gives the sum over all playlists first and then the share of each list
        // that lost entries. In the last case "Radio" loses the stream and "Old" loses id 42,
        // which makes 2, and "Full" is not named because it lost nothing.
        EXPECT_EQ(contents.problems, c.told.isEmpty() ? QStringList() : QStringList{c.told});
        EXPECT_FALSE(contents.damaged);
        // A list stays even when none of its entries has a track, as "Old" does.
        EXPECT_EQ(contents.playlists.size(), c.playlists.size()) << "every playlist is kept";
    }
}

// The line and column (from 1) of a byte offset of a file whose lines are ASCII.
qint64 lineAt(const QByteArray& bytes, qsizetype offset)
{
    return bytes.left(offset).count('\n') + 1;
}
qint64 columnAt(const QByteArray& bytes, qsizetype offset)
{
    // The search for the line's start begins at the byte before the offset. On the first line it
    // finds nothing and gives -1, which makes the start 0. For "ab\ncd" and offset 4 the line
    // starts at 3, so the column is 2. The offset must be above 0, because lastIndexOf takes -1 as
    // the end of the array.
    return offset - (bytes.lastIndexOf('\n', offset - 1) + 1) + 1;
}

// Damaged files, as the fuzz target's seeds have them: the generator's file of four tracks and two playlists with a
// fault inside the third track (id 1002).
struct DamagedFile
{
    const char* name;
    QByteArray bytes;
    qsizetype faultOffset; // where the fault is in the bytes
};

QList<DamagedFile> damagedFiles()
{
    // The generator numbers its tracks from id 1000 and titles them by their index, so "Title 2"
    // belongs to id 1002, the third track.
    const QByteArray whole = kestro::test::iTunesLibraryXml(kestro::test::generatedITunesTracks(4),
                                                            kestro::test::generatedITunesPlaylists(4, 2));
    const QByteArray marker = "Title 2<";
    const qsizetype at = whole.indexOf(marker);
    // Works on a copy, so the sound file stays as it is for the next fault. The marker's "<" is
    // replaced too, so the new text has to bring it back, or the end tag would be broken as well.
    auto replaced = [&](const QByteArray& with) {
        QByteArray bytes = whole;
        bytes.replace(at, marker.size(), with);
        return bytes;
    };
    // The cut file ends where the title's text would begin, so its fault offset is the file's
    // length. In the others the offset is that of the first wrong byte: the "&" after the 5
    // characters of "Title", and the first bad byte after the 6 of "Title " with its space.
    return {
        {"damaged-cut.xml", whole.left(at), at},
        {"damaged-entity.xml", replaced("Title&nbsp;2<"), at + 5},
        {"damaged-byte.xml", replaced("Title \xff\xfe 2<"), at + 6},
    };
}

// The ids stay in the order of the rows, so comparing this list checks which tracks were kept and
// their order at once.
QList<int> idsOf(const ITunesLibraryContents& contents)
{
    QList<int> ids;
    for (const ITunesTrack& track : contents.tracks)
        ids.append(track.id);
    return ids;
}

// A damaged file keeps what can be read of it and names each damaged place with its line and column: bytes that are
// not text are read as U+FFFD, a damaged track is stepped over, a cut keeps what came before it; a stopped read
// gives nothing.
TEST(ITunesLibraryReaderTest, ADamagedFileKeepsWhatCanBeReadOfIt)
{
    const QByteArray whole = kestro::test::iTunesLibraryXml(kestro::test::generatedITunesTracks(20),
                                                            kestro::test::generatedITunesPlaylists(20, 2));
    // The undamaged file comes first. It shows that the generator's output gives no problems, so
    // what the cases below report comes from the fault put in.
    const ITunesLibraryContents sound = readXml(whole);
    EXPECT_EQ(sound.tracks.size(), 20);
    EXPECT_EQ(sound.playlists.size(), 2);
    EXPECT_FALSE(sound.damaged);
    EXPECT_TRUE(sound.problems.isEmpty());

    struct Case
    {
        DamagedFile file;
        QStringList lines; // the parser's debug lines
        QList<int> ids;    // the tracks kept
        int playlists;
        QString problem;  // the first problem starts so
        bool exactColumn; // the fault's column is the byte's own
    };
    const QList<DamagedFile> files = damagedFiles();
    const Case cases[] = {
        {files[0], kMalformed, {1000, 1001}, 0, "The iTunes library file is damaged at line %1, column %2 (", false},
        {files[1],
         kMalformed,
         {1000, 1001, 1003},
         2,
         "The iTunes library file is damaged at line %1, column %2 (",
         false},
        {files[2],
         {},
         {1000, 1001, 1002, 1003},
         2,
         "The iTunes library file holds 2 bytes that are not text (not UTF-8, or control characters), the first at "
         "line %1, column %2; they are shown as",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.name);
        DebugCapture capture;
        const ITunesLibraryContents read = readXml(c.file.bytes);
        expectLines(DebugCapture::lines(), c.lines, QLatin1String(c.file.name));
        EXPECT_TRUE(read.damaged);
        EXPECT_EQ(idsOf(read), c.ids) << "in order";
        EXPECT_EQ(read.playlists.size(), c.playlists);
        EXPECT_EQ(read.faultLine, lineAt(c.file.bytes, c.file.faultOffset));
        // For broken XML the place named is where the parser gave up, which need not be the byte
        // where the damage begins, so only the line is compared. For bad bytes the column has to
        // be that of the first one.
        if (c.exactColumn) {
            EXPECT_EQ(read.faultColumn, columnAt(c.file.bytes, c.file.faultOffset));
        }
        ASSERT_FALSE(read.problems.isEmpty());
        // The text is filled in with the line and column the reading itself returned. This checks
        // that the message agrees with the fields, and the checks above compare the fields with
        // the bytes.
        EXPECT_TRUE(read.problems.first().startsWith(c.problem.arg(read.faultLine).arg(read.faultColumn)))
            << read.problems.first().toStdString();
    }
    // What each reading says it lost.
    {
        DebugCapture capture;
        EXPECT_TRUE(
            readXml(files[0].bytes).problems.first().endsWith("The tracks after it and the playlists were not read."));
        EXPECT_TRUE(readXml(files[1].bytes).problems.first().endsWith("The track there was skipped."));
        const ITunesLibraryContents badBytes = readXml(files[2].bytes);
        const ITunesTrack* withBadBytes = trackWithId(badBytes, 1002);
        ASSERT_NE(withBadBytes, nullptr);
        // Two bad bytes become two replacement characters, and the text around them stays.
        EXPECT_EQ(withBadBytes->title, QStringLiteral("Title \ufffd\ufffd 2"));
    }
    // Damaged after the tracks: every track and the playlists before the fault.
    {
        DebugCapture capture;
        QByteArray late = whole;
        // A fault among the playlists is not stepped over as a damaged track is: "Set 1" before it
        // is kept, and the reading ends at "Set 2". The tracks come earlier in the file and are
        // all there.
        late.replace("Set 2", "Set &nbsp;2");
        const ITunesLibraryContents read = readXml(late);
        EXPECT_EQ(read.tracks.size(), 20);
        ASSERT_EQ(read.playlists.size(), 1);
        EXPECT_EQ(read.playlists[0].name, "Set 1");
        EXPECT_TRUE(read.damaged);
        EXPECT_TRUE(read.problems.first().endsWith("The playlists after it were not read."));
    }

    // The flag is set before the reading starts. A stopped reading reports no problem, so it does
    // not pass for a damaged file.
    const std::atomic_bool stop{true};
    const ITunesLibraryContents stopped = readXml(whole, &stop);
    EXPECT_TRUE(stopped.tracks.isEmpty());
    EXPECT_TRUE(stopped.playlists.isEmpty());
    EXPECT_TRUE(stopped.problems.isEmpty());
    // A root that is no dict has no tracks; "Tracks" that is no dict neither, and a later "Tracks" replaces one.
    EXPECT_TRUE(readXml(plist("<array><dict/></array>")).tracks.isEmpty());
    EXPECT_TRUE(readXml(plist("<dict><key>Tracks</key><array><dict/></array></dict>")).tracks.isEmpty());
    // Puts an empty "Tracks" dict behind the full one, and the 20 tracks read before it are gone.
    // replace() changes its object in place, hence the copy of the file.
    const QByteArray twice = QByteArray(whole).replace("<key>Playlists</key>", "<key>Tracks</key><dict/><key>Playlists</key>");
    EXPECT_TRUE(readXml(twice).tracks.isEmpty());
}

// In a large file a bad byte is named at its own line and column, wherever it falls in the blocks the file is read
// in, and the playlists after it are kept; so are they after a damaged track near the end of the tracks.
TEST(ITunesLibraryReaderTest, DamageNearTheEndOfALargeFilesTracksKeepsThePlaylists)
{
    constexpr int kTracks = 400;
    constexpr int kPlaylists = 30;
    const QByteArray whole = kestro::test::iTunesLibraryXml(
        kestro::test::generatedITunesTracks(kTracks), kestro::test::generatedITunesPlaylists(kTracks, kPlaylists));
    // The damage in the cases below must lie well behind the first blocks the reader takes in, so
    // a generator that wrote smaller files would make this test say little.
    ASSERT_GT(whole.size(), 200 * 1024) << "many blocks of the reader";
    QList<int> allIds;
    for (int i = 0; i < kTracks; ++i)
        allIds.append(1000 + i);
    const auto withoutId = [&](std::initializer_list<int> gone) {
        QList<int> ids = allIds;
        for (int id : gone)
            ids.removeAll(id);
        return ids;
    };
    // The name of track n, with a byte or text put in the middle of it.
    const auto damaged = [&](int n, const QByteArray& inserted, qsizetype* offset) {
        // The "<" of the end tag makes the marker match a whole title: "Title 39" alone would also
        // match "Title 390".
        const QByteArray marker = "Title " + QByteArray::number(n) + "<";
        QByteArray bytes = whole;
        const qsizetype at = bytes.indexOf(marker);
        EXPECT_GE(at, 0);
        // The text goes in after the 6 characters of "Title ", before the number. The offset
        // handed back is that of the first inserted byte, which lineAt and columnAt turn into the
        // expected place.
        bytes.insert(at + 6, inserted);
        *offset = at + 6;
        return bytes;
    };
    struct Case
    {
        const char* name;
        int track; // the damaged track (index from 0)
        QByteArray inserted;
        QList<int> ids;   // the tracks kept
        const char* lost; // the end of the first problem
        bool exactColumn;
    };
    // Track index n has the id 1000 + n, so damage in track 392 loses id 1392. Bytes that are not
    // text cost no track, whereas broken markup costs the one it is in. The wording follows the
    // number of bad bytes: "it is" for one, "they are" for the two of the cut character and the
    // three of the surrogate. The control character is valid UTF-8 but not allowed in XML 1.0.
    const Case cases[] = {
        {"a Latin-1 byte", 390, "\xe9", allIds, "it is shown as \"\ufffd\".", true},
        {"a cut multi-byte character", 391, "\xe2\x82", allIds, "they are shown as \"\ufffd\".", true},
        {"an encoded surrogate", 389, "\xed\xa0\x80", allIds, "they are shown as \"\ufffd\".", true},
        {"a control character", 388, "\x01", allIds, "it is shown as \"\ufffd\".", true},
        {"an undeclared entity", 392, "&nbsp;", withoutId({1392}), "The track there was skipped.", false},
        {"a broken end tag", 393, "</strin>", withoutId({1393}), "The track there was skipped.", false},
        {"the last track", kTracks - 1, "&bad;", withoutId({1000 + kTracks - 1}),
         "The track there was skipped; the playlists after the tracks were read.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qsizetype offset = 0;
        const QByteArray bytes = damaged(c.track, c.inserted, &offset);
        ASSERT_GT(offset, 8192 * 2) << "beyond the first blocks";
        DebugCapture capture;
        const ITunesLibraryContents read = readXml(bytes);
        EXPECT_EQ(idsOf(read), c.ids);
        EXPECT_EQ(read.playlists.size(), kPlaylists) << "the playlists come after the tracks";
        EXPECT_TRUE(read.damaged);
        EXPECT_EQ(read.faultLine, lineAt(bytes, offset));
        if (c.exactColumn) {
            EXPECT_EQ(read.faultColumn, columnAt(bytes, offset));
        }
        // The damage is the first problem; others can follow it, such as the one about playlist
        // entries whose track was skipped.
        ASSERT_FALSE(read.problems.isEmpty());
        EXPECT_TRUE(read.problems.first().endsWith(QString::fromUtf8(c.lost))) << read.problems.first().toStdString();
        EXPECT_TRUE(read.problems.first().contains(
            QStringLiteral("line %1, column %2").arg(read.faultLine).arg(read.faultColumn)));
    }

    // Damaged places after the first are named where a reading of them alone names them, also on the first line
    // of a reading that went on (a track entry whose dict starts on its key's line, damaged there), after wide
    // characters; each place is named in the file's order, and the first is the fault.
    {
        // Takes the "line N, column M" out of a message, so that places can be compared without
        // the rest of the text. A message without a place gives an empty string.
        const auto place = [](const QString& problem) {
            static const QRegularExpression at(QStringLiteral("line \\d+, column \\d+"));
            return at.match(problem).captured(0);
        };
        qsizetype first = 0;
        // The edits go from the front of the file to the back: tracks 100, 101, 300 and 350. An
        // edit moves what comes after it, so in this order the offsets noted for earlier damage
        // stay right. Each later place is searched for after the edits before it.
        QByteArray bytes = damaged(100, "&a;", &first);
        QByteArray alone = whole;
        // Track 1101 comes right after the track skipped for "&a;". Both files get the same
        // change: everything from the key to the end of "<dict>", 6 characters long, is replaced
        // so that key, dict and damage share one line. The note sign takes 4 bytes and "Å" takes
        // 2, so a column counted in bytes would differ from one counted in characters.
        for (QByteArray* file : {&bytes, &alone}) {
            const QByteArray entry = "<key>1101</key>";
            const qsizetype key = file->indexOf(entry);
            const qsizetype dict = file->indexOf("<dict>", key);
            file->replace(key, dict + 6 - key, entry + "<dict>\xf0\x9f\x8e\xb5\xc3\x85&b;");
        }
        const qsizetype third = bytes.indexOf("Title 300<") + 6;
        bytes.insert(third, "\xff");
        const qsizetype fourth = bytes.indexOf("Title 350<") + 6;
        bytes.insert(fourth, "\xc3\x85 &d;");
        QByteArray fourthAlone = whole;
        fourthAlone.insert(fourthAlone.indexOf("Title 350<") + 6, "\xc3\x85 &d;");
        DebugCapture capture;
        const ITunesLibraryContents read = readXml(bytes);
        // Track 300 is not among the lost ones: its damage is a bad byte, which is replaced, while
        // the other three have broken markup.
        EXPECT_EQ(idsOf(read), withoutId({1100, 1101, 1350}));
        EXPECT_EQ(read.playlists.size(), kPlaylists);
        EXPECT_EQ(read.faultLine, lineAt(bytes, first));
        // Four damaged places, and one message about the playlist entries that lost their tracks.
        ASSERT_EQ(read.problems.size(), 5);
        // Last: the playlists' entries of the tracks stepped over.
        EXPECT_TRUE(read.problems[4].contains(QStringLiteral("left out of"))) << read.problems[4].toStdString();
        EXPECT_TRUE(read.problems[0].contains(QStringLiteral("line %1,").arg(lineAt(bytes, first))));
        const QString second = place(readXml(alone).problems.value(0));
        // If neither message held a place, two empty strings would compare equal below and the
        // check would pass for nothing.
        EXPECT_FALSE(second.isEmpty());
        EXPECT_EQ(place(read.problems[1]), second) << read.problems[1].toStdString();
        EXPECT_EQ(place(read.problems[2]),
                  QStringLiteral("line %1, column %2").arg(lineAt(bytes, third)).arg(columnAt(bytes, third)));
        // The same line as read alone (the joined entry above takes one line break out of the file).
        const QString fourthPlace = place(readXml(fourthAlone).problems.value(0));
        // The line is counted in the file with all four faults, and only the column comes from the
        // reading with this fault alone: the text from the comma on, ", column M", is put behind
        // the new "line N".
        EXPECT_EQ(
            place(read.problems[3]),
            fourthPlace.mid(fourthPlace.indexOf(u',')).prepend(QStringLiteral("line %1").arg(lineAt(bytes, fourth))));
    }
    // A file in another encoding is read as that encoding: its bytes are text there.
    {
        QByteArray latin1 = whole;
        latin1.replace("encoding=\"UTF-8\"", "encoding=\"ISO-8859-1\"");
        // If the declaration were written differently, replace() would change nothing and the file
        // would still be UTF-8; this stops the test there.
        ASSERT_NE(latin1, whole);
        latin1.insert(latin1.indexOf("Title 390<") + 6, "\xe9");
        DebugCapture capture;
        const ITunesLibraryContents read = readXml(latin1);
        EXPECT_FALSE(read.damaged);
        const ITunesTrack* track = trackWithId(read, 1390);
        ASSERT_NE(track, nullptr);
        // 0xE9 is "é" in ISO-8859-1. The same byte is reported as damage when the file says UTF-8,
        // as in the first case above.
        EXPECT_EQ(track->title, QStringLiteral("Title \u00e9390"));
        EXPECT_EQ(read.playlists.size(), kPlaylists);
    }
}

// Folder playlists: their children name them by persistent id.
QList<ITunesFilePlaylist> folderPlaylists()
{
    // The folder lists the tracks of its two children one after the other: 1000, 3 from Friday and
    // 20, 3 from Saturday. The orphan names a parent, 77, that is not among the lists.
    return {
        {.id = 50, .name = "Gigs", .trackIds = {1000, 3, 20, 3}, .folder = true},
        {.id = 51, .name = "Friday", .trackIds = {1000, 3}, .parentId = 50},
        {.id = 52, .name = "Saturday", .trackIds = {20, 3}, .parentId = 50},
        {.id = 53, .name = "Orphan", .trackIds = {3}, .parentId = 77},
    };
}

// The fuzz target's seeds are files of the generator; KESTRO_WRITE_FUZZ_SEEDS=1 writes them anew.
TEST(ITunesLibraryReaderTest, FuzzSeedsAreTheGeneratorsFiles)
{
    ITunesFileTrack encoded = fileTrack(201, "file://localhost/C:/%C3%85sa%20%C3%96berg/Night%20(Remix).mp3");
    encoded.artist = "Åsa Öberg";
    encoded.totalTime = 1500;
    encoded.year = 2009;
    ITunesFileTrack wide = fileTrack(202, "file:///Users/dj/Music/東京の夜.flac", "東京の夜");
    wide.trackNumber = 3;
    ITunesFileTrack stream = fileTrack(203, "http://radio.example/live");
    stream.trackType = "URL";
    ITunesFileTrack upper = fileTrack(204, "file:///home/dj/LOUD.MP3");
    // The key differs from the track's id, 204, so a reader that took one for the other would show
    // up with this seed.
    upper.key = "10";
    const QList<ITunesFilePlaylist> playlists = {
        {.id = 1, .name = "Library", .trackIds = {201, 202, 203, 204}, .master = true},
        {.id = 2, .name = "Music", .trackIds = {201, 202}, .distinguishedKind = 4},
        {.id = 3, .name = "Purchased", .trackIds = {202}, .distinguishedKind = 19},
        {.id = 4, .name = "Recent", .trackIds = {204}, .smart = true},
        {.id = 5, .name = "Set", .trackIds = {204, 201, 999}},
    };
    const struct
    {
        const char* name;
        QByteArray bytes;
    } seeds[] = {
        {"library.xml", kestro::test::iTunesLibraryXml({encoded, wide, stream, upper}, playlists)},
        {"one-track.xml", kestro::test::iTunesLibraryXml({fileTrack(1, "file://localhost/C:/a.wav")},
                                                         {{.id = 7, .name = "P", .trackIds = {1}}})},
        {"empty.xml", kestro::test::iTunesLibraryXml({}, {})},
        {"folders.xml", kestro::test::iTunesLibraryXml({fileTrack(3, "file:///m/3.mp3"), fileTrack(20, "file:///m/20.mp3"),
                                                        fileTrack(1000, "file:///m/1000.mp3"), fileTrack(3, "file:///m/again.mp3")},
                                                       folderPlaylists())},
        {"damaged-cut.xml", damagedFiles()[0].bytes},
        {"damaged-entity.xml", damagedFiles()[1].bytes},
        {"damaged-byte.xml", damagedFiles()[2].bytes},
    };
    const QString folder = QStringLiteral(KESTRO_FUZZ_CORPUS_DIR "/itunes_plist/");
    for (const auto& seed : seeds) {
        // A longer seed would be cut by the fuzzer and no longer be the file meant here.
        EXPECT_LE(seed.bytes.size(), 8192) << "the fuzzer reads at most 8192 bytes";
        QFile file(folder + QLatin1String(seed.name));
        // An unset variable reads as 0, so a normal run just compares the stored files with what
        // the generator gives now. After a change to the generator the comparison fails until the
        // seeds are written anew.
        if (qEnvironmentVariableIntValue("KESTRO_WRITE_FUZZ_SEEDS") == 1) {
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(seed.bytes);
            // The same QFile is opened again for reading below, which needs it closed first;
            // closing also flushes what was written.
            file.close();
        }
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << seed.name;
        EXPECT_EQ(file.readAll(), seed.bytes) << seed.name;
    }
    const ITunesLibraryContents contents = readXml(seeds[0].bytes);
    // Of the four tracks the stream is dropped, and of the five playlists only "Music" and "Set"
    // are ordinary ones.
    EXPECT_EQ(contents.tracks.size(), 3);
    EXPECT_EQ(contents.playlists.size(), 2);
}

// The library in a temporary home whose music folder holds a generated iTunes library.
class ITunesImportTest : public LibraryFixture
{
  protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        // The search fields are set here instead of being left to a default; the search for
        // "charl" needs the title among them. TearDown removes the key again.
        QSettings().setValue(QStringLiteral("librarySearchFields"), QStringList{"artist", "title"});
    }
    void TearDown() override
    {
        // The browser was given the library, and the tester watches a model that came from it, so
        // both go before the library does.
        browser.reset();
        tester.reset();
        library.reset();
        QSettings().remove(QStringLiteral("librarySearchFields"));
        LibraryFixture::TearDown();
    }
    static QString libraryFile()
    {
        // The library is not told this path; it looks for the file there by itself. A test
        // therefore has to write the file before it calls open().
        return QStandardPaths::writableLocation(QStandardPaths::MusicLocation) +
               QStringLiteral("/iTunes/iTunes Music Library.xml");
    }
    void open()
    {
        library = std::make_unique<Library>(TagReader{}, path("ids.dat"));
        library->init();
        tree = library->browserTreeItemModel();
        // Attached before the event loop runs, so the tester sees the branch being filled when the
        // reading ends. In fatal mode a model that breaks the rules of QAbstractItemModel aborts
        // the test program.
        tester = std::make_unique<QAbstractItemModelTester>(tree, QAbstractItemModelTester::FailureReportingMode::Fatal);
        browser = std::make_unique<LibraryTableBrowser>();
        browser->setLibrary(library.get());
    }
    // The bound only ends a load that never finishes; a large file under the sanitizers on a busy machine takes
    // well over the usual one.
    bool waitForLoad(int milliseconds = 20000)
    {
        ITunesTracksModel* model = library->iTunesTracksModel();
        // qWaitFor keeps the event loop running, and that is what delivers the worker's result; a
        // plain sleep would wait in vain. It returns at once when nothing is loading.
        return QTest::qWaitFor([model] { return !model->isLoading(); }, milliseconds);
    }
    // The iTunes branch is the fourth row at the top of the tree. The index is made anew on each
    // call, so none is kept across a change of the model.
    QModelIndex iTunesRoot() const { return tree->index(3, 0); }
    QStringList playlistTitles() const
    {
        QStringList titles;
        for (int row = 0; row < tree->rowCount(iTunesRoot()); ++row)
            titles << tree->index(row, 0, iTunesRoot()).data().toString();
        return titles;
    }
    QStringList tableTitles()
    {
        // The table refreshes later than the call that asks for it; read at once, it could still
        // show the rows of the previous choice or search.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !browser->model()->isRefreshPending(); }, 5000));
        QStringList titles;
        for (int row = 0; row < browser->model()->rowCount(); ++row)
            titles << browser->model()->index(row, 0).data().toString();
        return titles;
    }

    std::unique_ptr<Library> library;
    // Belongs to the library and is not cleared with it, so it may be used only between open() and
    // library.reset().
    BrowserTreeItemModel* tree = nullptr;
    std::unique_ptr<QAbstractItemModelTester> tester;
    std::unique_ptr<LibraryTableBrowser> browser;
};

TEST_F(ITunesImportTest, TheBranchFillsWhenTheWorkerEndsAndTheTableShowsAPlaylist)
{
    ITunesFileTrack a = fileTrack(1, "file://localhost/C:/Music/a.mp3", "Alpha");
    a.artist = "Nina";
    ITunesFileTrack b = fileTrack(2, "file://localhost/C:/Music/b.mp3", "Bravo");
    b.artist = "Omar";
    ITunesFileTrack c = fileTrack(3, "file://localhost/C:/Music/c.mp3", "Charlie");
    c.artist = "Nina";
    const QList<ITunesFilePlaylist> playlists = {
        {.id = 1, .name = "Library", .trackIds = {1, 2, 3}, .master = true},
        {.id = 40, .name = "Peak time", .trackIds = {3, 1, 404, 3}},
        {.id = 41, .name = "Closing", .trackIds = {2}},
    };
    ASSERT_TRUE(kestro::test::writeITunesLibraryFile(libraryFile(), {a, b, c}, playlists));
    open();
    // Start-up does not wait: the rows and the playlists arrive from the event loop.
    ITunesTracksModel* model = library->iTunesTracksModel();
    // No event loop has run since open(), so the model must still be empty here, even if the
    // worker has already finished.
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_EQ(tree->data(iTunesRoot()).toString(), "iTunes");
    EXPECT_EQ(tree->rowCount(iTunesRoot()), 0);
    // The spy is in place before the loop turns for the first time, so the signal cannot come and
    // go unseen.
    QSignalSpy loaded(model, &ITunesTracksModel::loaded);
    ASSERT_TRUE(loaded.wait(20000));
    EXPECT_EQ(model->rowCount(), 3);
    EXPECT_EQ(playlistTitles(), QStringList({"Peak time", "Closing"}));
    const QModelIndex peak = tree->index(0, 0, iTunesRoot());
    EXPECT_EQ(peak.data(BrowserTreeItemModel::kDataRole), 40);
    EXPECT_EQ(tree->flags(peak), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    EXPECT_TRUE(tree->hasChildren(iTunesRoot()));
    EXPECT_FALSE(tree->hasChildren(peak));

    // The root shows no track, and tells of the entry left out; a playlist its tracks in its own order, repeats
    // included; an id without a track adds nothing.
    QSignalSpy folders(browser.get(), &LibraryTableBrowser::currentFolderChanged);
    browser->populate(tree->itemOf(iTunesRoot()));
    EXPECT_TRUE(tableTitles().isEmpty());
    EXPECT_EQ(browser->model()->sourceModel(), model);
    // By the time the table has refreshed, one choice has sent the signal twice. The size is
    // asserted because at(1) would be out of range otherwise.
    ASSERT_EQ(folders.size(), 2);
    // "Peak time" has the entries 3, 1, 404 and 3, and 404 is no track: 1 of 4. The master list is
    // not shown and is not counted.
    const QString leftOut =
        QStringLiteral("1 playlist entry points at tracks the iTunes library file does not hold as audio files; it was "
                       "left out of the playlist \u201cPeak time\u201d (1 of 4).");
    EXPECT_EQ(folders.at(0).at(0).toString(), leftOut);
    EXPECT_EQ(folders.at(1).at(0).toString(), leftOut);
    folders.clear();
    browser->populate(tree->itemOf(peak));
    EXPECT_EQ(tableTitles(), QStringList({"Charlie", "Alpha", "Charlie"}));
    ASSERT_EQ(folders.size(), 2);
    EXPECT_EQ(folders.at(1).at(0).toString(), "Peak time");
    browser->search(QStringLiteral("charl"));
    EXPECT_EQ(tableTitles(), QStringList({"Charlie", "Charlie"}));
    // "Bravo" does not match "charl", so choosing another playlist must have ended the search.
    browser->populate(tree->itemOf(tree->index(1, 0, iTunesRoot())));
    EXPECT_EQ(tableTitles(), QStringList({"Bravo"}));

    ITunesDataSource* source = tree->iTunesDataSource();
    // Unlike the table, the paths name each track once and do not follow the playlist's order: 3,
    // 1, 404, 3 gives a.mp3 and then c.mp3.
    EXPECT_EQ(source->trackPaths(tree->itemOf(peak)), QStringList({"C:/Music/a.mp3", "C:/Music/c.mp3"}));
    EXPECT_TRUE(source->trackPaths(tree->itemOf(iTunesRoot())).isEmpty());
    EXPECT_TRUE(source->trackPaths(nullptr).isEmpty());

    // A new reading replaces the branch's items.
    model->setContents({}, {ITunesPlaylist{9, "Only", {}}});
    EXPECT_EQ(playlistTitles(), QStringList({"Only"}));
}

TEST_F(ITunesImportTest, WithoutAFileOrWithABrokenOneTheBranchIsTheRootAlone)
{
    // The case without a file has to come first, because the broken file stays in place once it is
    // written.
    for (const bool broken : {false, true}) {
        if (broken) {
            ASSERT_TRUE(writeFile(libraryFile(), plist("<dict><key>Tracks</key><dict><key>1</key>")));
        }
        DebugCapture capture;
        open();
        QSignalSpy loaded(library->iTunesTracksModel(), &ITunesTracksModel::loaded);
        // The signal comes even when there is no file to read, so a caller waiting for the end of
        // the load is not left hanging.
        ASSERT_TRUE(loaded.wait(20000));
        EXPECT_EQ(library->iTunesTracksModel()->rowCount(), 0);
        EXPECT_EQ(tree->rowCount(iTunesRoot()), 0);
        EXPECT_EQ(tree->data(iTunesRoot()).toString().toStdString(),
                  broken ? "iTunes (damaged at line 4, column 9)" : "iTunes");
        // open() assigns a new library, which destroys the old one while the old browser and
        // tester would still point into it; they have to go first.
        browser.reset();
        tester.reset();
        library.reset();
    }
}

// A damaged file shows what was read before the fault, and says where the fault is: on the branch's root and as
// the table's folder text when the root is chosen. Folder playlists hold their playlists.
TEST_F(ITunesImportTest, ADamagedFileShowsWhatWasReadAndWhereItStopped)
{
    QByteArray bytes = kestro::test::iTunesLibraryXml(
        {fileTrack(3, "file:///m/3.mp3", "Three"), fileTrack(20, "file:///m/20.mp3", "Twenty"),
         fileTrack(1000, "file:///m/1000.mp3", "Thousand")},
        folderPlaylists() + QList<ITunesFilePlaylist>{{.id = 60, .name = "Broken &nbsp; list", .trackIds = {3}}});
    // The generator escapes the "&" of the name, so it comes out as "&amp;nbsp;", which is sound
    // XML. Turning it back gives an undeclared entity. The broken list is the last one, so the
    // folder and its children are read before the reading ends.
    bytes.replace("Broken &amp;nbsp; list", "Broken &nbsp; list");
    ASSERT_TRUE(writeFile(libraryFile(), bytes));
    DebugCapture capture;
    open();
    ASSERT_TRUE(waitForLoad());
    ITunesTracksModel* model = library->iTunesTracksModel();
    EXPECT_EQ(model->rowCount(), 3);
    const QString root = tree->data(iTunesRoot()).toString();
    EXPECT_TRUE(root.startsWith(QStringLiteral("iTunes (damaged at line "))) << root.toStdString();
    // The root's label and the model's fault() must name the same place, and so must the folder
    // text checked below.
    EXPECT_EQ(root, QStringLiteral("iTunes (damaged at %1)").arg(model->fault()));

    // The folder holds its two playlists; a playlist whose folder is not in the file stays at the top.
    EXPECT_EQ(playlistTitles(), QStringList({"Gigs", "Orphan"}));
    const QModelIndex gigs = tree->index(0, 0, iTunesRoot());
    EXPECT_TRUE(tree->hasChildren(gigs));
    ASSERT_EQ(tree->rowCount(gigs), 2);
    EXPECT_EQ(tree->index(0, 0, gigs).data().toString(), "Friday");
    EXPECT_EQ(tree->index(1, 0, gigs).data().toString(), "Saturday");
    EXPECT_FALSE(tree->hasChildren(tree->index(0, 0, gigs)));

    QSignalSpy folders(browser.get(), &LibraryTableBrowser::currentFolderChanged);
    browser->populate(tree->itemOf(iTunesRoot()));
    ASSERT_FALSE(folders.isEmpty());
    EXPECT_TRUE(folders.last().at(0).toString().startsWith(
        QStringLiteral("The iTunes library file is damaged at %1 (").arg(model->fault())))
        << folders.last().at(0).toString().toStdString();
    browser->populate(tree->itemOf(gigs));
    // A folder can be chosen like a playlist; its own list of ids decides the rows, including
    // track 3 twice.
    EXPECT_EQ(tableTitles(), QStringList({"Thousand", "Three", "Twenty", "Three"})) << "1000, 3, 20, 3 stays so";
    browser->populate(tree->itemOf(tree->index(1, 0, gigs)));
    EXPECT_EQ(tableTitles(), QStringList({"Twenty", "Three"}));
}

TEST_F(ITunesImportTest, TheGuiThreadKeepsTurningWhileALargeLibraryLoads)
{
    ASSERT_TRUE(kestro::test::writeITunesLibraryFile(libraryFile(), kestro::test::generatedITunesTracks(5000),
                                                     kestro::test::generatedITunesPlaylists(5000, 50)));
    int ticks = 0;
    QTimer timer;
    timer.setInterval(1);
    // The timer fires on this thread whenever its event loop gets a turn. If the file were read
    // here, the loop would be held up for the whole reading.
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start();
    open();
    ASSERT_TRUE(waitForLoad(90000));
    EXPECT_GT(ticks, 0) << "the timer fired while the file was read";
    EXPECT_EQ(library->iTunesTracksModel()->rowCount(), 5000);
    EXPECT_EQ(tree->rowCount(iTunesRoot()), 50);
    // The records are QObjects and must live on the library's thread, although a worker read the
    // file. Left on the worker's thread, their queued events would not be handled on this one.
    for (const LibraryTrack* track : library->iTunesTracksModel()->tracks())
        ASSERT_EQ(track->thread(), library->thread());

    // A library destroyed while it loads stops the worker; a load that replaces another one wins.
    ITunesTracksModel* model = library->iTunesTracksModel();
    QSignalSpy loaded(model, &ITunesTracksModel::loaded);
    model->load(libraryFile());
    EXPECT_TRUE(model->isLoading());
    // The second load starts while the first is still running and names a file that does not
    // exist. An empty model at the end shows that the second one counted and not the 5000 tracks
    // of the first.
    model->load(path("no such file.xml"));
    ASSERT_TRUE(loaded.wait(20000));
    EXPECT_EQ(model->rowCount(), 0);
    // Leaves the replaced load time to send a late signal, which would make the count below 2.
    QTest::qWait(50);
    EXPECT_EQ(loaded.size(), 1) << "the replaced load never ends";
    // Starts one more load and destroys the library in the middle of it. Nothing is checked
    // afterwards; the test passes when the destruction returns without a crash or a hang.
    model->load(libraryFile());
    browser.reset();
    tester.reset();
    library.reset();
}

} // namespace
