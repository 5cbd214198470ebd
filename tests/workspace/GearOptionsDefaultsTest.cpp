// The device rows the gear options pick by name and by the configured defaults, and the default routing.

#include "GearOptionsFixture.h"
#include "GuiApplication.h"

#include <map>

namespace kestro::test
{
namespace
{

using GearOptionsDefaultsTest = GearOptionsFixture;

TEST_F(GearOptionsDefaultsTest, FindOutputRowScoresSearchWordsAndMatchesPlainNamesExactly)
{
    struct Case
    {
        const char* text;
        int row;
    };
    const Case cases[] = {
        {"SEARCH:Speakers,USB", 1},  // scores 1 and 2
        {"SEARCH:USB,Speakers", 1},  // the order of the words does not matter
        {"SEARCH:Speakers", 0},      // equal best scores: the lower row
        {"SEARCH:speakers", -1},     // case-sensitive: no name contains it
        {"SEARCH:", 0},              // one empty word, contained in every name
        {"SEARCH:ALSA,ALSA,USB", 0}, // a repeated word counts twice: 2 against 1
        {"SEARCH:Phones", -1},       // no score above 0
        {"ALSA: Speakers", 0},       // plain names must be equal, prefix included
        {"JACK: USB Speakers", 1},
        {"Speakers", -1},
        {"alsa: speakers", -1},
        {"search:USB", -1}, // the prefix is case-sensitive too
    };
    GearOptions& options = make();
    for (const Case& c : cases)
        EXPECT_EQ(options.findOutputRow(QString::fromUtf8(c.text)), c.row) << c.text;
}

TEST_F(GearOptionsDefaultsTest, DefaultOutputRowTriesTheConfiguredDefaultsInOrderUpToTheFirstGap)
{
    struct Case
    {
        const char* what;
        std::map<int, const char*> keys;
        int row;
    };
    const Case cases[] = {
        {"no keys", {}, 0},
        {"the first key matches", {{0, "JACK: USB Speakers"}}, 1},
        {"the second key matches", {{0, "ALSA: Elsewhere"}, {1, "SEARCH:USB"}}, 1},
        {"the first matching key wins", {{0, "ALSA: Speakers"}, {1, "JACK: USB Speakers"}}, 0},
        {"a gap ends the search", {{0, "ALSA: Elsewhere"}, {2, "JACK: USB Speakers"}}, 0},
        {"nothing matches", {{0, "ALSA: Elsewhere"}, {1, "SEARCH:Phones"}}, 0},
    };
    GearOptions& options = make();
    for (const Case& c : cases) {
        clearDefaults();
        for (const auto& [i, value] : c.keys)
            setDefault(i, QString::fromUtf8(value));
        EXPECT_EQ(options.defaultOutputRow(), c.row) << c.what;
        EXPECT_EQ(options.selectedExternalOutputName(), external().index(c.row, 0).data(34).toString()) << c.what;
    }
}

TEST_F(GearOptionsDefaultsTest, WithoutDevicesNothingIsFoundAndNoNameIsSelected)
{
    manager.unregisterItem(&speakers);
    manager.unregisterItem(&usb);
    setDefault(0, QStringLiteral("SEARCH:"));
    GearOptions& options = make();
    EXPECT_EQ(options.findOutputRow(QStringLiteral("SEARCH:")), -1);
    EXPECT_EQ(options.defaultOutputRow(), 0);
    EXPECT_EQ(options.selectedExternalOutputName(), QString());
    options.parseRoutingText(QString());
    EXPECT_TRUE(targets(&deck).empty());
}

// The default routing plays source 0 on the default device's channels 0 and 1; the marker is case-sensitive.
TEST_F(GearOptionsDefaultsTest, EmptyAndAnyTextsRouteTheFirstSourceToTheDefaultDevice)
{
    struct Case
    {
        const char* text;
        bool routed;
    };
    const Case cases[] = {
        {"", true},
        {"{ANY}", true},
        {"{ANY}x", true},
        {"{\"external\":\"ANY\"}", true},
        {"{ \"external\": \"ANY\", \"internal\": []}", true},
        {"{any}", false}, // read as JSON, which rejects it
        {"ANY", false},
    };
    setDefault(0, QStringLiteral("SEARCH:USB"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        GearOptions& routing = make();
        routing.addAudioSource(&aux);
        external().setOutputNames({QStringLiteral("Master"), QStringLiteral("AUX")});
        // Channels that the default routing must put back to 0 and 1.
        external().setLeftChannel(1, 0, 6);
        external().setRightChannel(1, 0, 7);
        routing.parseRoutingText(QString::fromUtf8(c.text));
        settle();
        EXPECT_EQ(externalSelected(1, 0), c.routed);
        EXPECT_FALSE(externalSelected(0, 0));
        EXPECT_FALSE(externalSelected(1, 1)) << "only source 0 is routed";
        if (c.routed) {
            EXPECT_EQ(routes(&deck, &usb), (std::vector<std::vector<int>>{{0, 1}}));
            EXPECT_EQ(external().getSelectedLeftChannel(1, 0), 0);
            EXPECT_EQ(external().getSelectedRightChannel(1, 0), 1);
        } else {
            EXPECT_TRUE(targets(&deck).empty());
        }
        EXPECT_TRUE(targets(&aux).empty());
        options.reset();
    }
}

} // namespace
} // namespace kestro::test
