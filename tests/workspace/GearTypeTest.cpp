/*
 * Checks the functions that turn a gear type into its settings name, display name, folder name and
 * mapping section, and the one that builds a settings group from a type and an index. A
 * parameterised test runs once per table row and compares the four results with that row. A
 * second, plain test loops over its own table of groups and names the failing pair in its message.
 */
#include "workspace/GearType.h"

#include <gtest/gtest.h>

#include <ostream>

namespace
{

struct TypeTexts
{
    // An int rather than a GearType, so that the table can hold values such as 5 and -1; the test
    // casts it just before the calls.
    int type;
    const char* settingsName;
    const char* displayName;
    const char* folderName;
    int mappingSection;
};

// Names the case after its type ("type3", "type-1") in test listings.
void PrintTo(const TypeTexts& texts, std::ostream* out)
{
    *out << "type" << texts.type;
}

class GearTypeTextsTest : public ::testing::TestWithParam<TypeTexts>
{
};

TEST_P(GearTypeTextsTest, GivesTheTextsAndMappingSectionOfTheType)
{
    const TypeTexts& expected = GetParam();
    const auto type = static_cast<GearType>(expected.type);
    EXPECT_EQ(gearTypeSettingsName(type), QString::fromLatin1(expected.settingsName));
    EXPECT_EQ(gearTypeDisplayName(type), QString::fromLatin1(expected.displayName));
    EXPECT_EQ(gearTypeFolderName(type), QString::fromLatin1(expected.folderName));
    EXPECT_EQ(toMappingSection(type), expected.mappingSection);
}

// Mixer and browser swap their mapping sections; types outside 0 to 4 have no texts and section 0.
INSTANTIATE_TEST_SUITE_P(AllTypes, GearTypeTextsTest,
                         ::testing::Values(TypeTexts{0, "GearTypeDummy", "Dummy", "", 0},
                                           TypeTexts{1, "GearTypePlayer", "Player", "player", 1},
                                           TypeTexts{2, "GearTypeMixer", "Mixer", "mixer", 3},
                                           TypeTexts{3, "GearTypeBrowser", "Browser", "library", 2},
                                           TypeTexts{4, "GearTypeEffects", "Effects", "fx", 4},
                                           TypeTexts{5, "", "", "", 0}, TypeTexts{-1, "", "", "", 0}));

TEST(GearSettingsGroupTest, JoinsSettingsNameAndDecimalIndex)
{
    struct Case
    {
        int type;
        int typeIndex;
        const char* group;
    };
    // Index 12 checks that two digits are written out; type 9, outside the range, still yields the
    // separator and the index, "_7".
    const Case cases[] = {
        {3, 0, "GearTypeBrowser_0"},
        {2, 1, "GearTypeMixer_1"},
        {1, 12, "GearTypePlayer_12"},
        {9, 7, "_7"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gearSettingsGroup(static_cast<GearType>(c.type), c.typeIndex), QString::fromLatin1(c.group))
            << "type " << c.type << " index " << c.typeIndex;
}

} // namespace
