#include "library/LibraryTrack.h"

#include "common/TextHelpers.h"
#include "engine/cache/TrackDataPath.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <functional>

namespace
{

TEST(LibraryTrackTest, NewRecord)
{
    LibraryTrack track;
    EXPECT_EQ(track.id(), -1);
    EXPECT_FALSE(track.isChanged());
    EXPECT_TRUE(track.persistentId().isEmpty());
    EXPECT_TRUE(track.coverImage().isNull());
    EXPECT_FALSE(track.creationTime().isValid());
    EXPECT_EQ(track.lengthText(), "0:00");
}

TEST(LibraryTrackTest, WhichSettersMarkTheRecordChanged)
{
    struct Case
    {
        const char* name;
        std::function<void(LibraryTrack&)> set;
        bool marks;
        std::function<bool(const LibraryTrack&)> holds;
    };
    const QDateTime time = QDateTime::fromSecsSinceEpoch(5000);
    const Case cases[] = {
        {"setId(-5)", [](LibraryTrack& t) { t.setId(-5); }, false, [](const LibraryTrack& t) { return t.id() == -1; }},
        {"setId(0)", [](LibraryTrack& t) { t.setId(0); }, true, [](const LibraryTrack& t) { return t.id() == 0; }},
        {"setPlayCount(-1)", [](LibraryTrack& t) { t.setPlayCount(-1); }, false,
         [](const LibraryTrack& t) { return t.playCount() == 0; }},
        {"setPlayCount(3)", [](LibraryTrack& t) { t.setPlayCount(3); }, true,
         [](const LibraryTrack& t) { return t.playCount() == 3; }},
        {"setRating(-2)", [](LibraryTrack& t) { t.setRating(-2); }, false,
         [](const LibraryTrack& t) { return t.rating() == 0; }},
        {"setRating(4)", [](LibraryTrack& t) { t.setRating(4); }, true,
         [](const LibraryTrack& t) { return t.rating() == 4; }},
        {"setPath", [](LibraryTrack& t) { t.setPath("/m/a.mp3"); }, true,
         [](const LibraryTrack& t) { return t.path() == "/m/a.mp3"; }},
        {"setArtist", [](LibraryTrack& t) { t.setArtist("a"); }, true,
         [](const LibraryTrack& t) { return t.artist() == "a"; }},
        {"setTitle", [](LibraryTrack& t) { t.setTitle("t"); }, true,
         [](const LibraryTrack& t) { return t.title() == "t"; }},
        {"setAlbum", [](LibraryTrack& t) { t.setAlbum("b"); }, true,
         [](const LibraryTrack& t) { return t.album() == "b"; }},
        {"setComment", [](LibraryTrack& t) { t.setComment("c"); }, true,
         [](const LibraryTrack& t) { return t.comment() == "c"; }},
        {"setGenre", [](LibraryTrack& t) { t.setGenre("g"); }, true,
         [](const LibraryTrack& t) { return t.genre() == "g"; }},
        {"setYear", [](LibraryTrack& t) { t.setYear(2001); }, true,
         [](const LibraryTrack& t) { return t.year() == 2001; }},
        {"setTrackNumber", [](LibraryTrack& t) { t.setTrackNumber(4); }, true,
         [](const LibraryTrack& t) { return t.trackNumber() == 4; }},
        {"setLength", [](LibraryTrack& t) { t.setLength(61); }, true,
         [](const LibraryTrack& t) { return t.length() == 61; }},
        {"setTempo", [](LibraryTrack& t) { t.setTempo(126.5); }, true,
         [](const LibraryTrack& t) { return t.tempo() == 126.5; }},
        {"setKey", [](LibraryTrack& t) { t.setKey("11B"); }, false,
         [](const LibraryTrack& t) { return t.key() == "11B"; }},
        {"setPersistentId", [](LibraryTrack& t) { t.setPersistentId("{x}"); }, false,
         [](const LibraryTrack& t) { return t.persistentId() == "{x}"; }},
        {"setCreationTime", [time](LibraryTrack& t) { t.setCreationTime(time); }, false,
         [time](const LibraryTrack& t) { return t.creationTime() == time; }},
        {"setModificationTime", [time](LibraryTrack& t) { t.setModificationTime(time); }, false,
         [time](const LibraryTrack& t) { return t.modificationTime() == time; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LibraryTrack track;
        c.set(track);
        EXPECT_EQ(track.isChanged(), c.marks);
        EXPECT_TRUE(c.holds(track));
    }

    LibraryTrack track;
    track.setChanged(true);
    EXPECT_TRUE(track.isChanged());
    track.setChanged(false);
    EXPECT_FALSE(track.isChanged());
}

TEST(LibraryTrackTest, ClaimForAnalysisOnce)
{
    LibraryTrack track;
    EXPECT_FALSE(track.claimForAnalysis());
    EXPECT_TRUE(track.claimForAnalysis());
    EXPECT_TRUE(track.claimForAnalysis());
    EXPECT_FALSE(track.isChanged());
}

TEST(LibraryTrackTest, LengthText)
{
    const struct
    {
        int seconds;
        const char* text;
    } cases[] = {{0, "0:00"}, {9, "0:09"}, {59, "0:59"}, {60, "1:00"}, {61, "1:01"}, {3599, "59:59"}, {3725, "62:05"}};
    for (const auto& c : cases) {
        LibraryTrack track;
        track.setLength(c.seconds);
        EXPECT_EQ(track.lengthText(), c.text) << c.seconds;
    }
}

TEST(LibraryTrackTest, TrackDataFilePathIsTheOneTheAnalysisWrites)
{
    const char* const paths[] = {
        "/Music/a.b.mp3",
        "/Music/a.b/track",
        "/x/y.mp3",
        "/m/c.d.wav",
        "/m/a.",
        "/m/.hidden",
        "/m/a\\b.c.flac",
        "/m/caf\xC3\xA9.d/\xE6\x9B\xB2.ogg",
        "/m/with space/Track 01.FLAC",
    };
    for (const char* path : paths) {
        LibraryTrack track;
        const QString qpath = QString::fromUtf8(path);
        track.setPath(qpath);
        const QString engine = common::stringToQString(engine::tools::trackDataPath(common::qStringToString(qpath)));
        EXPECT_EQ(track.trackDataFilePath(), engine) << path;
    }

    LibraryTrack spaced;
    spaced.setPath("/Music/a.b.mp3");
    EXPECT_EQ(spaced.trackDataFilePath(), "/Music/a.b.kestrodb");

    LibraryTrack relative;
    relative.setPath("sub/song.mp3");
    EXPECT_TRUE(relative.trackDataFilePath().startsWith('/')) << "the absolute folder of the track";
    EXPECT_TRUE(relative.trackDataFilePath().endsWith("/sub/song.kestrodb"));

    EXPECT_EQ(LibraryTrack().trackDataFilePath(), "");
}

} // namespace
