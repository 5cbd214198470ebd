// What CTest hands every case of a kestro_add_test executable. Run it through ctest: started by hand, the cases
// see the caller's environment and fail.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{

using ::testing::EndsWith;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

std::string caseName()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "." + info->name();
}

// Checks that the case's home and XDG folders are its own and start empty, then leaves a file in each: a case
// that shared them with another would find that file.
void expectAHomeOfItsOwn(const std::string& folderName)
{
    const std::string home = environment("HOME");
    ASSERT_THAT(home, EndsWith("/test-home/test_environment/" + folderName));
    EXPECT_EQ(environment("XDG_DATA_HOME"), home + "/.local/share");
    EXPECT_EQ(environment("XDG_CONFIG_HOME"), home + "/.config");
    EXPECT_THAT(environment("XDG_CACHE_HOME"), EndsWith("/test-home/.cache"));
    for (const std::string& folder : {environment("XDG_DATA_HOME"), environment("XDG_CONFIG_HOME")})
    {
        ASSERT_TRUE(fs::is_directory(folder)) << folder;
        EXPECT_TRUE(fs::is_empty(folder)) << folder << " holds another case's files";
        std::ofstream(folder + "/written-by-" + caseName()) << "x";
    }
}

TEST(TestEnvironmentTest, EveryCaseGetsTheOffscreenPlatformAndTheSanitizerOptions)
{
    EXPECT_EQ(environment("QT_QPA_PLATFORM"), "offscreen");
    EXPECT_THAT(environment("TSAN_OPTIONS"), HasSubstr("halt_on_error=1"));
    EXPECT_THAT(environment("TSAN_OPTIONS"), HasSubstr("second_deadlock_stack=1"));
    // The libraries' suppressions, from a file that exists.
    const std::string tsan = environment("TSAN_OPTIONS");
    const std::string::size_type at = tsan.find("suppressions=");
    ASSERT_NE(at, std::string::npos) << tsan;
    const std::string file = tsan.substr(at + 13, tsan.find(' ', at) - at - 13);
    EXPECT_THAT(file, EndsWith("/tests/tsan-third-party.supp"));
    EXPECT_TRUE(fs::is_regular_file(file)) << file;
    EXPECT_THAT(environment("ASAN_OPTIONS"), HasSubstr("detect_leaks=1"));
}

TEST(TestEnvironmentTest, ACaseHasAHomeOfItsOwn)
{
    expectAHomeOfItsOwn(caseName());
}

TEST(TestEnvironmentTest, AnotherCaseHasAnotherHome)
{
    expectAHomeOfItsOwn(caseName());
}

// Parameterised names carry characters a folder name should not, and can be long: the folder keeps a readable start
// and a digest of the whole name.
class TestEnvironmentNamesTest : public ::testing::TestWithParam<std::string>
{
};

TEST_P(TestEnvironmentNamesTest, LongAndOddNamesGetAFolderOfTheirOwn)
{
    const std::string folder = fs::path(environment("HOME")).filename().string();
    EXPECT_LE(folder.size(), 80u) << folder;
    EXPECT_EQ(folder.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_.-"),
              std::string::npos)
        << folder;
    expectAHomeOfItsOwn(folder);
}

INSTANTIATE_TEST_SUITE_P(Names, TestEnvironmentNamesTest,
                         ::testing::Values(std::string("short"),
                                           std::string(120, 'a') + "_one_long_name_that_goes_on",
                                           std::string(120, 'a') + "_another_long_name_that_goes_on"),
                         [](const auto& info) { return info.param; });

} // namespace
