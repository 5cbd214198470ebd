/*
 * Checks the redirection while a TempHome lives, then the removal and the restored HOME after its
 * scope ends.
 */
#include "support/TempHome.h"

#include <cstdlib>
#include <filesystem>

namespace kestro::test
{
namespace
{

TEST(TempHome, PointsHomeAndXdgAtAFreshFolderAndRestoresThem)
{
    const char* before = std::getenv("HOME");
    // Copied, because the pointer from getenv() may not survive the setenv() calls.
    const std::string previous = before != nullptr ? before : "";
    std::string root;
    {
        TempHome home;
        root = home.path();
        EXPECT_EQ(std::getenv("HOME"), root);
        EXPECT_EQ(std::string(std::getenv("XDG_DATA_HOME")), root + "/.local/share");
        EXPECT_TRUE(std::filesystem::is_directory(root + "/.local/share"));
        EXPECT_TRUE(std::filesystem::is_empty(root + "/.local/share"));
    }
    EXPECT_FALSE(std::filesystem::exists(root));
    const char* after = std::getenv("HOME");
    // An unset HOME and an empty one compare as equal here.
    EXPECT_EQ(after != nullptr ? std::string(after) : "", previous);
}

} // namespace
} // namespace kestro::test
