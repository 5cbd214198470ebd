/*
 * Checks how ApplicationPaths derives the program's folder from an executable's path, and the data
 * folders from XDG_DATA_HOME and the home folder. The folder rules are tested on made-up paths
 * through a static function, then once on the running test program. The data folder tests work in
 * a temporary home and depend on the order of calls, since an object remembers its first answer.
 */
#include "os/file/ApplicationPaths.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{

// Copies the characters, so the result outlives a temporary String and EXPECT_EQ compares
// contents.
std::string text(const String& s)
{
    return s.c_str();
}

TEST(ApplicationPaths, ApplicationFolderFollowsTheDevelopmentTreeRules)
{
    struct Case
    {
        const char* executable;
        const char* folder;
    };
    // The first row drops ide/visualstudio/x64/Release and appends the given name; the next two
    // drop bin, platform and configuration. Otherwise only the file name goes, and a program in
    // the root gives a single slash.
    const Case cases[] = {
        {"/dev/tree/ide/visualstudio/x64/Release/kestro", "/dev/tree/kavel/"},
        {"/app/bin/x64/Release/kestro", "/app/"},
        {"/app/bin/x86/Debug/kestro", "/app/"},
        {"/opt/K\xC3\xA9stro/kestro", "/opt/K\xC3\xA9stro/"},
        {"/kestro", "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.executable);
        // strlen counts bytes, so the accented letter counts as two.
        const String executable = String::fromUtf8(c.executable, std::strlen(c.executable));
        EXPECT_EQ(text(ApplicationPaths::applicationFolderOf(executable, String("kavel"))), c.folder);
    }
}

TEST(ApplicationPaths, ExecutableAndApplicationFolderComeFromThisProcess)
{
    ApplicationPaths paths;
    const std::string executable = text(paths.getExecutablePath());
    EXPECT_EQ(executable, std::filesystem::read_symlink("/proc/self/exe").string());
    // Expects the plain rule, so it holds only while the test program is not itself built into a
    // folder such as bin/x64/Release.
    EXPECT_EQ(text(paths.getApplicationFolder(String("kavel"))),
              std::filesystem::path(executable).parent_path().string() + "/");
}

TEST(ApplicationPaths, DataFoldersFollowXdgAndAreCachedAtTheFirstRequest)
{
    kestro::test::TempHome home;
    struct Case
    {
        const char* name;
        std::string dataHome; // empty: unset
        std::string expected;
    };
    const Case cases[] = {
        {"XDG_DATA_HOME", home.file("d\xC3\xA9j\xC3\xA0/share"), home.file("d\xC3\xA9j\xC3\xA0/share")},
        {"unset", "", home.path() + "/.local/share"},
        {"relative is ignored", "relative/share", home.path() + "/.local/share"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the folder made by the "unset" case would still be there for the "relative"
        // case, and the check for its creation would prove nothing.
        std::filesystem::remove_all(home.path() + "/.local");
        if (c.dataHome.empty())
            unsetenv("XDG_DATA_HOME");
        else
            setenv("XDG_DATA_HOME", c.dataHome.c_str(), 1);
        ApplicationPaths paths;
        EXPECT_EQ(text(paths.getLocalAppDataFolder()), c.expected);
        EXPECT_TRUE(std::filesystem::is_directory(c.expected)) << "the local folder is created when missing";
        EXPECT_EQ(text(paths.getVendorDataFolder()), c.expected + "/Quintar");

        // Changed after the first request on purpose: both folders must ignore it. The next case
        // needs its own object for the same reason.
        setenv("XDG_DATA_HOME", home.file("elsewhere").c_str(), 1);
        EXPECT_EQ(text(paths.getLocalAppDataFolder()), c.expected) << "kept from the first request";
        EXPECT_EQ(text(paths.getVendorDataFolder()), c.expected + "/Quintar");
    }
}

TEST(ApplicationPaths, TheMakersFolderSetAtStartHoldsUntilCleared)
{
    kestro::test::TempHome home;
    ApplicationPaths paths;
    paths.setVendorDataFolder(String(home.file("maker").c_str()));
    // The folder comes back as it was given, with no /Quintar appended.
    EXPECT_EQ(text(paths.getVendorDataFolder()), home.file("maker"));
    paths.setVendorDataFolder(String(""));
    EXPECT_EQ(text(paths.getVendorDataFolder()), text(paths.getLocalAppDataFolder()) + "/Quintar")
        << "an empty text is computed again";
}

} // namespace
