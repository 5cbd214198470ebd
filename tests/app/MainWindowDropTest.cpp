// Files dropped from a file manager onto a deck: the platform hands the drag to the main window's top-level window,
// which passes it to the workspace view, whose scene gives it to the deck window under the pointer; the deck window
// routes it through the clip loader to its timeline. A real deck (its own track cache) in a real main window.
#include "../engine/timeline/TimelineTestSupport.h"
#include "../workspace/FakeDeviceListModel.h"
#include "MainWindowFixture.h"
#include "common/TextHelpers.h"
#include "deck/DeckQmlTypes.h"
#include "deck/PlayerGear.h"
#include "deck/PlayerWindow.h"
#include "deck/timeline/Timeline.h"
#include "deck/timeline/TimelineQmlTypes.h"
#include "engine/cache/CacheSystem.h"
#include "engine/timeline/TimelineContainer.h"
#include "engine/timeline/TimelineItem.h"
#include "support/AudioFixtures.h"
#include "workspace/GearType.h"
#include "workspace/LayoutItem.h"
#include "workspace/SourceGearRegistry.h"
#include "workspace/WindowCache.h"
#include "workspace/WindowManager.h"
#include "workspace/WorkspaceView.h"

#include <QDropEvent>
#include <QMimeData>
#include <QSettings>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

namespace kestro::test
{
namespace
{

using sw::application::Timeline;

class MainWindowDropTest : public MainWindowTest
{
  protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        if (IsSkipped())
            return;
        static const bool registered = [] {
            sw::application::registerTimelineQmlTypes();
            return true;
        }();
        static_cast<void>(registered);
        cache = engine::timeline::test::makeTimelineCache(nullptr);
        QSettings().remove(gearSettingsGroup(GEARTYPE_PLAYER, 0));
        createWindow();
        makeDeck();
    }
    void TearDown() override
    {
        device.reset();
        deckWindow.reset();
        gear.reset();
        item.reset();
        if (cache)
            cache->shutdown();
        MainWindowTest::TearDown();
    }

    // A deck on the scene as a layout places it: its window made by the deck's window maker for a layout item,
    // bound to a deck gear that uses the test's track cache.
    void makeDeck()
    {
        factory = std::make_unique<GearFactory>(nullptr);
        installDeckMakers(*factory, *manager().windowCache());
        item = std::make_unique<LayoutItem>();
        item->setGearType(GEARTYPE_PLAYER);
        item->setX(0.05);
        item->setY(0.1);
        item->setWidth(0.8);
        item->setHeight(0.6);
        auto* window = dynamic_cast<PlayerWindow*>(manager().createWindowForItem(item.get()));
        ASSERT_NE(window, nullptr);
        deckWindow.reset(window);

        PlayerGear::Services services;
        services.connections = &connections;
        services.cache = cache.get();
        services.registry = &registry;
        services.makeDeviceListModel = recordingDeviceList(nullptr);
        gear = std::make_unique<PlayerGear>(0, nullptr, nullptr, nullptr, services);
        gear->setWindow(window);
        gear->loadSettings();
        gear->initialize();
        window->setGear(gear.get());
        window->loadSettings();
        manager().addGearWindow(window, false);
        settle();
        device = std::make_unique<engine::timeline::test::FakeDevice>(*gear->timelineContainer());
    }

    // A point of the deck's timeline in the main window's coordinates.
    QPoint inWindow(const QPointF& timelinePoint) const
    {
        const QPointF scene = deckWindow->timeline()->mapToScene(timelinePoint);
        return this->window->view()->mapTo(this->window.get(), scene.toPoint());
    }

    // A drag event sent to the main window's top-level window, as the platform sends what a file manager drags;
    // returns whether it was accepted with a copy.
    bool sendDrag(QEvent::Type type, const QPoint& at, const QMimeData& data)
    {
        QWindow* top = window->windowHandle();
        if (type == QEvent::DragEnter) {
            // A drag that comes in is an enter and a move at the same point.
            QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(top, &enter);
            if (!enter.isAccepted() || enter.dropAction() != Qt::CopyAction)
                return false;
            type = QEvent::DragMove;
        }
        if (type == QEvent::DragMove) {
            QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(top, &move);
            return move.isAccepted() && move.dropAction() == Qt::CopyAction;
        }
        if (type == QEvent::Drop) {
            QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(top, &drop);
            return drop.isAccepted() && drop.dropAction() == Qt::CopyAction;
        }
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(top, &leave);
        return true;
    }

    // Runs device periods, processing the GUI thread's events in between, until `condition` holds.
    bool runUntil(const std::function<bool()>& condition, int periods = 8000)
    {
        for (int i = 0; i < periods; ++i) {
            QCoreApplication::processEvents();
            if (condition())
                return true;
            device->period();
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        QCoreApplication::processEvents();
        return condition();
    }

    // A WAV of `seconds` seconds of a quiet tone.
    QUrl writeWav(const std::string& name, int seconds)
    {
        const std::string path = home.file(name);
        std::vector<float> stereo(static_cast<size_t>(seconds * 44100 * 2));
        for (size_t k = 0; k < stereo.size(); ++k)
            stereo[k] = 0.25F * static_cast<float>(std::sin(static_cast<double>(k / 2) * 0.05));
        EXPECT_TRUE(writeAudio(path, stereo, {}));
        return QUrl::fromLocalFile(QString::fromStdString(path));
    }

    [[nodiscard]] std::vector<engine::timeline::TimelineItem*> deckClips() const
    {
        DoubleBufferedList<engine::timeline::TimelineItem*>::Reader reader(gear->timelineContainer()->items());
        return {reader.list().begin(), reader.list().end()};
    }

    ConnectionManager connections;
    std::unique_ptr<engine::cache::CacheSystem> cache;
    SourceGearRegistry registry;
    std::unique_ptr<LayoutItem> item;
    std::unique_ptr<PlayerGear> gear;
    std::unique_ptr<PlayerWindow> deckWindow;
    std::unique_ptr<engine::timeline::test::FakeDevice> device;
};

TEST_F(MainWindowDropTest, WavsDroppedOnADeckThroughTheMainWindowLoadEndToEndAndPlay)
{
    Timeline* view = deckWindow->timeline();
    ASSERT_NE(view, nullptr);
    ASSERT_GT(view->width(), 100);
    QMimeData data;
    const QUrl first = writeWav("first.wav", 3);
    const QUrl second = writeWav("second.wav", 2);
    data.setUrls({first, QUrl::fromLocalFile(QString::fromStdString(home.file("notes.txt"))), second});

    const QPointF inside(view->width() / 2, view->height() / 2);
    ASSERT_TRUE(sendDrag(QEvent::DragEnter, inWindow(inside), data)) << "the deck takes the drag";
    ASSERT_TRUE(sendDrag(QEvent::DragMove, inWindow(inside + QPointF(5, 0)), data));
    ASSERT_TRUE(runUntil([&] { return view->dragItems().size() == 2u; })) << "both WAVs follow the pointer";
    for (engine::timeline::TimelineItem* preview : view->dragItems())
        EXPECT_TRUE(preview->isPreview());

    ASSERT_TRUE(sendDrag(QEvent::Drop, inWindow(inside + QPointF(10, 0)), data)) << "the drop is taken as a copy";
    ASSERT_TRUE(runUntil([&] { return view->dragItems().empty() && !gear->isEmpty(); }));
    const std::vector<engine::timeline::TimelineItem*> clips = deckClips();
    ASSERT_EQ(clips.size(), 2u) << "the text file is left out";
    EXPECT_EQ(clips[0]->path(), common::qStringToString(first.toLocalFile()));
    EXPECT_EQ(clips[1]->path(), common::qStringToString(second.toLocalFile()));
    EXPECT_EQ(clips[0]->position(), 0);
    EXPECT_EQ(clips[1]->position(), 3 * 44100) << "the second follows the first";
    for (engine::timeline::TimelineItem* clip : clips)
        EXPECT_FALSE(clip->isPreview());

    deckWindow->handleAction("ACTION_PLAY", true);
    device->keep(true);
    ASSERT_TRUE(runUntil([&] { return gear->isPlaying() && gear->timelineContainer()->playPosition() > 22050; }));
    const std::vector<float>& played = device->played();
    EXPECT_TRUE(std::any_of(played.begin(), played.end(), [](float sample) { return std::abs(sample) > 0.05F; }))
        << "the dropped WAV is heard";
}

TEST_F(MainWindowDropTest, ADragThatLeavesTheMainWindowLeavesNothingOnTheDeck)
{
    Timeline* view = deckWindow->timeline();
    ASSERT_NE(view, nullptr);
    QMimeData data;
    data.setUrls({writeWav("brief.wav", 1)});
    const QPointF inside(view->width() / 2, view->height() / 2);
    ASSERT_TRUE(sendDrag(QEvent::DragEnter, inWindow(inside), data));
    ASSERT_TRUE(runUntil([&] { return view->dragItems().size() == 1u; }));
    sendDrag(QEvent::DragLeave, QPoint(), data);
    EXPECT_TRUE(runUntil([&] { return view->dragItems().empty() && deckClips().empty() && gear->isEmpty(); }))
        << "the previews go with the drag, and the deck is empty again";
}

} // namespace
} // namespace kestro::test
