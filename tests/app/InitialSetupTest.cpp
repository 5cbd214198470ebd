// The first-run setup's steps that need no window: buttons by origin, the routing rewrite, the controller choice and
// the stored choice.
#include "os/file/AppLocations.h"
#include "app/InitialSetup.h"
#include "common/JsonReader.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QVariantList>
#include <QVariantMap>

namespace
{

using namespace app::setup;

// Fixture for the tests that go through QSettings. The button and routing tests pass everything in
// as arguments, so they use plain TEST and need no store.
class InitialSetupTest : public kestro::test::TempHomeTest
{
  protected:
    // The tests construct QSettings without arguments, which takes its location from
    // application-wide state, so the store is configured before a test body creates its first one.
    void SetUp() override { os::file::configureSettingsStore(); }
};

TEST(InitialSetupButtons, FollowTheOrigin)
{
    struct Case
    {
        const char* origin;
        bool known;
        const char* confirm;
        int confirmWidth;
        const char* cancel;
        int cancelWidth;
    };
    // Origins match exactly: the lower-case spelling of the first row is as unknown as a made-up
    // word. An unknown origin gives empty texts and zero widths, not a default pair of buttons.
    const Case cases[] = {
        {"INITIATED_FROM_MENU", true, "Write settings", 120, "Cancel", 67},
        {"INITIATED_FROM_STARTUP", true, "Finish", 67, "Skip", 67},
        {"initiated_from_menu", false, "", 0, "", 0},
        {"SOMEWHERE", false, "", 0, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.origin);
        const Buttons buttons = buttonsFor(QString::fromLatin1(c.origin));
        EXPECT_EQ(buttons.known, c.known);
        EXPECT_EQ(buttons.confirmText, QLatin1String(c.confirm));
        EXPECT_EQ(buttons.confirmWidth, c.confirmWidth);
        EXPECT_EQ(buttons.cancelText, QLatin1String(c.cancel));
        EXPECT_EQ(buttons.cancelWidth, c.cancelWidth);
    }
}

// The rewritten "external" list of a routing text, as "name:master(selected,left,right)/phones(...)" per entry.
QString externalSummary(const QString& routing)
{
    QVariantMap map;
    // Text that does not parse gives this marker, while readable text without entries gives an
    // empty string, so a failed comparison tells the two apart.
    if (!common::JsonReader::parse(routing, map))
        return QStringLiteral("<unreadable>");
    QStringList entries;
    // A missing "external" key reads as an empty list, so the loop is skipped and the summary is
    // empty.
    for (const QVariant& entry : map.value(QStringLiteral("external")).toList()) {
        const QVariantMap fields = entry.toMap();
        const QVariantMap selections = fields.value(QStringLiteral("selections")).toMap();
        // The number is the entry's own "index" field, not its place in the list, so "1:JACK:
        // default" also checks the index that an appended entry was given.
        QString text = QStringLiteral("%1:%2").arg(fields.value(QStringLiteral("index")).toInt())
                           .arg(fields.value(QStringLiteral("name")).toString());
        // The fixed key order keeps the summary independent of the order in the map. A role that
        // is absent is left out, which differs from one that is present but not selected, such as
        // "Headphones(0,2,3)".
        for (const char* key : {"Master", "Headphones"}) {
            if (!selections.contains(QLatin1String(key)))
                continue;
            const QVariantMap output = selections.value(QLatin1String(key)).toMap();
            text += QStringLiteral(" %1(%2,%3,%4)")
                        .arg(QLatin1String(key))
                        .arg(output.value(QStringLiteral("selected")).toBool() ? 1 : 0)
                        .arg(output.value(QStringLiteral("selectedleft")).toInt())
                        .arg(output.value(QStringLiteral("selectedright")).toInt());
        }
        entries << text;
    }
    return entries.join(QStringLiteral(" | "));
}

TEST(InitialSetupRouting, TheChosenOutputFeedsTheMasterOfEveryEntryThatDid)
{
    // The first entry feeds both roles, master on 0 and 1 and headphones on 2 and 3. The second is
    // the device to be chosen, with its master off and no headphones entry, so one rewrite must
    // switch one entry off and the other on.
    const QString twoDevices = QStringLiteral(
        "{\"external\":[{\"index\":0,\"name\":\"ALSA: Card\",\"selections\":{\"Master\":{\"index\":0,\"selected\":true,"
        "\"selectedleft\":0,\"selectedright\":1},\"Headphones\":{\"index\":1,\"selected\":true,\"selectedleft\":2,"
        "\"selectedright\":3}}},{\"index\":1,\"name\":\"JACK: default\",\"selections\":{\"Master\":{\"index\":0,"
        "\"selected\":false,\"selectedleft\":0,\"selectedright\":1}}}]}");
    // The only entry is neither selected for the master nor the chosen device, so there is nothing
    // to move and a new entry is needed.
    const QString notToMaster = QStringLiteral(
        "{\"external\":[{\"index\":0,\"name\":\"ALSA: Card\",\"selections\":{\"Master\":{\"index\":0,\"selected\":false,"
        "\"selectedleft\":0,\"selectedright\":1}}}]}");
    // Master pair first, then headphones pair. None of these numbers occurs in the texts above, so
    // the summary shows which channels were rewritten and which were kept.
    const Channels channels{4, 5, 6, 7};
    struct Case
    {
        const char* what;
        QString routing;
        // In these rows 1 is a deck, whose rewrite handles the master only, and 2 is a mixer,
        // whose headphones are rewritten as well.
        int gearType;
        const char* expected;
    };
    // In the first row both entries get master channels 4 and 5, but only the one named "JACK:
    // default" is selected. In the third row the unselected card keeps its 0 and 1, and the
    // appended entry takes the next index, 1.
    const Case cases[] = {
        {"a deck moves to the chosen device; its headphones entry is left alone", twoDevices, 1,
         "0:ALSA: Card Master(0,4,5) Headphones(1,2,3) | 1:JACK: default Master(1,4,5)"},
        {"a mixer's headphones follow, also onto an entry that had none", twoDevices, 2,
         "0:ALSA: Card Master(0,4,5) Headphones(0,6,7) | 1:JACK: default Master(1,4,5) Headphones(1,6,7)"},
        {"nothing fed the master: the device is appended", notToMaster, 1,
         "0:ALSA: Card Master(0,0,1) | 1:JACK: default Master(1,4,5)"},
        {"no external list counts as an empty one", QStringLiteral("{\"internal\":[]}"), 1,
         "0:JACK: default Master(1,4,5)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Eight channels cover the highest one used, 7 counted from 0, so the channel count never
        // turns a role off in this table.
        EXPECT_EQ(externalSummary(rewriteRouting(c.routing, c.gearType, QStringLiteral("JACK: default"), channels, 8)),
                  QLatin1String(c.expected));
    }
    // Broken text is not treated like a text that lacks the list: the latter gets an entry for the
    // device, the former gives an empty result. QString compares null and empty as equal, so
    // either would pass.
    EXPECT_EQ(rewriteRouting(QStringLiteral("{\"external\":["), 1, QStringLiteral("JACK: default"), channels, 8),
              QString())
        << "an unreadable text becomes empty: the configured default output";
    EXPECT_EQ(rewriteRouting(QString(), 1, QStringLiteral("JACK: default"), channels, 8), QString());
}

// A role is selected on the chosen output only where the output has its channels: a mixer's headphones on 3-4 need
// four channels; an output whose count is not known is taken as stereo; master channels the output lacks are not
// selected either (the entry that is added says so too).
TEST(InitialSetupRouting, ARoleIsSelectedOnlyWhereTheChosenOutputHasItsChannels)
{
    // The only entry is already the chosen device with its master on, so what changes from row to
    // row comes from the channels and the channel count alone.
    const QString mixer = QStringLiteral(
        "{\"external\":[{\"index\":0,\"name\":\"JACK: out\",\"selections\":{\"Master\":{\"index\":0,\"selected\":true,"
        "\"selectedleft\":0,\"selectedright\":1},\"Headphones\":{\"index\":2,\"selected\":false,\"selectedleft\":0,"
        "\"selectedright\":1}}}]}");
    const Channels standard{0, 1, 2, 3};
    // Moves the master to the second pair, which a stereo output lacks, and the headphones to 4
    // and 5, which would need six channels.
    const Channels highMaster{2, 3, 4, 5};
    struct Case
    {
        const char* what;
        QString routing;
        int gearType;
        Channels channels;
        // 0 means that the count is not known.
        int deviceChannels;
        const char* expected;
    };
    // Channels count from 0, so a pair fits when its right channel is below the device's count.
    // With three channels the master's 1 fits but the headphones' 3 does not; with four both do.
    // The channel numbers are written even where the role stays unselected, as in "Master(0,2,3)".
    const Case cases[] = {
        {"two channels: the headphones are not routed", mixer, 2, standard, 2,
         "0:JACK: out Master(1,0,1) Headphones(0,2,3)"},
        {"three channels: not enough for 3-4", mixer, 2, standard, 3, "0:JACK: out Master(1,0,1) Headphones(0,2,3)"},
        {"four channels: master and headphones", mixer, 2, standard, 4, "0:JACK: out Master(1,0,1) Headphones(1,2,3)"},
        {"a count not known is stereo", mixer, 2, standard, 0, "0:JACK: out Master(1,0,1) Headphones(0,2,3)"},
        {"master on 3-4 of a stereo output", mixer, 2, highMaster, 2, "0:JACK: out Master(0,2,3) Headphones(0,4,5)"},
        {"the appended entry on a stereo output", QStringLiteral("{\"external\":[]}"), 1, highMaster, 2,
         "0:JACK: out Master(0,2,3)"},
        {"the appended entry on a four-channel output", QStringLiteral("{\"external\":[]}"), 1, highMaster, 4,
         "0:JACK: out Master(1,2,3)"},
        {"a mixer's appended entry on a four-channel output has its headphones", QStringLiteral("{\"external\":[]}"),
         2, standard, 4, "0:JACK: out Master(1,0,1) Headphones(1,2,3)"},
        {"a mixer's appended entry on a stereo output: headphones not routed", QStringLiteral("{\"external\":[]}"), 2,
         standard, 2, "0:JACK: out Master(1,0,1) Headphones(0,2,3)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(externalSummary(
                      rewriteRouting(c.routing, c.gearType, QStringLiteral("JACK: out"), c.channels, c.deviceChannels)),
                  QLatin1String(c.expected));
    }
}

TEST_F(InitialSetupTest, MissingChannelSettingsGiveTheFirstTwoPairs)
{
    // Read before the test stores any channel, so these are the fallback values.
    Channels channels = configuredChannels();
    EXPECT_EQ(QList<int>({channels.masterLeft, channels.masterRight, channels.headphonesLeft, channels.headphonesRight}),
              QList<int>({0, 1, 2, 3}));
    // The second call must return the new value, so the channels are read from the store on each
    // call and not kept from the first.
    QSettings().setValue(QStringLiteral("appconfiguration/default_audio_headphones_right_channel"), 9);
    EXPECT_EQ(configuredChannels().headphonesRight, 9);
}

TEST_F(InitialSetupTest, TheNamedStoredControllerBecomesTheOnlySelectedOne)
{
    QSettings settings;
    const QString group = QStringLiteral("GearTypePlayer_0/GearTypePlayer_0_controller/");
    // Numbers 1 and 2 are left out on purpose: the search for a name has to get past the gap to
    // find number 3.
    settings.setValue(group + "device_name_0", QStringLiteral("Pad"));
    settings.setValue(group + "device_name_3", QStringLiteral("Deck Controller"));
    settings.setValue(group + "device_selected_0", true);
    settings.setValue(group + "device_selected_3", false);

    // The result is the number in the key, 3, not the position among the stored names, which would
    // be 1.
    EXPECT_EQ(selectStoredController(QStringLiteral("Deck Controller")), 3);
    EXPECT_FALSE(settings.value(group + "device_selected_0").toBool());
    EXPECT_TRUE(settings.value(group + "device_selected_3").toBool());

    // An unknown name is not a harmless query: besides returning -1 it clears the selection that
    // the previous call gave to number 3.
    EXPECT_EQ(selectStoredController(QStringLiteral("Unknown")), -1);
    EXPECT_FALSE(settings.value(group + "device_selected_0").toBool());
    EXPECT_FALSE(settings.value(group + "device_selected_3").toBool()) << "none stays selected";
}

TEST_F(InitialSetupTest, TheChoiceReplacesTheDefaultListsUpToTheirGapAndCompletesTheSetup)
{
    QSettings settings;
    // The missing number 2 ends the list, so 0 and 1 belong to the old defaults and 3 lies outside
    // them.
    for (int index : {0, 1, 3})
        settings.setValue(QStringLiteral("appconfiguration/default_audio_%1").arg(index), index);
    settings.setValue(QStringLiteral("appconfiguration/default_control_0"), QStringLiteral("old"));

    storeChoice(QStringLiteral("JACK: default"), QStringLiteral("Pad"));

    QSettings after;
    EXPECT_EQ(after.value(QStringLiteral("appconfiguration/default_audio_0")).toString(), QStringLiteral("JACK: default"));
    // The new list has one entry, so the old number 1 must be removed; left in place, it would
    // still follow directly after the new number 0.
    EXPECT_FALSE(after.contains(QStringLiteral("appconfiguration/default_audio_1")));
    EXPECT_EQ(after.value(QStringLiteral("appconfiguration/default_audio_3")).toInt(), 3) << "beyond the gap";
    EXPECT_EQ(after.value(QStringLiteral("appconfiguration/default_control_0")).toString(), QStringLiteral("Pad"));
    // Besides the default lists, the choice is kept under the setup's own keys together with the
    // flag that marks it as done.
    EXPECT_TRUE(after.value(QStringLiteral("initial_setup/initial_setup_complete")).toBool());
    EXPECT_EQ(after.value(QStringLiteral("initial_setup/selected_audio_device")).toString(),
              QStringLiteral("JACK: default"));
    EXPECT_EQ(after.value(QStringLiteral("initial_setup/selected_control_device")).toString(), QStringLiteral("Pad"));
}

TEST_F(InitialSetupTest, TheProposalIsTheStoredChoiceWhenThereIsOne)
{
    QSettings settings;
    // These are the two keys that storeChoice writes, so a later run of the setup proposes what an
    // earlier one stored.
    settings.setValue(QStringLiteral("initial_setup/selected_audio_device"), QStringLiteral("JACK: stored"));
    settings.setValue(QStringLiteral("initial_setup/selected_control_device"), QStringLiteral("Stored Pad"));
    const Proposal stored = proposal();
    EXPECT_EQ(stored.audioDevice, QStringLiteral("JACK: stored"));
    EXPECT_EQ(stored.controlDevice, QStringLiteral("Stored Pad"));
}

} // namespace
