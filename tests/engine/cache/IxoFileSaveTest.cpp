/*
 * Saves and loads track-data files on a real disk, mostly to see what a failed save leaves behind.
 * SetUp gives each test a temporary music folder with one old file at path. A parser filled with a
 * container then writes, and the tests compare the returned bool, the bytes at path and the names
 * in the folder. Failures come from file classes handed in through the parser's factory, which
 * override openStream, or from targets the system refuses. The last tests cover input that parse
 * must reject and the file name derived from a track.
 */
#include "TrackDataFixtures.h"

#include "engine/cache/IxoFileContainer.h"
#include "engine/cache/IxoFileParser.h"
#include "engine/cache/TrackDataPath.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace engine::tools
{
namespace
{

using namespace kestro::test::trackdata;

std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file whose stream is created where asked but whose bytes go to /dev/full: the system refuses them, as on a full
// disk, at the write (large blocks) or when the stream's buffer is flushed (small ones).
class FullDiskFile : public os::file::File
{
  protected:
    std::FILE* openStream(const char* path, const char* mode) override
    {
        // The real file is created first so that a failed save has something on disk to remove;
        // without it the check for leftover names would prove nothing.
        std::FILE* created = File::openStream(path, mode);
        if (created == nullptr)
            return nullptr;
        std::fclose(created);
        return File::openStream("/dev/full", mode);
    }
};

// A file that cannot be created.
class UncreatableFile : public os::file::File
{
  protected:
    std::FILE* openStream(const char*, const char*) override { return nullptr; }
};

class IxoFileSaveTest : public kestro::test::TempHomeTest
{
  protected:
    void SetUp() override
    {
        std::filesystem::create_directories(home.file("music"));
        path = home.file("music/track.kestrodb");
        std::ofstream(path, std::ios::binary) << "the old file";
    }

    // The names in the music folder.
    std::vector<std::string> folder() const
    {
        // directory_iterator promises no order, which does not matter here because the tests
        // expect exactly one name.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(home.file("music")))
            names.push_back(entry.path().filename().string());
        return names;
    }

    static void fill(IxoFileParser& parser, int beats) { parser.blocks().push_back(fullContainer(beats, true, 64)); }

    std::string path;
};

TEST_F(IxoFileSaveTest, WriteReplacesTheOldFileAndLeavesNothingElse)
{
    IxoFileParser parser;
    fill(parser, 64);
    ASSERT_TRUE(parser.write(String(path.c_str()), false));
    EXPECT_EQ(readFile(path), parser.fileBytes());
    EXPECT_EQ(folder(), std::vector<std::string>{"track.kestrodb"});

    IxoFileParser reader;
    ASSERT_TRUE(reader.parse(String(path.c_str())));
    ASSERT_EQ(reader.blocks().size(), 1u);
    EXPECT_EQ(firstContainer(reader)->waveBlocks().size(), 1u);
    EXPECT_EQ(reader.fileBytes(), parser.fileBytes());
    EXPECT_TRUE(parser.write(String(path.c_str()), true)) << "hidden is accepted and changes nothing here";
}

TEST_F(IxoFileSaveTest, AFailedSaveReportsFailureAndKeepsTheOldFile)
{
    struct Case
    {
        const char* what;
        IxoFileParser::FileFactory factory;
        int beats; // a large file makes the write itself fail, a small one the flush
        std::string target;
    };
    // A beat position takes 8 bytes, so 50,000 beats give about 400,000 bytes, more than the
    // stream buffers, while 16 beats give only 128. The last case passes an empty factory and
    // fails because its folder does not exist.
    const std::vector<Case> cases = {
        {"disk full at the flush", [] { return std::make_unique<FullDiskFile>(); }, 16, path},
        {"disk full at the write", [] { return std::make_unique<FullDiskFile>(); }, 50'000, path},
        {"temporary file cannot be created", [] { return std::make_unique<UncreatableFile>(); }, 16, path},
        {"folder missing", {}, 16, home.file("music/gone/track.kestrodb")},
    };
    // The cases share one folder without a reset, so each relies on the one before having left the
    // old file untouched.
    for (const Case& c : cases) {
        IxoFileParser parser(c.factory);
        fill(parser, c.beats);
        EXPECT_FALSE(parser.write(String(c.target.c_str()), false)) << c.what;
        const std::string old = "the old file";
        // This reads path and not c.target: in the last case they differ, and the old file must
        // survive there too.
        EXPECT_EQ(readFile(path), std::vector<uint8_t>(old.begin(), old.end())) << c.what;
        EXPECT_EQ(folder(), std::vector<std::string>{"track.kestrodb"}) << c.what << ": no temporary file is left";
    }
}

TEST_F(IxoFileSaveTest, ARenameThatFailsKeepsWhatIsThereAndRemovesTheTemporaryFile)
{
    // A folder where the file should go cannot be replaced by a file.
    std::filesystem::remove(path);
    std::filesystem::create_directories(path);
    IxoFileParser parser;
    fill(parser, 16);
    EXPECT_FALSE(parser.write(String(path.c_str()), false));
    // The folder has the same name as the expected file, so the name list below cannot tell them
    // apart and this check is needed.
    EXPECT_TRUE(std::filesystem::is_directory(path));
    EXPECT_EQ(folder(), std::vector<std::string>{"track.kestrodb"});
}

TEST_F(IxoFileSaveTest, ParsingAPathThatIsNoFileFails)
{
    IxoFileParser parser;
    EXPECT_FALSE(parser.parse(String(home.file("music/missing.kestrodb").c_str())));
    EXPECT_FALSE(parser.parse(String(home.file("music").c_str())));
    EXPECT_FALSE(parser.parse(String(path.c_str()))) << "the old file's text is no track-data file";
    // None of the three failed parses may leave a block behind in the parser they share.
    EXPECT_TRUE(parser.blocks().empty());
}

TEST_F(IxoFileSaveTest, TheFileBesideATrackIsFoundByItsName)
{
    const std::string track = home.file("music/track.flac");
    IxoFileParser parser;
    fill(parser, 16);
    // Only the name of the track is used, as no track.flac is created. The old text at path does
    // not parse, so the reader's success shows that the write went to path.
    ASSERT_TRUE(parser.write(trackDataPath(String(track.c_str())), false));
    IxoFileParser reader;
    EXPECT_TRUE(reader.parse(String(path.c_str())));
    EXPECT_EQ(reader.blocks().size(), 1u);
}

} // namespace
} // namespace engine::tools
