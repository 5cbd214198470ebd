#include "OverviewDemoDrag.h"
#include "OverviewDemoGraph.h"
#include "controls/KestroOverview.h"
#include "engine/ConnectionManager.h"
#include "support/QmlHarness.h"

#include <QTest>
#include <QTimer>

#include <QImage>
#include <QQuickItem>

#include <gtest/gtest.h>

#include <cstdlib>

using kestro::test::OverviewDemoGraph;
using kestro::test::QmlHarness;
using sw::application::KestroOverview;
using sw::application::OverviewEntry;

namespace
{

const OverviewEntry* entryLabelled(const KestroOverview& view, const QString& text)
{
    for (const OverviewEntry& entry : view.graph().entries()) {
        if (entry.text() == text)
            return &entry;
    }
    return nullptr;
}

// The gallery page over the demo graph in the process's connection manager, with its two views.
class OverviewGallery : public ::testing::Test
{
  protected:
    OverviewGallery()
    {
        KestroOverview::setDefaultGearLookup(&graph.gears());
        page = harness.create(
            QUrl::fromLocalFile(QStringLiteral(KESTRO_SOURCE_DIR "/tests/controls/gallery/OverviewGallery.qml")));
        auto* root = qobject_cast<QQuickItem*>(page.get());
        if (root == nullptr)
            return;
        user = qobject_cast<KestroOverview*>(kestro::test::findItem(root, QStringLiteral("userView")));
        developer = qobject_cast<KestroOverview*>(kestro::test::findItem(root, QStringLiteral("developerView")));
    }
    ~OverviewGallery() override
    {
        page.reset();
        KestroOverview::setDefaultGearLookup(nullptr);
    }

    OverviewDemoGraph graph{ConnectionManager::instance()};
    QmlHarness harness;
    std::unique_ptr<QObject> page;
    KestroOverview* user = nullptr;
    KestroOverview* developer = nullptr;
};

// Both views fill from the manager, the ALSA device's wires turn live once it is pulled, the JACK device's stays
// idle, and the frame shows the boxes in their colours.
TEST_F(OverviewGallery, LoadsWithoutWarningsAndShowsTheGraphLive)
{
    {
        ASSERT_NE(user, nullptr);
        ASSERT_NE(developer, nullptr);
        // A wire is live while its last read is under half a second old when the view samples it. On a loaded
        // machine the frame can come later than that after a pull: pull and draw again until one comes in time.
        const auto mixerFeedsAlsaLive = [this] {
            for (const auto& wire : developer->graph().wires())
                if (wire.plainSource == graph.mixer() && wire.plainTarget == graph.alsa())
                    return wire.active;
            return false;
        };
        QImage shot;
        for (int attempt = 0; attempt < 5 && (attempt == 0 || !mixerFeedsAlsaLive()); ++attempt) {
            graph.pull();
            harness.settle(100);
            graph.pull();
            shot = harness.grab(1366, 768);
        }

        for (const char* label :
             {"Player 1", "Player 2", "Mixer 1", "Effects 1", "ALSA: Virtual output", "JACK: system"})
            EXPECT_NE(entryLabelled(*user, QString::fromLatin1(label)), nullptr) << label;
        EXPECT_EQ(entryLabelled(*user, QStringLiteral("TimeStretch")), nullptr) << "stages only in developer mode";
        EXPECT_NE(entryLabelled(*developer, QStringLiteral("TimeStretch")), nullptr);
        int live = 0;
        int idle = 0;
        int red = 0;
        for (const auto& wire : developer->graph().wires()) {
            (wire.active ? live : idle) += 1;
            red += wire.colour == QColor(255, 0, 0) ? 1 : 0;
            if (wire.plainSource == graph.mixer() && wire.plainTarget == graph.jack())
                EXPECT_FALSE(wire.active) << "nothing reads the JACK device";
            if (wire.plainSource == graph.mixer() && wire.plainTarget == graph.alsa())
                EXPECT_TRUE(wire.active) << "the virtual device reads the mixer";
        }
        EXPECT_GT(live, 4);
        EXPECT_GT(idle, 0);
        EXPECT_EQ(red, 2) << "each deck's seekable face feeds its position wrapper";

        // The first deck's box in its colour on the dimmed workspace.
        const OverviewEntry* deck = entryLabelled(*user, QStringLiteral("Player 1"));
        ASSERT_NE(deck, nullptr);
        const QRectF box = user->graph().mapContentRectToItem(deck->rect, user->size());
        bool edge = false;
        for (int y = static_cast<int>(box.top()) - 1; y <= static_cast<int>(box.top()) + 2; ++y) {
            const QRgb p = shot.pixel(static_cast<int>(box.center().x()), y);
            edge = edge ||
                   (std::abs(qRed(p) - 0x0d) < 24 && std::abs(qGreen(p) - 0x9a) < 24 && std::abs(qBlue(p) - 0xac) < 24);
        }
        EXPECT_TRUE(edge) << "the deck's edge in its colour";
    }
}

// The scripted drag waits for the ALSA box to expand: before that its pre-listen wire's channel points are laid out
// but a press there takes nothing, so a drag sent then would move nothing and be taken for done.
TEST_F(OverviewGallery, ScriptedDragRefusesWhileTheAlsaBoxIsCollapsed)
{
    ASSERT_NE(user, nullptr);
    (void)harness.grab(1366, 768);
    user->dotTimer()->stop(); // no rest expands the box
    for (const OverviewEntry& entry : user->graph().entries())
        ASSERT_FALSE(entry.expanded);

    EXPECT_FALSE(kestro::test::dragPrelistenToJack(&harness.window(), *user, graph));
    EXPECT_TRUE(graph.feeds(graph.deck(0), graph.alsa()));
    EXPECT_FALSE(graph.feeds(graph.deck(0), graph.jack()));
}

// The scripted re-routing on the gallery with real mouse events: the first deck's pre-listen leaves the ALSA device
// for the JACK device, with the stereo pair it had, and the view shows the wire on its new device.
TEST_F(OverviewGallery, ScriptedDragMovesThePrelistenToTheJackDevice)
{
    {
        ASSERT_NE(user, nullptr);
        (void)harness.grab(1366, 768);
        user->dotTimer()->stop(); // the expansion below stands without a pointer resting on it
        {
            os::thread::ScopedCriticalSection lock(user->outerLock());
            const OverviewEntry* alsa = nullptr;
            for (const OverviewEntry& entry : user->graph().entries())
                alsa = user->graph().nodes()[static_cast<size_t>(entry.node)].plainNode == graph.alsa() ? &entry : alsa;
            ASSERT_NE(alsa, nullptr);
            ASSERT_TRUE(user->graph().expandEntry(alsa->node));
        }
        ASSERT_TRUE(graph.feeds(graph.deck(0), graph.alsa()));

        ASSERT_TRUE(kestro::test::dragPrelistenToJack(&harness.window(), *user, graph));
        std::vector<int> sourceChannels;
        std::vector<int> destinationChannels;
        EXPECT_TRUE(graph.feeds(graph.deck(0), graph.jack(), &sourceChannels, &destinationChannels));
        EXPECT_EQ(sourceChannels, (std::vector<int>{0, 1}));
        EXPECT_EQ(destinationChannels, (std::vector<int>{0, 1}));
        EXPECT_FALSE(graph.feeds(graph.deck(0), graph.alsa()));
        EXPECT_TRUE(graph.feeds(graph.mixer(), graph.alsa())) << "the mixer's wire stays";
        harness.settle(100);
        bool shown = false;
        for (const auto& wire : user->graph().wires())
            shown = shown || (wire.plainSource == graph.deck(0) && wire.plainTarget == graph.jack());
        EXPECT_TRUE(shown);
    }
}

} // namespace
