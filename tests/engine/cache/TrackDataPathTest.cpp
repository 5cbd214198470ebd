#include "engine/cache/TrackDataPath.h"

#include <gtest/gtest.h>

#include <string>

namespace engine::tools
{
namespace
{

TEST(TrackDataPathTest, FolderPlusBaseNamePlusExtension)
{
    struct Case
    {
        const char* track;
        const char* expected;
    };
    const Case cases[] = {
        // A '.' in a folder name never counts; a name without extension is its own base.
        {"/Music/a.b/track", "/Music/a.b/track.kestrodb"},
        {"/x/y.mp3", "/x/y.kestrodb"},
        {"/m/song.flac", "/m/song.kestrodb"},
        {"D:/x/y.mp3", "D:/x/y.kestrodb"},
        // Only the last extension goes.
        {"/m/c.d.wav", "/m/c.d.kestrodb"},
        {"/m/a.", "/m/a.kestrodb"},
        // A name whose only '.' comes first has an empty base.
        {"/m/.hidden", "/m/.kestrodb"},
        // No folder at all.
        {"song.mp3", "song.kestrodb"},
        {"song", "song.kestrodb"},
        // '\' is part of a file name on this system, not a separator: the name's last '.' decides.
        {"/m/a\\b.c.flac", "/m/a\\b.c.kestrodb"},
        {"/m/a.b\\track", "/m/a.kestrodb"},
        {"C:\\m\\song.flac", "C:\\m\\song.kestrodb"},
        {"C:\\Music\\a.b\\track", "C:\\Music\\a.kestrodb"},
        // Non-ASCII names keep their characters.
        {"/m/caf\xC3\xA9.d/\xE6\x9B\xB2.ogg", "/m/caf\xC3\xA9.d/\xE6\x9B\xB2.kestrodb"},
    };
    for (const Case& c : cases) {
        const std::string track = c.track;
        const String result = trackDataPath(String::fromUtf8(track.data(), track.size()));
        EXPECT_EQ(std::string(result.c_str()), c.expected) << c.track;
    }
}

} // namespace
} // namespace engine::tools
