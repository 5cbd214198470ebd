/*
 * Checks tag reading at two levels: readTrackTags, which returns optional values for a path, and
 * LibraryTrack::readMetadata, which applies what a file says to an existing record. Most tests
 * write a small audio file or raw bytes into the temporary home, read it back and compare. For the
 * record tests, fillFromDatabase first loads stored values that differ from the fixture texts, so
 * the result shows whether a field came from the file or was kept. Signal spies are attached
 * before the read, because they count only what is emitted afterwards.
 */
#include "library/TrackTags.h"
#include "library/LibraryTrack.h"

#include "TagFixtures.h"
#include "engine/decoder/DecoderTestSupport.h"
#include "support/TempHome.h"

#include <QDateTime>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <taglib/fileref.h>
#include <taglib/tag.h>

namespace kestro::test
{
namespace
{

// fromStdString decodes the bytes as UTF-8, so paths and texts with non-ASCII characters survive
// the conversion.
QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

const char* const kUnicode = "Åsa Öberg – 東京の夜";

// Each field gets a different value, so a reader that swaps two fields, say label and grouping,
// fails the comparison.
FixtureTags fullTags()
{
    FixtureTags tags;
    tags.artist = "Artist";
    tags.title = "Title";
    tags.album = "Album";
    tags.year = 1999;
    tags.comment = "Comment";
    tags.track = 7;
    tags.genre = "Techno";
    tags.remixer = "Remixer";
    tags.composer = "Composer";
    tags.label = "Label";
    tags.grouping = "Grouping";
    return tags;
}

// A record as it comes from the database: fields filled, nothing to save.
void fillFromDatabase(LibraryTrack& track, const QString& path)
{
    track.setId(42);
    track.setPersistentId("{stored}");
    track.setPath(path);
    track.setArtist("old artist");
    track.setTitle("old title");
    track.setAlbum("old album");
    track.setComment("old comment");
    track.setGenre("old genre");
    track.setYear(1970);
    track.setTrackNumber(99);
    track.setLength(1234);
    track.setTempo(128.0);
    track.setKey("8A");
    track.setPlayCount(5);
    track.setRating(3);
    track.setCreationTime(QDateTime::fromSecsSinceEpoch(1000));
    // Has to stay last: it clears whatever the setters above did to the flag, and
    // expectDatabaseFieldsKept later requires the flag to be still false.
    track.setChanged(false);
}

// What readMetadata never touches.
void expectDatabaseFieldsKept(const LibraryTrack& track, const QString& path)
{
    EXPECT_EQ(track.id(), 42);
    EXPECT_EQ(track.persistentId(), "{stored}");
    EXPECT_EQ(track.path(), path);
    EXPECT_EQ(track.tempo(), 128.0);
    EXPECT_EQ(track.key(), "8A");
    EXPECT_EQ(track.playCount(), 5);
    EXPECT_EQ(track.rating(), 3);
    EXPECT_EQ(track.creationTime(), QDateTime::fromSecsSinceEpoch(1000));
    EXPECT_FALSE(track.isChanged()) << "a tag read marks nothing to save";
}

class TrackTagsTest : public TempHomeTest
{
  protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so without ffmpeg each test of this
        // fixture is skipped, including those that write no MP3.
        if (!haveFfmpeg())
            GTEST_SKIP() << "the MP3 fixtures need the ffmpeg command";
    }
};

TEST_F(TrackTagsTest, SevenFieldsLengthAndTheMp3Frames)
{
    struct Case
    {
        TaggedFormat format;
        const char* name;
        // Whether remixer, composer, label and grouping are expected back; for the other formats
        // they must stay empty although the fixture was given them.
        bool id3Frames;
    };
    // MP3 appears twice so that an upper-case extension is covered as well.
    const Case cases[] = {
        {TaggedFormat::Wav, "a.wav", false}, {TaggedFormat::Flac, "a.flac", false}, {TaggedFormat::Ogg, "a.ogg", false},
        {TaggedFormat::Mp3, "a.mp3", true},  {TaggedFormat::Mp3, "X.MP3", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = qs(home.file(c.name));
        ASSERT_TRUE(writeTaggedAudio(path.toStdString(), c.format, fullTags()));

        LibraryTrack track;
        fillFromDatabase(track, path);
        QSignalSpy changed(&track, &LibraryTrack::metadataChanged);
        // Taken after the fixture is written and just before the read: the modification time
        // checked below must be that of the read, not an earlier one.
        const QDateTime before = QDateTime::currentDateTime();
        track.readMetadata();

        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(track.artist(), "Artist");
        EXPECT_EQ(track.title(), "Title");
        EXPECT_EQ(track.album(), "Album");
        EXPECT_EQ(track.year(), 1999);
        EXPECT_EQ(track.comment(), "Comment");
        EXPECT_EQ(track.trackNumber(), 7);
        EXPECT_EQ(track.genre(), "Techno");
        EXPECT_EQ(track.length(), kFixtureSeconds);
        // fillFromDatabase leaves these four unset. A null QString compares equal to "", so an
        // untouched field passes the empty comparison below.
        const QStringList frames = {track.remixer(), track.composer(), track.label(), track.grouping()};
        if (c.id3Frames)
            EXPECT_EQ(frames, (QStringList{"Remixer", "Composer", "Label", "Grouping"}));
        else
            EXPECT_EQ(frames, (QStringList{"", "", "", ""}));
        EXPECT_GE(track.modificationTime(), before);
        expectDatabaseFieldsKept(track, path);
    }
}

TEST_F(TrackTagsTest, TextsKeepEveryCharacter)
{
    for (TaggedFormat format : {TaggedFormat::Wav, TaggedFormat::Flac, TaggedFormat::Ogg, TaggedFormat::Mp3}) {
        SCOPED_TRACE(formatName(format));
        FixtureTags tags = fullTags();
        tags.title = kUnicode;
        tags.artist = kUnicode;
        tags.remixer = kUnicode;
        const std::string path = home.file(std::string("unicode.") + formatName(format));
        ASSERT_TRUE(writeTaggedAudio(path, format, tags));

        const TrackTags read = readTrackTags(qs(path));
        // A missing value turns into "" here and fails the comparison, so this checks both
        // presence and content.
        EXPECT_EQ(read.title.value_or(""), QString::fromUtf8(kUnicode));
        EXPECT_EQ(read.artist.value_or(""), QString::fromUtf8(kUnicode));
        if (format == TaggedFormat::Mp3)
            EXPECT_EQ(read.remixer.value_or(""), QString::fromUtf8(kUnicode));
    }
}

// Non-ASCII file names reach TagLib as the system's file name bytes.
TEST_F(TrackTagsTest, UnicodeFileName)
{
    const std::string path = home.file("東京 – Åsa.flac");
    ASSERT_TRUE(writeTaggedAudio(path, TaggedFormat::Flac, fullTags()));
    EXPECT_EQ(readTrackTags(qs(path)).artist.value_or(""), "Artist");
}

// A tag that exists but has empty texts overrides the record, unlike a file with no tag, which
// leaves the stored texts alone. The stored "old title" does not come back: the empty tag title
// gives way to the file name, extension included.
TEST_F(TrackTagsTest, EmptyTagTextsEmptyTheFieldsAndAnEmptyTitleBecomesTheFileName)
{
    FixtureTags tags;
    tags.artist = "Someone"; // a tag that exists, with an empty title and comment
    const QString path = qs(home.file("song.flac"));
    ASSERT_TRUE(writeTaggedAudio(path.toStdString(), TaggedFormat::Flac, tags));

    LibraryTrack track;
    fillFromDatabase(track, path);
    track.readMetadata();
    EXPECT_EQ(track.artist(), "Someone");
    EXPECT_EQ(track.comment(), "") << "an empty comment empties the stored one";
    EXPECT_EQ(track.album(), "");
    EXPECT_EQ(track.title(), "song.flac");
}

TEST_F(TrackTagsTest, Mp3WithoutId3v2TagKeepsTheFourFields)
{
    const QString path = qs(home.file("plain.mp3"));
    ASSERT_TRUE(writeUntaggedAudio(path.toStdString(), TaggedFormat::Mp3));
    const TrackTags read = readTrackTags(path);
    // This tests whether the optionals hold a value, not their text: an empty string stored in one
    // of them would already fail.
    EXPECT_FALSE(read.remixer || read.composer || read.label || read.grouping);
    EXPECT_EQ(read.length.value_or(-1), kFixtureSeconds);
    EXPECT_EQ(read.fileName, "plain.mp3");
}

// Garbage under an MP3 name whose bytes look like MPEG frames (valid headers, junk inside): TagLib opens it and
// finds an empty tag.
QByteArray fakeMpegFrames()
{
    QByteArray frames;
    for (int i = 0; i < 40; ++i) {
        // The explicit length of 4 is needed because the header ends in a zero byte, which would
        // otherwise be taken as the end of the string.
        frames.append("\xff\xfb\x90\x00", 4); // MPEG-1 layer III, 128 kbit/s, 44.1 kHz: 417 bytes a frame
        // 4 header bytes plus 413 of filler make the 417 of one frame, so the next header sits
        // where a parser looks for it. The filler runs from 0x5a to 0x81 over the 40 frames and
        // never contains 0xff, so it cannot look like the start of a header.
        frames.append(QByteArray(413, static_cast<char>(0x5a + i)));
    }
    return frames;
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A short write counts as failure; for an empty array 0 equals 0, so an empty file is created
    // and reported as success. The file is closed on return, before anything reads it.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

TEST_F(TrackTagsTest, UnreadableOrMissingFileKeepsItsFieldsAndStillSignals)
{
    const QString garbage = qs(home.file("garbage.flac"));
    ASSERT_TRUE(writeBytes(garbage, QByteArray(4096, 'x')));
    const QString fakeMp3 = qs(home.file("fake.mp3"));
    ASSERT_TRUE(writeBytes(fakeMp3, fakeMpegFrames()));
    const QString emptyMp3 = qs(home.file("empty.mp3"));
    ASSERT_TRUE(writeBytes(emptyMp3, QByteArray()));
    const QString untagged = qs(home.file("untagged.wav"));
    ASSERT_TRUE(writeUntaggedAudio(untagged.toStdString(), TaggedFormat::Wav));
    struct Case
    {
        const char* name;
        QString path;
        bool startWithEmptyTitle;
        QString expectedTitle;
        // Rows that leave this out expect the stored 1234 to survive; with false the length is not
        // checked at all.
        bool lengthKept = true; // false: what the audio properties say (TagLib found frames)
    };
    // An empty stored title is replaced by the file name only if the file exists: garbage.flac
    // supplies its name, while the missing file leaves the title empty.
    const Case cases[] = {
        {"unreadable file", garbage, false, "old title"},
        {"unreadable file, empty title", garbage, true, "garbage.flac"},
        {"missing file, empty title", qs(home.file("missing.ogg")), true, ""},
        {"frames of junk read as an empty tag", fakeMp3, false, "old title", false},
        {"empty file", emptyMp3, false, "old title"},
        {"untagged audio", untagged, false, "old title", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LibraryTrack track;
        fillFromDatabase(track, c.path);
        if (c.startWithEmptyTitle) {
            track.setTitle(QString());
            // The title was changed after fillFromDatabase cleared the flag, so it is cleared
            // again for the check at the end of the loop.
            track.setChanged(false);
        }
        QSignalSpy changed(&track, &LibraryTrack::metadataChanged);
        track.readMetadata();
        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(track.title(), c.expectedTitle);
        EXPECT_EQ(track.artist(), "old artist");
        EXPECT_EQ(track.comment(), "old comment");
        EXPECT_EQ(track.year(), 1970);
        if (c.lengthKept) {
            EXPECT_EQ(track.length(), 1234);
        }
        EXPECT_TRUE(track.modificationTime().isValid());
        expectDatabaseFieldsKept(track, c.path);
    }
}

// A tag text past the limit (a damaged tag, megabytes in a comment) is cut there, never inside a character; shorter
// texts are whole, and the file keeps its tag as it was.
TEST_F(TrackTagsTest, LongTagTextsAreCutAndTheFileKeepsThemWhole)
{
    const std::string emoji = "\xF0\x9F\x98\x80"; // one character, two UTF-16 units
    // The single leading unit puts each pair at an odd offset, so with an even limit one pair
    // straddles it. With a limit of 8, "a" and three pairs fill 7 units and the fourth pair would
    // need units 8 and 9, so 7 are kept. An odd limit would fit exactly, and the expected limit
    // minus one would be wrong.
    std::string pairs = "a";
    for (int i = 0; i < kMaxTagTextLength; ++i)
        pairs += emoji;
    struct Case
    {
        const char* name;
        std::string text;
        int kept; // UTF-16 units read
    };
    const Case cases[] = {
        {"a megabyte", std::string(1 << 20, 'x'), kMaxTagTextLength},
        {"at the limit", std::string(static_cast<size_t>(kMaxTagTextLength), 'y'), kMaxTagTextLength},
        {"a pair across the limit", pairs, kMaxTagTextLength - 1},
        {"short", "Short", 5},
    };
    for (TaggedFormat format : {TaggedFormat::Wav, TaggedFormat::Flac, TaggedFormat::Ogg, TaggedFormat::Mp3}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(formatName(format)) + ", " + c.name);
            FixtureTags tags = fullTags();
            tags.title = c.text;
            tags.comment = c.text;
            tags.remixer = c.text;
            // The cases of one format share this path, so each write replaces the file of the case
            // before.
            const std::string path = home.file(std::string("long.") + formatName(format));
            ASSERT_TRUE(writeTaggedAudio(path, format, tags));

            const TrackTags read = readTrackTags(qs(path));
            const QString whole = QString::fromStdString(c.text);
            for (const auto& field : {read.title, read.comment}) {
                ASSERT_TRUE(field.has_value());
                EXPECT_EQ(field->size(), c.kept);
                EXPECT_EQ(*field, whole.left(c.kept));
                // Fails if the cut left half of a surrogate pair at the end.
                EXPECT_TRUE(field->isValidUtf16());
            }
            if (format == TaggedFormat::Mp3) {
                EXPECT_EQ(read.remixer.value_or(QString()).size(), c.kept);
            }
            EXPECT_EQ(read.artist.value_or(QString()), "Artist");
            // Opened with TagLib directly, after the read and without the length limit of
            // readTrackTags, so it shows what is really stored in the file.
            const TagLib::FileRef file(path.c_str());
            ASSERT_FALSE(file.isNull());
            EXPECT_EQ(QString::fromUtf8(file.tag()->title().toCString(true)), whole) << "the file keeps its tag";
        }
    }
}

// Without a path readMetadata returns without a signal or a modification time, whereas a path to a
// missing file still yields both.
TEST_F(TrackTagsTest, EmptyPathDoesNothing)
{
    LibraryTrack track;
    track.setTitle("kept");
    QSignalSpy changed(&track, &LibraryTrack::metadataChanged);
    track.readMetadata();
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(track.title(), "kept");
    EXPECT_FALSE(track.modificationTime().isValid());

    const TrackTags none = readTrackTags(QString());
    EXPECT_FALSE(none.artist || none.title || none.length);
    EXPECT_TRUE(none.fileName.isEmpty());
}

} // namespace
} // namespace kestro::test
