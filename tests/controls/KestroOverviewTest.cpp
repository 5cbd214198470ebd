/*
 * Runs the overview against a real connection manager and checks that its boxes and wires keep up
 * with the graph. Registrations and connections reach the item as queued rebuilds, so the tests
 * call settle() before reading graph(); the mode setters rebuild within the call. One test changes
 * connections from a second thread while the GUI thread lays out and paints, and then deletes the
 * item during such changes. The last loads the item from its QML file and drives it from script.
 */
#include "controls/KestroOverview.h"

#include "engine/ConnectionManager.h"
#include "engine/GraphTestNodes.h"
#include "support/QmlHarness.h"

#include <QCoreApplication>
#include <QPainter>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <thread>

using namespace sw::application;

namespace
{

// The top-level flag keeps the devices in the user view; the effect is registered without it and
// vanishes there.
constexpr int kDeviceFlags = kOutputDevice | kTopLevelNode;

class NoGears : public OverviewGearLookup
{
  public:
    // Gives an empty result for every node, so the boxes carry the registered names, by which
    // topLeftOf() finds them.
    OverviewGearInfo find(const engine::DataReadAbs*) override { return {}; }
};

// A real connection manager with dummy nodes registered as the engine registers a deck, an effect, the mixer and
// two devices.
class KestroOverviewTest : public ::testing::Test
{
  protected:
    // Takes the nodes out of the manager while they still exist. Members die in reverse order,
    // nodes before the manager, which would otherwise be left with registrations of destroyed
    // nodes.
    ~KestroOverviewTest() override
    {
        for (auto* node : {&deck, &effect, &mixer, &alsa, &jack})
            manager.unregisterItem(node);
    }
    // Builds the chain deck, effect, mixer and from there both devices, four connections in all.
    // Nodes are registered before they are connected. A failed ASSERT leaves this function but not
    // the calling test.
    void registerGraph()
    {
        ASSERT_TRUE(manager.registerItem(&deck, &deck, false, true, "Player", kTopLevelNode | kTimelineStage, 0, 2));
        ASSERT_TRUE(manager.registerItem(&effect, &effect, true, true, "Echo", kUserEffect, 2, 2));
        ASSERT_TRUE(manager.registerItem(&mixer, &mixer, true, true, "Mixer", kTopLevelNode | kInternalOutput, 2, 2));
        ASSERT_TRUE(manager.registerItem(&alsa, &alsa, true, false, "ALSA: hw0", kDeviceFlags, 8, 0));
        ASSERT_TRUE(manager.registerItem(&jack, &jack, true, false, "JACK: system", kDeviceFlags, 2, 0));
        ASSERT_TRUE(manager.connect(&deck, &effect));
        ASSERT_TRUE(manager.connect(&effect, &mixer));
        ASSERT_TRUE(manager.connect(&mixer, &alsa));
        ASSERT_TRUE(manager.connect(&mixer, &jack));
    }
    // Lets the queued rebuilds run, then the layout.
    void settle(KestroOverview& item)
    {
        QCoreApplication::processEvents();
        // Has to come second: the queued rebuild brings the new boxes that this call places.
        item.layoutIfDirty();
    }
    QPoint topLeftOf(const KestroOverview& item, const char* label)
    {
        for (const OverviewEntry& entry : item.graph().entries()) {
            if (entry.label == QLatin1String(label))
                return entry.rect.topLeft();
        }
        // Reports without stopping, as ASSERT cannot be used in a function that returns a value.
        // The caller goes on with a position no box is expected at.
        ADD_FAILURE() << "no box " << label;
        return {-1, -1};
    }

    ConnectionManager manager;
    NoGears gears;
    engine::test::PassNode deck, effect, mixer, alsa, jack;
};

TEST_F(KestroOverviewTest, FollowsTheManagersGraph)
{
    // Created before the nodes are registered, so everything it shows must have come through the
    // manager's change notices.
    KestroOverview item(&manager, &gears);
    item.setDeveloperMode(true);
    registerGraph();
    settle(item);
    // One row: the deck, its effect and the mixer in successive columns, both devices in the last column.
    const auto& entries = item.graph().entries();
    ASSERT_EQ(entries.size(), 5U);
    const QPoint player = topLeftOf(item, "Player");
    const QPoint echo = topLeftOf(item, "Echo");
    const QPoint mix = topLeftOf(item, "Mixer");
    const QPoint hw = topLeftOf(item, "ALSA: hw0");
    const QPoint system = topLeftOf(item, "JACK: system");
    EXPECT_EQ(player, QPoint(0, 0));
    EXPECT_EQ(echo.y(), 0);
    EXPECT_GT(echo.x(), player.x());
    EXPECT_EQ(mix.y(), 0);
    EXPECT_GT(mix.x(), echo.x());
    EXPECT_GT(hw.x(), mix.x());
    // Both devices share a column, the first at the top and the second 50 below it.
    EXPECT_EQ(hw, QPoint(system.x(), 0));
    EXPECT_EQ(system.y(), 50);
    EXPECT_EQ(item.graph().wires().size(), 4U);

    // The user view drops the effect (no top-level flag) with its two wires.
    item.setDeveloperMode(false);
    settle(item);
    EXPECT_EQ(item.graph().entries().size(), 4U);
    // Of the four wires, the two at the effect go. The deck stays as a box without a wire, and the
    // mixer keeps its two devices.
    EXPECT_EQ(item.graph().wires().size(), 2U);
}

TEST_F(KestroOverviewTest, WorkerChangesRebuildOnTheGuiThreadWithoutDeadlock)
{
    // Held by pointer so that it can be deleted below while a worker is still running.
    auto item = std::make_unique<KestroOverview>(&manager, &gears);
    registerGraph();
    std::atomic<int> offThread{0};
    int rebuilds = 0;
    // The direct connection runs the lambda in whichever thread emits the signal. A queued one
    // would move it to the GUI thread and hide a rebuild made in the worker.
    QObject::connect(
        item.get(), &KestroOverview::rebuilt, item.get(),
        [&] {
            if (QThread::currentThread() != QCoreApplication::instance()->thread())
                ++offThread;
            ++rebuilds;
        },
        Qt::DirectConnection);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // Each round ends connected, so the final graph has the same wires as the one at the
        // start.
        for (int i = 0; i < 1000; ++i) {
            manager.disconnect(&mixer, &jack);
            manager.connect(&mixer, &jack);
        }
        done = true;
    });
    QImage frame(400, 300, QImage::Format_ARGB32_Premultiplied);
    while (!done) {
        settle(*item);
        // Lives for one round, as an image takes one painter at a time. A deadlock between
        // painting and the worker would show as a test that never ends.
        QPainter painter(&frame);
        item->paint(&painter);
    }
    worker.join();
    // The worker may have queued a rebuild after the last round, so the final state is read after
    // one more settle.
    settle(*item);
    EXPECT_EQ(offThread.load(), 0);
    EXPECT_GT(rebuilds, 0);
    EXPECT_EQ(item->graph().wires().size(), 2U); // user view: the mixer's two device wires

    // Deleting the item while a worker changes the graph.
    std::thread again([&] {
        for (int i = 0; i < 200; ++i) {
            manager.disconnect(&mixer, &alsa);
            manager.connect(&mixer, &alsa);
        }
    });
    settle(*item);
    item.reset();
    // Joined before the fixture unregisters the nodes this thread uses. The events handled
    // afterwards must not reach the deleted item.
    again.join();
    QCoreApplication::processEvents();
}

TEST_F(KestroOverviewTest, ModesAndExplicitUpdatesRebuild)
{
    KestroOverview item(&manager, &gears);
    registerGraph();
    int rebuilds = 0;
    QObject::connect(&item, &KestroOverview::rebuilt, &item, [&] { ++rebuilds; });
    item.setAllExpandable(true);
    // No events have run yet, so the rebuilds queued by registerGraph() are still waiting and this
    // one comes from the setter itself.
    EXPECT_EQ(rebuilds, 1);
    EXPECT_TRUE(item.getAllExpandable());
    item.setDeveloperMode(true);
    EXPECT_EQ(rebuilds, 2);
    emit item.updateConnections();
    QCoreApplication::processEvents();
    // A lower bound, because the rebuilds queued by the registrations may run in the same pass as
    // the requested one.
    EXPECT_GE(rebuilds, 3);
    EXPECT_EQ(item.typeMask(), 31);
}

TEST(OverviewQmlTest, LoadsWithTheContractAndRebuildsFromQml)
{
    kestro::test::QmlHarness harness;
    auto layer = harness.create(QUrl("qrc:/data/components/workspace/Overview.qml"));
    ASSERT_NE(layer, nullptr);
    auto* item = layer->findChild<KestroOverview*>("overviewObject");
    ASSERT_NE(item, nullptr);
    // The three lists name the properties, the callable methods and the signals that QML relies
    // on; renaming one of them in the class breaks this test.
    kestro::test::QmlHarness::expectContract(
        item,
        {{"font", "allExpandable", "developerMode"},
         {"updateConnectionsSlot()", "dotTimerSlot()", "graphicsUpdateSlot(QRectF)", "getAllExpandable()",
          "setAllExpandable(bool)", "getDeveloperMode()", "setDeveloperMode(bool)"},
         {"updateConnections()", "fontChangeSignal()", "graphicsUpdate(QRectF)", "connectionsUpdated()"}},
        "KestroOverview");
    EXPECT_EQ(item->getFont().pixelSize(), 12);

    int rebuilds = 0;
    QObject::connect(item, &KestroOverview::rebuilt, item, [&] { ++rebuilds; });
    auto script = harness.createFromText(R"(import QtQuick
QtObject {
    property var target
    function run() { target.allExpandable = true; target.developerMode = true; target.updateConnections() }
})",
                                         QUrl("qrc:/data/components/workspace/Overview.qml"));
    ASSERT_NE(script, nullptr);
    // Passed as a plain QObject pointer, which a QML var property can hold and use by property
    // name.
    script->setProperty("target", QVariant::fromValue(static_cast<QObject*>(item)));
    QMetaObject::invokeMethod(script.get(), "run");
    // Both property writes have rebuilt by now, while updateConnections() waits for the event loop
    // and adds the third after settle().
    EXPECT_EQ(rebuilds, 2);
    EXPECT_TRUE(item->getAllExpandable());
    EXPECT_TRUE(item->getDeveloperMode());
    harness.settle();
    EXPECT_EQ(rebuilds, 3);
}

} // namespace
