// Writing and reading the routing text of the gear options.

#include "GearOptionsFixture.h"
#include "GuiApplication.h"
#include "workspace/Layout.h"
#include "workspace/LayoutFile.h"
#include "workspace/LayoutItem.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

namespace kestro::test
{
namespace
{

using GearOptionsRoutingTextTest = GearOptionsFixture;

// One cell of the external model as a value: its selection flag and its channel pair. The
// defaulted comparison lets whole snapshots be compared at once, so a changed channel counts even
// in a cell that is not selected.
struct CellState
{
    bool selected;
    int left;
    int right;
    bool operator==(const CellState&) const = default;
};

// Goes column by column, so cell (row, column) lands at column * rowCount() + row. With two
// devices, cell (1, 0) is element 1 and cell (0, 1) is element 2. Two snapshots can be compared
// cell by cell if both models have the same devices and sources in the same order.
std::vector<CellState> cells(const OutputExternalListModel& model)
{
    std::vector<CellState> all;
    for (int column = 0; column < model.columnCount(); ++column) {
        for (int row = 0; row < model.rowCount(); ++row) {
            all.push_back({model.isOutputSelected(row, column), model.getSelectedLeftChannel(row, column),
                           model.getSelectedRightChannel(row, column)});
        }
    }
    return all;
}

// A deck with two devices, playing on the first one's channels 0 and 1, and the mixer as its only internal output.
TEST_F(GearOptionsRoutingTextTest, TheDeckExampleIsWrittenByteForByte)
{
    addInternal(0);
    GearOptions& options = make();
    // Just the flag is set. The channels 0 and 1 in the expected text are what the cells hold from
    // the start, and the second device's unselected cell writes them as well.
    external().setSelectedOutput(0, 0, true);
    // The uid is spliced in from the gear, since each gear has a uuid of its own and a literal
    // could not match it.
    const QString expected =
        QStringLiteral("{ \"external\": ["
                       "{\"index\":0,\"name\":\"ALSA: Speakers\",\"selections\":{\"Master\":{\"index\":0,"
                       "\"selected\":true,\"selectedleft\":0,\"selectedright\":1}}},"
                       "{\"index\":1,\"name\":\"JACK: USB Speakers\",\"selections\":{\"Master\":{\"index\":0,"
                       "\"selected\":false,\"selectedleft\":0,\"selectedright\":1}}}"
                       "], \"internal\": ["
                       "{\"index\":0,\"name\":\"Mixer\",\"selections\":{\"Master\":{\"index\":0,\"selected\":false}},"
                       "\"uid\":\"") +
        internalGears[0].uuid() + QStringLiteral("\"}]}");
    EXPECT_EQ(options.routingText(), expected);

    // The extra map goes last; an internal output without gear writes the uid 0.
    options.setExtraRoutingInfo({{QStringLiteral("signalOrder"), QVariantList{2, 1}}});
    // Takes away the owner but not the row: the entry is still expected under its name "Mixer",
    // with a changed uid.
    registry.erase(&internal[0]);
    QString withExtra = expected;
    // The quotes on both sides of the uuid are part of the match, so the value turns from a quoted
    // string into the bare number 0.
    withExtra.replace(QStringLiteral("\"uid\":\"") + internalGears[0].uuid() + QLatin1Char('"'),
                      QStringLiteral("\"uid\":0"));
    // Drops the closing brace of the whole object. The part appended next brings its own, which
    // puts extraInfo inside the object rather than behind it.
    withExtra.chop(1);
    withExtra += QStringLiteral(", \"extraInfo\":{\"signalOrder\":[2,1]}}");
    EXPECT_EQ(options.routingText(), withExtra);
}

// Two sources on two devices are written by one options object and read by another that starts out
// with nothing selected. The cells, the routes, the extra map and finally the text itself have to
// come out the same.
TEST_F(GearOptionsRoutingTextTest, WritingThenReadingRestoresEveryExternalCell)
{
    GearOptions& first = make();
    first.addAudioSource(&aux);
    // The names become the keys of each device's selections in the text, so the reading side below
    // has to set the same ones before it parses.
    external().setOutputNames({QStringLiteral("Master"), QStringLiteral("AUX")});
    external().setLeftChannel(1, 0, 4);
    external().setRightChannel(1, 0, 5);
    external().setSelectedOutput(1, 0, true);
    external().setSelectedOutput(0, 1, true);
    external().setLeftChannel(0, 0, 1); // an unselected cell keeps its channels as well
    external().setRightChannel(0, 0, 0);
    first.setExtraRoutingInfo({{QStringLiteral("crossAssign"), QVariantMap{{QStringLiteral("1"), 2}}}});
    // Element by element this is {false, 1, 0} and {true, 4, 5} for Master, then {true, 0, 1} and
    // {false, 0, 1} for AUX. The swapped pair of the first cell differs from the initial 0 and 1,
    // so losing it would show.
    const std::vector<CellState> written = cells(external());
    const QString text = first.routingText();
    // Ends the writer, so the reference first must not be used from here on. The two asserts make
    // sure that its routes went with it; otherwise routes left over from the writer could pass for
    // restored ones.
    options.reset();
    ASSERT_TRUE(targets(&deck).empty());
    ASSERT_TRUE(targets(&aux).empty());

    GearOptions& second = make();
    second.addAudioSource(&aux);
    external().setOutputNames({QStringLiteral("Master"), QStringLiteral("AUX")});
    second.parseRoutingText(text);
    settle();
    EXPECT_EQ(cells(external()), written);
    EXPECT_EQ(routes(&deck, &usb), (std::vector<std::vector<int>>{{4, 5}}));
    EXPECT_TRUE(routes(&deck, &speakers).empty());
    EXPECT_EQ(routes(&aux, &speakers), (std::vector<std::vector<int>>{{0, 1}}));
    EXPECT_EQ(second.getExtraRoutingInfo(),
              (QVariantMap{{QStringLiteral("crossAssign"), QVariantMap{{QStringLiteral("1"), 2}}}}));
    // Writing again has to give the same text, so a layout that is loaded and saved unchanged
    // keeps its routing text, extra map included.
    EXPECT_EQ(second.routingText(), text);
}

// Internal outputs are found by their owner's uuid, wherever their rows are now.
TEST_F(GearOptionsRoutingTextTest, WritingThenReadingRestoresTheInternalSelectionByUid)
{
    for (size_t i = 0; i < 3; ++i)
        addInternal(i);
    make();
    internalModel().setSelectedOutput(2, 0, true); // "Effects 2"
    settle();
    // Without a route at this point the text would hold no selection, and the checks after reading
    // would prove nothing.
    ASSERT_EQ(routes(&deck, &internal[2]).size(), 1u);
    const QString text = options->routingText();
    options.reset();
    ASSERT_TRUE(targets(&deck).empty());

    // Moves internal[2] from row 2 to row 1 and puts the mixer on row 2. The text was written
    // while the selected output was on row 2, so a reader going by position would now select the
    // mixer.
    removeInternal(0); // the mixer comes back behind the effects units
    addInternal(0);
    make();
    // Guards the setup: if the rows had not moved, finding the output by position would pass as
    // well.
    ASSERT_EQ(internalModel().item(1)->node, &internal[2]);
    options->parseRoutingText(text);
    settle();
    EXPECT_TRUE(internalSelected(1, 0));
    EXPECT_FALSE(internalSelected(0, 0));
    EXPECT_FALSE(internalSelected(2, 0));
    EXPECT_EQ(targets(&deck), (std::vector<const engine::DataReadAbs*>{&internal[2]}));
}

// With no source there is nothing to route. The last of the three texts is well formed and names a
// device that is present, yet it selects nothing and its extraInfo is not taken over either. The
// device rows stay listed throughout.
TEST_F(GearOptionsRoutingTextTest, AGearWithoutSourcesWritesNothingAndIgnoresEveryText)
{
    addInternal(0);
    GearOptions& options = make(nullptr);
    EXPECT_EQ(options.sourceCount(), 0);
    EXPECT_EQ(options.routingText(), QString());
    for (const QString& text :
         {QString(), QStringLiteral("{ANY}"),
          QStringLiteral("{ \"external\": [{\"index\":0,\"name\":\"ALSA: Speakers\",\"selections\":{\"Master\":"
                         "{\"index\":0,\"selected\":true,\"selectedleft\":0,\"selectedright\":1}}}], "
                         "\"internal\": [], \"extraInfo\":{\"a\":1}}")}) {
        options.parseRoutingText(text);
        settle();
        EXPECT_EQ(external().rowCount(), 2);
        EXPECT_FALSE(externalSelected(0, 0));
        EXPECT_TRUE(options.getExtraRoutingInfo().isEmpty());
    }
}

// Reading changes the cells a text names and does not reset the model first. The first device is
// not in this text, so its selection made by hand and its route on channels 0 and 1 survive.
TEST_F(GearOptionsRoutingTextTest, CellsATextDoesNotMentionKeepTheirState)
{
    GearOptions& options = make();
    external().setSelectedOutput(0, 0, true);
    // Gives the cell a left channel that differs from the text's 6, so the route on 6 and 7 shows
    // that a mentioned cell takes its channels from the text.
    external().setLeftChannel(1, 0, 2);
    options.parseRoutingText(
        QStringLiteral("{ \"external\": [{\"index\":1,\"name\":\"JACK: USB Speakers\",\"selections\":{\"Master\":"
                       "{\"index\":0,\"selected\":true,\"selectedleft\":6,\"selectedright\":7}}}], \"internal\": []}"));
    settle();
    EXPECT_TRUE(externalSelected(0, 0));
    EXPECT_TRUE(externalSelected(1, 0));
    EXPECT_EQ(routes(&deck, &speakers), (std::vector<std::vector<int>>{{0, 1}}));
    EXPECT_EQ(routes(&deck, &usb), (std::vector<std::vector<int>>{{6, 7}}));
}

// A layout from another machine: members naming devices this one lacks are left out, and a first source left
// without any route plays on the default device instead.
TEST_F(GearOptionsRoutingTextTest, MissingDevicesAreSkippedAndASilentSourceFallsBackToTheDefault)
{
    const QString missingMaster =
        QStringLiteral("{ \"external\": [{\"index\":0,\"name\":\"ALSA: Elsewhere\",\"selections\":{\"Master\":"
                       "{\"index\":0,\"selected\":true,\"selectedleft\":2,\"selectedright\":3}}}], \"internal\": []}");
    // Differs from the text above in the source it names, the second one instead of the first. The
    // two texts together show which source gets the fallback.
    const QString missingAux =
        QStringLiteral("{ \"external\": [{\"index\":0,\"name\":\"ALSA: Elsewhere\",\"selections\":{\"AUX\":"
                       "{\"index\":1,\"selected\":true,\"selectedleft\":2,\"selectedright\":3}}}], \"internal\": []}");
    // The default is the second device, so a fallback shows up on row 1 and cannot be mistaken for
    // simply taking the first row.
    setDefault(0, QStringLiteral("JACK: USB Speakers"));

    make().addAudioSource(&aux);
    external().setOutputNames({QStringLiteral("Master"), QStringLiteral("AUX")});
    options->parseRoutingText(missingAux);
    settle();
    // Two devices times two sources make four cells, all still unselected on 0 and 1. The channels
    // 2 and 3 meant for the missing device must not end up in another row.
    EXPECT_EQ(cells(external()), (std::vector<CellState>(4, CellState{false, 0, 1}))) << "no cell takes its values";
    EXPECT_TRUE(targets(&deck).empty());
    EXPECT_TRUE(targets(&aux).empty());

    options->parseRoutingText(missingMaster);
    settle();
    EXPECT_TRUE(externalSelected(1, 0)) << "the default device";
    EXPECT_EQ(routes(&deck, &usb), (std::vector<std::vector<int>>{{0, 1}}));

    // A source that still has a route keeps just that one.
    options.reset();
    make();
    // With this route in place the first source is not silent after the missing device is skipped,
    // so the default device on row 1 stays unselected.
    external().setSelectedOutput(0, 0, true);
    options->parseRoutingText(missingMaster);
    settle();
    EXPECT_FALSE(externalSelected(1, 0));
    EXPECT_EQ(targets(&deck), (std::vector<const engine::DataReadAbs*>{&speakers}));
}

// A gear on the default route (no routing text yet, as after a first start) with headphones among its outputs: they
// play on the configured headphone channels where the default device has them, and stay unrouted where it does not.
TEST_F(GearOptionsRoutingTextTest, TheDefaultRouteGivesHeadphonesTheirConfiguredChannelsWhereTheDeviceHasThem)
{
    SilentNode phones;
    manager.registerItem(&deckGear, &phones, false, true, "Phones", kBuiltInStage, 0, 2);
    // A left channel of -1 means that the case writes no headphone settings and runs on the
    // built-in channels. The two lists are the routes expected from the headphones to each device;
    // an empty list means no route.
    struct Case
    {
        const char* what;
        const char* device;
        int left;
        int right;
        std::vector<std::vector<int>> speakers;
        std::vector<std::vector<int>> usb;
    };
    // Channels count from 0, so "3-4" is the pair 2 and 3. The eight-channel device ends at
    // channel 7: the pair 6 and 7 just fits, while 8 and 9 lie past it. The stereo device has 0
    // and 1, so the default pair 2 and 3 finds no place there, and the headphones stay silent
    // instead of moving onto the master's channels.
    const Case cases[] = {
        {"eight channels, 3-4 by default", "JACK: USB Speakers", -1, -1, {}, {{2, 3}}},
        {"eight channels, configured 7-8", "JACK: USB Speakers", 6, 7, {}, {{6, 7}}},
        {"eight channels, configured past them", "JACK: USB Speakers", 8, 9, {}, {}},
        {"a stereo device", "ALSA: Speakers", -1, -1, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Settings outlive a single pass of the loop. The last case writes no headphone channels
        // and must not run on the 8 and 9 of the case before it.
        clearDefaults();
        setDefault(0, QLatin1String(c.device));
        if (c.left >= 0) {
            // Written before the options are made and the text is read, so the values are in place
            // whichever of the two steps looks them up.
            QSettings settings;
            settings.setValue(QStringLiteral("appconfiguration/default_audio_headphones_left_channel"), c.left);
            settings.setValue(QStringLiteral("appconfiguration/default_audio_headphones_right_channel"), c.right);
        }
        options.reset();
        make().addAudioSource(&aux);
        options->addAudioSource(&phones);
        external().setOutputNames({QStringLiteral("Master"), QStringLiteral("AUX"), QStringLiteral("Headphones")});
        // An empty text asks for the default routing. That covers the master and the headphones;
        // the second source, AUX, gets no route from it.
        options->parseRoutingText(QString());
        settle();
        EXPECT_EQ(routes(&phones, &speakers), c.speakers);
        EXPECT_EQ(routes(&phones, &usb), c.usb);
        EXPECT_FALSE(targets(&deck).empty()) << "the master plays on the default device";
        EXPECT_TRUE(targets(&aux).empty());
    }
    // The node is a local and the manager was handed its address. The options that route to it go
    // first, then its registration, both before it leaves scope.
    options.reset();
    manager.unregisterItem(&phones);
}

// A start with the USB interface unplugged: the deck plays on the default device meanwhile, saving the layout keeps
// the interface's routes in the file, and the next start with the interface present plays there again, and only
// there. A default the user chooses meanwhile is saved as chosen.
TEST_F(GearOptionsRoutingTextTest, RoutesOfAnAbsentDeviceSurviveTheLayoutFileAndApplyWhenItReturns)
{
    const QString onUsb = QStringLiteral(
        "{ \"external\": [{\"index\":0,\"name\":\"ALSA: Speakers\",\"selections\":{\"Master\":{\"index\":0,"
        "\"selected\":false,\"selectedleft\":0,\"selectedright\":1}}},{\"index\":1,\"name\":\"JACK: USB Speakers\","
        "\"selections\":{\"Master\":{\"index\":0,\"selected\":true,\"selectedleft\":2,\"selectedright\":3}}}], "
        "\"internal\": []}");
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Sends a routing text through a real layout file and returns what the parser reads back, or
    // an empty string if there is no layout or no item. The checks inside are EXPECT because
    // gtest's ASSERT macros return without a value, which a lambda returning QString cannot do.
    const auto throughLayoutFile = [&folder](const QString& output) {
        Layout layout;
        auto* item = new LayoutItem();
        item->setGearType(GEARTYPE_PLAYER);
        item->setOutput(output);
        layout.addItem(item);
        const QString path = folder.filePath(QStringLiteral("UserLayout0001.lof"));
        QFile file(path);
        // Both cases write to the same path. Truncate keeps the end of a longer earlier file from
        // staying behind the new content.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(layoutToBytes(layout));
        // Closing flushes the buffered bytes, so the parser, which opens the path itself, sees the
        // whole file.
        file.close();
        LayoutParser parser;
        EXPECT_TRUE(parser.parse(path)) << qPrintable(parser.errorString());
        // The caller owns the layout the parser hands out, hence the unique_ptr.
        std::unique_ptr<Layout> read(parser.layout());
        return read != nullptr && !read->items().isEmpty() ? read->items().front()->output() : QString();
    };
    // Takes the device away or brings it back under the same name, which is what ties a stored
    // route to it. Registered again it comes last, so it is on row 1 as before.
    const auto plugUsb = [this](bool in) {
        if (in)
            manager.registerItem(this, &usb, true, false, "JACK: USB Speakers", kOutputDevice, 8, 0);
        else
            manager.unregisterItem(&usb);
    };

    struct Case
    {
        const char* what;
        bool userChoosesSpeakers; // while the interface is away
        bool speakersAfter;
    };
    for (const Case c : {Case{"the stand-in is not saved", false, false}, Case{"a choice is saved", true, true}}) {
        SCOPED_TRACE(c.what);
        // Works on the second pass too, because each pass ends with the interface plugged in
        // again.
        plugUsb(false);
        make();
        options->parseRoutingText(onUsb);
        settle();
        ASSERT_EQ(external().rowCount(), 1);
        EXPECT_TRUE(externalSelected(0, 0)) << "the default plays while the interface is away";
        if (c.userChoosesSpeakers)
            external().setSelectedOutput(0, 0, true);
        // The model has no row for the interface now, so its entry in this text can come from
        // nowhere but the text read earlier.
        const QString saved = throughLayoutFile(options->routingText());
        EXPECT_TRUE(saved.contains(QStringLiteral("JACK: USB Speakers"))) << qPrintable(saved);
        options.reset();

        plugUsb(true);
        make();
        options->parseRoutingText(saved);
        settle();
        EXPECT_TRUE(externalSelected(1, 0)) << qPrintable(saved);
        EXPECT_EQ(external().getSelectedLeftChannel(1, 0), 2);
        EXPECT_EQ(external().getSelectedRightChannel(1, 0), 3);
        EXPECT_EQ(routes(&deck, &usb), (std::vector<std::vector<int>>{{2, 3}}));
        EXPECT_EQ(externalSelected(0, 0), c.speakersAfter);
        // Once the device has a row again, the entry kept for it must give way to that row.
        // Writing both would list the device twice.
        EXPECT_EQ(options->routingText().count(QStringLiteral("JACK: USB Speakers")), 1)
            << "a present device is written once";
        options.reset();
    }
}

// A start with a narrower interface under the same name (the device offers two channels, the deck's route is on
// channels 3-4): the route is refused, but saving keeps it in the layout file as it was read, byte for byte, and the
// next start with the wider interface plays there. A change the user makes to that cell meanwhile is saved instead.
TEST_F(GearOptionsRoutingTextTest, ARouteOnChannelsTheDeviceLacksIsKeptAndPlaysWhenTheDeviceIsWiderAgain)
{
    // Kept apart from the full text so that the checks below can search for exactly these bytes.
    const QString usbEntry = QStringLiteral(
        "{\"index\":1,\"name\":\"JACK: USB Speakers\",\"selections\":{\"Master\":{\"index\":0,\"selected\":true,"
        "\"selectedleft\":2,\"selectedright\":3}}}");
    const QString onUsb = QStringLiteral("{ \"external\": [{\"index\":0,\"name\":\"ALSA: Speakers\",\"selections\":"
                                         "{\"Master\":{\"index\":0,\"selected\":false,\"selectedleft\":0,"
                                         "\"selectedright\":1}}},") +
                          usbEntry + QStringLiteral("], \"internal\": []}");
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The search for the entry is made on what comes back from here, so its quotes and braces have
    // to survive both the writing and the parsing of the file.
    const auto throughLayoutFile = [&folder](const QString& output) {
        Layout layout;
        auto* item = new LayoutItem();
        item->setGearType(GEARTYPE_PLAYER);
        item->setOutput(output);
        layout.addItem(item);
        const QString path = folder.filePath(QStringLiteral("UserLayout0001.lof"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(layoutToBytes(layout));
        file.close();
        LayoutParser parser;
        EXPECT_TRUE(parser.parse(path)) << qPrintable(parser.errorString());
        std::unique_ptr<Layout> read(parser.layout());
        return read != nullptr && !read->items().isEmpty() ? read->items().front()->output() : QString();
    };
    // Registers the device anew with another width under an unchanged name. Unregistering first
    // works on each pass, since the device is registered whenever this is called.
    const auto usbWithChannels = [this](int channels) {
        manager.unregisterItem(&usb);
        manager.registerItem(this, &usb, true, false, "JACK: USB Speakers", kOutputDevice, channels, 0);
    };

    struct Case
    {
        const char* what;
        bool userChangesTheCell; // while the interface is narrow: plays it on its channels 1-2
        std::vector<std::vector<int>> wideRoutes;
    };
    // Untouched, the stored pair 2 and 3 plays again on eight channels. After the user's change
    // the cell was saved with 0 and 1, and the wider device keeps to those.
    const Case cases[] = {
        {"kept as read", false, {{2, 3}}},
        {"the user's change is saved instead", true, {{0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        usbWithChannels(2);
        make();
        options->parseRoutingText(onUsb);
        settle();
        EXPECT_TRUE(routes(&deck, &usb).empty()) << "the device lacks channels 3 and 4";
        EXPECT_FALSE(externalSelected(1, 0));
        if (c.userChangesTheCell) {
            // Selecting the cell is enough to play on 0 and 1, so the refused pair 2 and 3 was not
            // left behind in it.
            external().setSelectedOutput(1, 0, true);
            settle();
            ASSERT_EQ(routes(&deck, &usb), (std::vector<std::vector<int>>{{0, 1}}));
        } else {
            EXPECT_TRUE(options->routingText().contains(usbEntry)) << qPrintable(options->routingText());
        }
        const QString saved = throughLayoutFile(options->routingText());
        // The original entry is in the file exactly when the user left the cell alone. Writing it
        // after a change would undo that change at the next start.
        EXPECT_EQ(saved.contains(usbEntry), !c.userChangesTheCell) << qPrintable(saved);
        options.reset();

        usbWithChannels(8);
        make();
        options->parseRoutingText(saved);
        settle();
        EXPECT_EQ(routes(&deck, &usb), c.wideRoutes) << qPrintable(saved);
        EXPECT_TRUE(externalSelected(1, 0));
        // Compares the full list of targets: speakers saved as selected during the narrow start
        // would show up here as a second one.
        EXPECT_TRUE(targets(&deck) == (std::vector<const engine::DataReadAbs*>{&usb})) << "and only there";
        options.reset();
    }
}

TEST_F(GearOptionsRoutingTextTest, NamesWithTypographicQuotesRoundTrip)
{
    SilentNode quoted;
    // The bytes are UTF-8 for U+201D and U+2019, the same characters as in the check below. They
    // are not the ASCII quote that ends a JSON string, so the text must carry them unescaped. The
    // device comes behind the two existing ones, on row 2.
    addDevice(quoted, "ALSA: \xe2\x80\x9dStudio\xe2\x80\x99s\xe2\x80\x9d Monitors", kOutputDevice, 2);
    addInternal(0);
    GearOptions& first = make();
    external().setSelectedOutput(2, 0, true);
    const QString text = first.routingText();
    EXPECT_TRUE(text.contains(QStringLiteral("\"ALSA: \u201dStudio\u2019s\u201d Monitors\""))) << text.toStdString();
    options.reset();

    make().parseRoutingText(text);
    settle();
    EXPECT_TRUE(externalSelected(2, 0));
    EXPECT_EQ(targets(&deck), (std::vector<const engine::DataReadAbs*>{&quoted}));
    options.reset();
    // The node is a local, so it is unregistered after the options are gone, and the last entry of
    // registered is removed along with it.
    manager.unregisterItem(&quoted);
    registered.pop_back();
}

// A text the reader rejects applies what was read before the error; one that is not an object applies nothing.
TEST_F(GearOptionsRoutingTextTest, ABrokenTextAppliesWhatWasReadBeforeTheError)
{
    make();
    // Unlike an empty text, one that cannot be read does not bring the default routing: the deck
    // stays without a target.
    options->parseRoutingText(QStringLiteral("not json"));
    settle();
    EXPECT_TRUE(targets(&deck).empty());
    // The error is the comma right after the opening bracket of "internal". The external list is
    // complete by then, so its one entry still takes effect.
    options->parseRoutingText(
        QStringLiteral("{ \"external\": [{\"index\":1,\"name\":\"JACK: USB Speakers\",\"selections\":{\"Master\":"
                       "{\"index\":0,\"selected\":true,\"selectedleft\":0,\"selectedright\":1}}}], \"internal\": [,"));
    settle();
    EXPECT_TRUE(externalSelected(1, 0));
    EXPECT_EQ(targets(&deck), (std::vector<const engine::DataReadAbs*>{&usb}));
}

// A gear that takes options the way the concrete gears do.
class OptionsGear : public TestGear
{
  public:
    // The using declaration below makes setOptions callable from outside the class, so the test
    // can attach and detach options itself.
    OptionsGear()
        : TestGear(GEARTYPE_PLAYER, 0, nullptr)
    {}
    using Gear::setOptions;
};

// QML binds to these properties: each change is announced by its notifier, and only a change.
TEST_F(GearOptionsRoutingTextTest, PropertiesAnnounceTheirChanges)
{
    OptionsGear gear;
    // A spy counts from its construction on, so both exist before the first setOptions call.
    QSignalSpy externalModel(&gear, &Gear::outputExternalListModelChanged);
    QSignalSpy internalModel(&gear, &Gear::outputInternalListModelChanged);
    GearOptions& options = make();
    gear.setOptions(&options);
    // Reads by property name through the meta-object, as a QML binding does, so the property's
    // declaration is covered as well as its getter.
    EXPECT_EQ(gear.property("outputExternalListModel").value<OutputExternalListModel*>(),
              options.outputExternalListModel());
    EXPECT_EQ(externalModel.size(), 1);
    EXPECT_EQ(internalModel.size(), 1);
    gear.setOptions(&options);
    EXPECT_EQ(externalModel.size(), 1) << "the same models";
    // Going back to no options changes both models and is announced once for each, bringing both
    // counts to 2.
    gear.setOptions(nullptr);
    EXPECT_EQ(externalModel.size(), 2);
    EXPECT_EQ(internalModel.size(), 2);

    QSignalSpy extra(&options, &GearOptions::extraRoutingInfoChanged);
    const QVariantMap order{{QStringLiteral("signalOrder"), QStringList{QStringLiteral("Player 1")}}};
    options.setExtraRoutingInfo(order);
    EXPECT_EQ(extra.size(), 1);
    // setProperty reports that the property exists and took the value, not that anything changed.
    // The count after it shows that an equal map stays quiet.
    EXPECT_TRUE(options.setProperty("extraRoutingInfo", order));
    EXPECT_EQ(extra.size(), 1) << "the same map";
    // A text with nothing but extraInfo replaces the map and goes through the same notifier, so
    // the count moves from 1 to 2.
    options.parseRoutingText(QStringLiteral("{\"extraInfo\":{\"signalOrder\":[\"Player 2\"]}}"));
    EXPECT_EQ(extra.size(), 2);
    EXPECT_EQ(options.getExtraRoutingInfo().value(QStringLiteral("signalOrder")).toStringList(),
              QStringList{QStringLiteral("Player 2")});
}

} // namespace
} // namespace kestro::test
