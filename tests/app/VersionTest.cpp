/*
 * Checks the fixed layout of the version text, whose hash field starts at offset 19 after
 * "VERSION: 1.5 HASH: ", and the shape of the build date.
 */
#include "app/Version.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

TEST(Version, TextCarriesTheVersionAndTenCharactersOfTheCommitHash)
{
    const std::string text = app::versionText().c_str();
    EXPECT_TRUE(std::regex_match(text, std::regex("VERSION: 1\\.5 HASH: [0-9a-f]{10}"))) << text;
    EXPECT_EQ(text.substr(19), std::string(app::gitHash()).substr(0, 10));
    EXPECT_TRUE(std::regex_match(std::string(app::buildDate()), std::regex("\\d{4}-\\d{2}-\\d{2}")));
}
