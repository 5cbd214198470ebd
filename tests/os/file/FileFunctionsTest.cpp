/*
 * Checks path splitting and basic file operations in os::file, first as pure string work and then
 * against real files. The file system tests share a fixture that places relative names below a
 * temporary home folder. Tables hold plain UTF-8 bytes, which are turned into String on the way in
 * and back into std::string for comparison. Where possible the standard library or stat confirms a
 * result, so that the functions do not vouch only for one another.
 */
#include "os/file/FileFunctions.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace os::file
{
namespace
{

String utf8(const std::string& text)
{
    return String::fromUtf8(text.data(), text.size());
}

std::string text(const String& s)
{
    return s.c_str();
}

TEST(PathFunctions, SplitPathsAtEitherSeparator)
{
    struct Case
    {
        const char* path;
        const char* extension;
        const char* fileName;
        const char* directory;
    };
    // An input without a separator comes back whole as its directory, and one without a dot after
    // its last separator comes back whole as its extension. The name splits at the last '/' if
    // there is one, but the search for an extension also stops at a later '\':
    // "/home/u/x.y\README" gives the name "x.y\README" and still no extension "y\README".
    const Case cases[] = {
        {"song.mp3", "mp3", "song.mp3", "song.mp3"},
        {"README", "README", "README", "README"},
        {"C:/music\\a.mp3", "mp3", "music\\a.mp3", "C:/"}, // a '/' wins over a later '\'
        {"C:\\music\\a.b.flac", "flac", "a.b.flac", "C:\\music\\"},
        {"/home/u/x.y/README", "/home/u/x.y/README", "README", "/home/u/x.y/"}, // no extension from a folder
        {"/home/u/x.y\\README", "/home/u/x.y\\README", "x.y\\README", "/home/u/"},
        {"/music/", "/music/", "", "/music/"},
        {"/music/.hidden", "hidden", ".hidden", "/music/"},
        {"/m\xC3\xBCsik/\xE6\x9B\xB2.Ogg", "Ogg", "\xE6\x9B\xB2.Ogg", "/m\xC3\xBCsik/"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(text(getExtension(utf8(c.path))), c.extension);
        EXPECT_EQ(text(getFileName(utf8(c.path))), c.fileName);
        EXPECT_EQ(text(getDirectory(utf8(c.path))), c.directory);
    }
}

class FolderTest : public kestro::test::TempHomeTest
{
protected:
    String at(const std::string& relative) const { return utf8(home.file(relative)); }
    // The stream is a temporary that closes at the end of the statement, so the one-byte file is
    // complete before the next call looks at it.
    void touch(const std::string& relative) const { std::ofstream(home.file(relative)) << "x"; }
};

TEST_F(FolderTest, ExistenceCreationAndDeletion)
{
    const std::string nested = "\xC3\xA9t\xC3\xA9/a/b";
    EXPECT_FALSE(directoryExists(at(nested)));
    EXPECT_FALSE(createDirectory(at(nested), false)) << "without parents a missing parent fails";
    // True means that a folder was made. The trailing slash must not spoil that result, and the
    // path without it names the same folder afterwards.
    EXPECT_TRUE(createDirectory(at(nested + "/"), true));
    EXPECT_TRUE(directoryExists(at(nested)));
    EXPECT_TRUE(std::filesystem::is_directory(home.file(nested)));
    EXPECT_FALSE(createDirectory(at(nested), true)) << "an existing folder is not created again";
    EXPECT_FALSE(fileExists(at(nested))) << "a folder is no file";

    touch(nested + "/f.txt");
    EXPECT_TRUE(fileExists(at(nested + "/f.txt")));
    EXPECT_FALSE(directoryExists(at(nested + "/f.txt")));
    EXPECT_TRUE(deleteFile(at(nested + "/f.txt")));
    EXPECT_FALSE(fileExists(at(nested + "/f.txt")));
    EXPECT_FALSE(deleteFile(at(nested + "/f.txt")));
    EXPECT_FALSE(fileExists(String("")));
    EXPECT_FALSE(directoryExists(String("")));
}

TEST_F(FolderTest, RenameReplacesAnExistingFileAndRefusesWhatItCannotReplace)
{
    std::ofstream(home.file("new.tmp")) << "new";
    std::ofstream(home.file("old.txt")) << "old";
    EXPECT_TRUE(renameFile(at("new.tmp"), at("old.txt")));
    EXPECT_FALSE(fileExists(at("new.tmp")));
    std::ifstream in(home.file("old.txt"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "new");

    std::filesystem::create_directories(home.file("folder"));
    touch("other.tmp");
    EXPECT_FALSE(renameFile(at("other.tmp"), at("folder"))) << "a folder is not replaced by a file";
    EXPECT_FALSE(renameFile(at("missing.tmp"), at("old.txt")));
    EXPECT_FALSE(renameFile(String(""), at("old.txt")));
    // The refused renames must leave their target in place.
    EXPECT_TRUE(fileExists(at("old.txt")));
}

TEST_F(FolderTest, ReadOnlyClearsTheWriteBitsAndNormalGivesThemBack)
{
    touch("ro.txt");
    const std::string file = home.file("ro.txt");
    // The struct keyword is needed because stat also names the function called below.
    struct stat info
    {
    };
    EXPECT_TRUE(setFileAttributes(at("ro.txt"), true, true));
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    // 0222 covers the write bits of owner, group and others. Looking at the mode also works for
    // root, whose writes would succeed regardless of it.
    EXPECT_EQ(info.st_mode & 0222, 0u);
    EXPECT_TRUE(std::filesystem::exists(file)) << "hidden renames nothing";
    EXPECT_TRUE(setFileAttributes(at("ro.txt"), false, false));
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_NE(info.st_mode & S_IWUSR, 0u);
    EXPECT_FALSE(setFileAttributes(at("missing.txt"), true, false));
}

TEST_F(FolderTest, ListFilesFiltersByExactExtensionAndSkipsFolders)
{
    std::filesystem::create_directories(home.file("lib/x.mp3"));
    for (const char* name : {"a.mp3", "A.MP3", "b.flac", "noextension", "\xC3\xA9t\xC3\xA9.mp3", "c.mp3.txt"})
        touch(std::string("lib/") + name);
    struct Case
    {
        const char* folder;
        std::vector<String> extensions;
        std::vector<std::string> expected;
    };
    // The folder argument ends in a name pattern. With no extensions given, "noextension" is still
    // left out, while "c.mp3.txt" counts as txt and so fails the mp3 filter.
    const std::vector<Case> cases = {
        {"lib/", {String("mp3")}, {"a.mp3", "\xC3\xA9t\xC3\xA9.mp3"}},
        {"lib/", {String("mp3"), String("flac")}, {"a.mp3", "b.flac", "\xC3\xA9t\xC3\xA9.mp3"}},
        {"lib/", {}, {"A.MP3", "a.mp3", "b.flac", "c.mp3.txt", "\xC3\xA9t\xC3\xA9.mp3"}},
        {"lib/*.flac", {}, {"b.flac"}},
        {"lib", {}, {}}, // the folder itself is the only match, and folders are skipped
        {"missing/", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        std::vector<String> names{String("kept")};
        listFiles(at(c.folder), names, c.extensions);
        // Calling front() on an empty vector would be undefined, so the test stops here in that
        // case.
        ASSERT_FALSE(names.empty());
        EXPECT_EQ(text(names.front()), "kept") << "the list is appended to";
        std::vector<std::string> got;
        for (size_t i = 1; i < names.size(); ++i)
            got.push_back(text(names[i]));
        // Listing order is not fixed, so both sides are compared in byte order: 'A' before 'a',
        // and the lead byte 0xC3 last.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.expected);
    }
}

} // namespace
} // namespace os::file
