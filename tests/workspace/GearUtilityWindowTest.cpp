// A gear's output, controller and options windows on the real components, opened through the real gear window and
// driven with the mouse: routing reaches the connection manager and the layout, a colour reaches the gear window.
#include "GearOptionsFixture.h"
#include "GearWindowFixture.h"
#include "SineGear.h"
#include "engine/DeviceClockSync.h"
#include "engine/output/BufferedDevice.h"
#include "engine/output/DeviceTestSupport.h"
#include "mappingui/DeviceListModelIf.h"
#include "support/QmlHarness.h"
#include "workspace/Layout.h"
#include "workspace/UtilityWindow.h"

#include <QPointer>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{

using kestro::test::findItem;
using kestro::test::SilentNode;
using kestro::test::SineGear;
using kestro::test::TestGear;

// Builds a gear window around a sine source in a user layout, with two devices and a mixer to
// route to. A test opens a utility window with open(), clicks in it through the view, and then
// checks the result on the far side: in the connection manager through routesTo(), in the layout
// item, or in the recorded sound.
class GearUtilityWindowTest : public kestro::test::GearWindowTestBase
{
  protected:
    void SetUp() override
    {
        GearWindowTestBase::SetUp();
        // A skip in the base's SetUp() returns from that function alone, so it has to be asked for
        // here. TearDown() still runs after a skip and then meets an empty node list and no
        // device.
        if (IsSkipped())
            return;
        QSettings().remove(QStringLiteral("appconfiguration"));
        addDevice(speakers, "ALSA: Speakers", 2);
        // The second device is a real one on an eight-channel virtual output, so the routed sine can be heard.
        auto output = std::make_unique<platform::audio::VirtualOutput>(8);
        // The raw pointer is taken before ownership moves into the device. It stays valid until
        // usbDevice is reset in TearDown().
        usbOutput = output.get();
        usbDevice = std::make_unique<engine::output::BufferedDevice>(std::move(output), String("JACK: USB Speakers"),
                                                                     &connections, &clocks);
        // The float format must agree with the one the routing test uses to decode the recording.
        usbDevice->setSampleRate(44100);
        usbDevice->setSampleFormat(engine::SampleFormat(engine::PCM_FLOAT));
        // Kept as the type in which connections name their nodes, so that routesTo() can compare
        // the pointers. The device is handed the connection manager itself and is not in `nodes`.
        usb = static_cast<engine::DataReadAbs*>(usbDevice.get());
        registry[&mixer] = &mixerGear;
        connections.registerItem(&mixerGear, &mixer, true, true, "Mixer", kInternalOutput | kTopLevelNode, 2, 2);
        // Added by hand because the mixer is registered with its own gear as owner and not through
        // addDevice(); without this TearDown() would leave it registered.
        nodes.push_back(&mixer);
        factory->setGearMaker(GEARTYPE_PLAYER, [this](int typeIndex, GearFactory* owner, QQmlContext*) {
            return new SineGear(typeIndex, owner, &connections, &registry);
        });
        showUserLayout();
        LayoutItem* item = newItem(GEARTYPE_PLAYER, 0.2, 0.15, 0.4, 0.6);
        // The cast relies on the maker set above, which returns a SineGear for the player type, so
        // the maker has to be in place before this call.
        gear = static_cast<SineGear*>(factory->createGear(GEARTYPE_PLAYER));
        window = manager().createWindowForItem(item);
        // Gear and window are told about each other before the gear is published and the window
        // added, so whatever reacts to those steps finds the pair complete.
        gear->setWindow(window);
        window->setGear(gear);
        factory->publishGear(gear);
        manager().addGearWindow(window, true);
        handedToLayout(item);
    }
    void TearDown() override
    {
        // The windows go first, since their contents refer to the gear's models, and then the
        // factory. The device follows while the connection manager and the clocks it was given are
        // still alive, and the remaining nodes are unregistered before the base tears down.
        destroyWindowManager();
        factory.reset();
        usbDevice.reset();
        for (SilentNode* node : nodes)
            connections.unregisterItem(node);
        GearWindowTestBase::TearDown();
    }

    void addDevice(SilentNode& node, const char* name, int channels)
    {
        connections.registerItem(this, &node, true, false, String::fromUtf8(name, std::strlen(name)),
                                 kOutputDevice | kTopLevelNode, channels, 0);
        // Remembered for TearDown(), which unregisters each node in this list.
        nodes.push_back(&node);
    }
    // The destination channels of every connection from the gear's source to `target`.
    std::vector<std::vector<int>> routesTo(const engine::DataReadAbs* target)
    {
        // Works on a copy of the source's entry. The outer vector has one element per connection,
        // the inner one its channels counted from 0: {{0, 1}} is a single connection to the first
        // two channels. An unknown source gives an empty result, just like a source without
        // connections to the target.
        ConnectionItem item;
        std::vector<std::vector<int>> found;
        if (connections.copyItem(gear->source(), item)) {
            for (const ItemConnection& connection : item.outputs) {
                if (connection.node == target)
                    found.push_back(connection.destinationChannels);
            }
        }
        return found;
    }
    UtilityWindow* open(const char* action)
    {
        // Takes the same path as an action from the window's content. The new window is then found
        // among the children by its id, which equals the action's name; the result is null when no
        // child has that id.
        window->handleAction(QString::fromLatin1(action), QVariant());
        settle();
        for (KavelWindow* child : window->childWindows()) {
            auto* utility = static_cast<UtilityWindow*>(child);
            if (utility->windowId() == QLatin1String(action))
                return utility;
        }
        return nullptr;
    }
    QQuickItem* part(const UtilityWindow* utility, const QString& name) { return findItem(utility->content(), name); }
    // Clicks the middle of a named part of a utility window, on the view, and lets the actions run.
    void click(const UtilityWindow* utility, const QString& name, QPointF at = QPointF(-1, -1))
    {
        QQuickItem* item = part(utility, name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        // A negative x stands for "the middle"; other values are taken as a position inside the
        // item.
        if (at.x() < 0)
            at = QPointF(item->width() / 2, item->height() / 2);
        QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, item->mapToScene(at).toPoint());
        settle(60);
    }

    // Declared ahead of the device and the nodes, which use them, and therefore destroyed after
    // them.
    ConnectionManager connections;
    DeviceClockSync clocks;
    SourceGearRegistry registry;
    SilentNode speakers;
    std::unique_ptr<engine::output::BufferedDevice> usbDevice;
    platform::audio::VirtualOutput* usbOutput = nullptr;
    engine::DataReadAbs* usb = nullptr;
    kestro::test::MixingNode mixer;
    TestGear mixerGear{GEARTYPE_MIXER, 0, nullptr};
    std::vector<SilentNode*> nodes;
    SineGear* gear = nullptr;
    GearWindow* window = nullptr;
};

TEST_F(GearUtilityWindowTest, OutputWindowRoutesTheSourceAndStoresTheRouting)
{
    UtilityWindow* output = open("ACTION_OUTPUT");
    ASSERT_NE(output, nullptr);
    ASSERT_NE(output->content(), nullptr);
    // The window must hold the gear's own model objects, so that a click in it changes the gear's
    // routing directly.
    EXPECT_EQ(output->contentProperty("externalOutputModel").value<QObject*>(), gear->outputExternalListModel());
    EXPECT_EQ(output->contentProperty("internalOutputModel").value<QObject*>(), gear->outputInternalListModel());
    Layout* layout = manager().currentLayout();
    ASSERT_NE(layout, nullptr);
    LayoutItem* item = window->layoutItem();
    ASSERT_NE(item, nullptr);

    // The second device's "Master": the source plays there on its first two channels, and the layout keeps it.
    layout->setDirty(true);
    // The layout was marked dirty just before, so finding it not dirty further down shows that the
    // click led to a save. "toggle_1_0" is the second device at the first output, "Master".
    click(output, QStringLiteral("toggle_1_0"));
    EXPECT_EQ(routesTo(usb), (std::vector<std::vector<int>>{{0, 1}}));
    EXPECT_EQ(item->output(), gear->routingText());
    EXPECT_TRUE(item->output().contains(QStringLiteral("\"name\":\"JACK: USB Speakers\",\"selections\":{\"Master\":"
                                                       "{\"index\":0,\"selected\":true")))
        << item->output().toStdString();
    EXPECT_FALSE(layout->isDirty()) << "the layout was saved";
    EXPECT_TRUE(part(output, QStringLiteral("toggle_1_0"))->property("checked").toBool());

    // Right channel 2 -> 4 with the chooser's arrow: the source is reconnected on (0, 3).
    QQuickItem* higher = findItem(part(output, QStringLiteral("right_1_0")), QStringLiteral("higherButton"));
    ASSERT_NE(higher, nullptr);
    // Two steps, 2 to 3 and 3 to 4. The second starts from 3 because here the gear window carries
    // out the first request, so the screen has to settle between the clicks.
    for (int i = 0; i < 2; ++i) {
        QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier,
                          higher->mapToScene(QPointF(higher->width() / 2, higher->height() / 2)).toPoint());
        settle(60);
    }
    // The chooser's 4 is channel 3 counted from 0. There is still one connection: the new channels
    // replace the old ones instead of adding a second route.
    EXPECT_EQ(routesTo(usb), (std::vector<std::vector<int>>{{0, 3}}));
    // And it plays there: the sine on the device's channels 1 and 4, nothing on 2 and 3.
    const int64_t start = usbOutput->recordedFrames();
    ASSERT_TRUE(engine::output::test::playFrames(*usbOutput, start + 16384));
    const std::vector<double> samples = engine::output::test::decode(usbOutput->recording(), engine::PCM_FLOAT);
    std::vector<double> peak(8, 0.0);
    // Of the 16384 frames awaited, the first 8192 are left out, so that sound already buffered for
    // the earlier channels does not count.
    for (int64_t frame = start + 8192; frame < start + 16384; ++frame) {
        // The samples are interleaved over eight channels: channel 3 of frame 10 is at 8 * 10 + 3
        // = 83. at() throws if the recording is too short.
        for (size_t channel = 0; channel < 8; ++channel)
            peak[channel] = std::max(peak[channel], std::abs(samples.at(static_cast<size_t>(8 * frame) + channel)));
    }
    EXPECT_GT(peak[0], 0.2);
    // Compared with exactly zero, as a channel without a route must get nothing, not just
    // something quiet.
    EXPECT_EQ(peak[1], 0.0);
    EXPECT_EQ(peak[2], 0.0);
    EXPECT_GT(peak[3], 0.2);
    EXPECT_EQ(part(output, QStringLiteral("right_1_0"))->property("channel").toInt(), 4);
    EXPECT_TRUE(item->output().contains(QStringLiteral("\"selectedleft\":0,\"selectedright\":3")))
        << item->output().toStdString();

    // Into the mixer: the devices let go of the source and their toggles clear.
    click(output, QStringLiteral("internal_0_0"));
    EXPECT_TRUE(routesTo(usb).empty());
    EXPECT_TRUE(routesTo(&speakers).empty());
    // One connection to the mixer takes the place of the device routes; choosing it also clears
    // the device toggles, which were not clicked themselves.
    EXPECT_EQ(routesTo(&mixer).size(), 1U);
    EXPECT_FALSE(part(output, QStringLiteral("toggle_0_0"))->property("checked").toBool());
    EXPECT_FALSE(part(output, QStringLiteral("toggle_1_0"))->property("checked").toBool());
    EXPECT_TRUE(part(output, QStringLiteral("internal_0_0"))->property("checked").toBool());
    EXPECT_FALSE(part(output, QStringLiteral("internal_none_0"))->property("checked").toBool());
    EXPECT_EQ(item->output(), gear->routingText());

    // And back off the mixer.
    click(output, QStringLiteral("internal_none_0"));
    EXPECT_TRUE(routesTo(&mixer).empty());
    EXPECT_TRUE(part(output, QStringLiteral("internal_none_0"))->property("checked").toBool());

    // A second "ACTION_OUTPUT" raises the open window and gives it nothing new.
    output->setContentProperty("externalOutputModel", QVariant::fromValue<QObject*>(nullptr));
    // The null model set above is a marker: it would be overwritten if the action supplied the
    // models again. Lifting the gear window above the output window makes the later comparison
    // pass only if the action raises the latter.
    window->setZValue(output->zValue() + 5);
    window->handleAction(QStringLiteral("ACTION_OUTPUT"), QVariant());
    settle();
    EXPECT_EQ(window->childWindows().size(), 1);
    EXPECT_GT(output->zValue(), window->zValue());
    EXPECT_EQ(output->contentProperty("externalOutputModel").value<QObject*>(), nullptr);
}

TEST_F(GearUtilityWindowTest, OutputWindowShowsTheDevicesAndTheInternalOutput)
{
    gear->setRoutingText(QString()); // the default: the first device on its channels 1 and 2
    UtilityWindow* output = open("ACTION_OUTPUT");
    ASSERT_NE(output, nullptr);
    EXPECT_TRUE(part(output, QStringLiteral("toggle_0_0"))->property("checked").toBool());
    EXPECT_FALSE(part(output, QStringLiteral("toggle_1_0"))->property("checked").toBool());
    EXPECT_EQ(part(output, QStringLiteral("left_0_0"))->property("channel").toInt(), 1);
    EXPECT_EQ(part(output, QStringLiteral("right_0_0"))->property("channel").toInt(), 2);
    // Eight is the channel count of the virtual output behind the second device.
    EXPECT_EQ(part(output, QStringLiteral("right_1_0"))->property("count").toInt(), 8);
    EXPECT_EQ(part(output, QStringLiteral("internal_0_0"))->property("text").toString(), QStringLiteral("Mixer"));
    EXPECT_FALSE(part(output, QStringLiteral("noDeviceNote"))->isVisible());
    EXPECT_FALSE(part(output, QStringLiteral("noInternalNote"))->isVisible());
    // The window is wide enough for its grid and lies inside the workspace.
    EXPECT_GE(output->contentWidth(), 400);
    EXPECT_GE(output->contentHeight(), 300);
}

TEST_F(GearUtilityWindowTest, SwatchRecoloursTheGearWindowItsChildrenAndItsIconAndSaves)
{
    UtilityWindow* options = open("ACTION_OPTIONS");
    ASSERT_NE(options, nullptr);
    // Opened as well, though the click goes to the options window, to see the colour reach a child
    // that did not ask for it.
    UtilityWindow* output = open("ACTION_OUTPUT");
    ASSERT_NE(output, nullptr);
    const QColor before = window->color();
    // Compared as colours rather than as text, so the spelling of the property does not matter.
    EXPECT_EQ(QColor(options->contentProperty("gearColor").toString()), before);
    // Taken before the click, because the checks below look at the change in the counts and not at
    // their absolute values.
    const QList<int> countsBefore = manager().playerColorUseCounts();
    manager().currentLayout()->setDirty(true);

    click(options, QStringLiteral("swatch_#c10051"));
    EXPECT_EQ(window->color(), QColor("#c10051"));
    EXPECT_EQ(options->color(), QColor("#c10051"));
    EXPECT_EQ(output->color(), QColor("#c10051"));
    EXPECT_EQ(window->layoutItem()->color(), QColor("#c10051"));
    EXPECT_EQ(gear->iconUrl(), QUrl(QStringLiteral("image://geariconprovider/player_#c10051")));
    const QList<int> counts = manager().playerColorUseCounts();
    const int before_index = static_cast<int>(WindowManager::playerColors().indexOf(before.name()));
    // indexOf() gives -1 for a colour outside the palette, which must not reach at() below.
    ASSERT_GE(before_index, 0);
    // One use moves from the old colour to the new one at index 3. This needs a window that starts
    // in another colour: with the same index, both expectations could not hold.
    EXPECT_EQ(counts.at(before_index), countsBefore.at(before_index) - 1);
    EXPECT_EQ(counts.at(3), countsBefore.at(3) + 1);
    EXPECT_FALSE(manager().currentLayout()->isDirty()) << "the layout was saved";
    // The mark moved with the colour.
    EXPECT_EQ(options->contentProperty("currentColor").toString(), QStringLiteral("#c10051"));
    EXPECT_TRUE(part(options, QStringLiteral("swatch_#c10051"))->property("current").toBool());
    EXPECT_FALSE(part(options, QStringLiteral("swatch_") + before.name())->property("current").toBool());
}

TEST_F(GearUtilityWindowTest, ControlWindowShowsTheGearsControllerList)
{
    UtilityWindow* control = open("ACTION_CONTROL");
    ASSERT_NE(control, nullptr);
    // The list is the gear's own object, so the tab clicks below can be checked on the gear.
    EXPECT_EQ(control->contentProperty("deviceListModel").value<QObject*>(), gear->deviceListModel());
    QQuickItem* empty = part(control, QStringLiteral("emptyText"));
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->property("text").toString(), QStringLiteral("No controller connected"));

    // The tabs are the list's view mode.
    click(control, QStringLiteral("otherTab"));
    EXPECT_EQ(gear->deviceListModel()->property("viewMode").toInt(), 1);
    // Both tabs use the same text item, so the pointer found earlier stays in use and only its
    // text changes.
    EXPECT_EQ(empty->property("text").toString(), QStringLiteral("No other controller known"));
    click(control, QStringLiteral("connectedTab"));
    EXPECT_EQ(gear->deviceListModel()->property("viewMode").toInt(), 0);

    // Its close button closes it.
    QPointer<UtilityWindow> closing = control;
    click(control, QStringLiteral("titleButton"));
    // The QPointer turns null when the window is deleted, which tells closing from hiding.
    // `control` must not be used after the click.
    EXPECT_TRUE(closing.isNull());
    EXPECT_TRUE(window->childWindows().isEmpty());
}

} // namespace
