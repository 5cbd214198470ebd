// The deck window on a real deck gear and the real deck QML in an offscreen workspace: the timeline binding and the
// waveform settings, the read-outs the gear reflects, the elapsed time and its throttle, the timeline popup, and the
// three QML files' contracts with their entries' actions.
#include "deck/PlayerWindow.h"
#include "../engine/timeline/TimelineTestSupport.h"
#include "../workspace/FakeDeviceListModel.h"
#include "deck/PlayerGear.h"
#include "deck/timeline/Timeline.h"
#include "deck/timeline/TimelineQmlTypes.h"
#include "engine/cache/CacheSystem.h"
#include "engine/timeline/TimelineContainer.h"
#include "support/AudioFixtures.h"
#include "support/FileBytes.h"
#include "support/WorkspaceFixture.h"
#include "workspace/GearIconProvider.h"
#include "workspace/SourceGearRegistry.h"
#include "workspace/UtilityWindow.h"

#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

namespace
{

using sw::application::Timeline;

// Most tests here begin with makeDeck(): SetUp prepares the cache and clears the stored settings
// but builds no deck, which leaves room to write settings first and have the new window read them.
// The gear and the window are real ones; time comes from `now`, so a test moves it by hand. The
// window points to the gear and the gear to the cache, connections and registry held here, and
// TearDown takes them apart in that order.
class PlayerWindowTest : public kestro::test::WorkspaceTest
{
  protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        // A skip in the base SetUp returns from that function alone, so it has to be asked for
        // here before anything more is built.
        if (IsSkipped())
            return;
        // The static's initializer runs once in the process, while SetUp runs again for each test,
        // so this fixture registers the QML types a single time.
        static const bool registered = [] {
            sw::application::registerTimelineQmlTypes();
            return true;
        }();
        static_cast<void>(registered);
        cache = engine::timeline::test::makeTimelineCache(nullptr);
        // Removes what an earlier test's saveSettings() may have stored for deck 0; otherwise the
        // checks of default values would depend on the order of the tests.
        QSettings().remove(gearSettingsGroup(GEARTYPE_PLAYER, 0));
    }
    void TearDown() override
    {
        // The window goes first because it was given a plain pointer to the gear; the gear goes
        // before the cache is shut down because its services point there. The cache is null when
        // SetUp was skipped, since googletest still calls TearDown then.
        window.reset();
        gear.reset();
        if (cache)
            cache->shutdown();
        WorkspaceTest::TearDown();
    }

    // A deck gear (type index 0) and its window, bound as the window manager binds them.
    void makeDeck()
    {
        // The services carry plain pointers to members of this fixture, so those members have to
        // outlive the gear.
        PlayerGear::Services services;
        services.connections = &connections;
        services.cache = cache.get();
        services.registry = &registry;
        services.makeDeviceListModel = kestro::test::recordingDeviceList(nullptr);
        gear = std::make_unique<PlayerGear>(0, nullptr, nullptr, nullptr, services);
        gear->loadSettings();
        gear->initialize();
        window = std::make_unique<PlayerWindow>(&manager(), QColor("#0d9aac"));
        window->setPosition(QPointF(100, 50));
        // The clock reads the member each time it is asked, so a test advances time with `now +=
        // 10` and needs no sleep.
        window->setClock([this] { return now; });
        // The gear is set before loadSettings(), because it is loadSettings() that ties the
        // timeline view to the gear's container; ReleaseDetachesViewAndDeck relies on the same
        // call to bind them again.
        window->setGear(gear.get());
        window->loadSettings();
        settle();
    }
    QVariant content(const char* name) const { return window->contentProperty(QString::fromLatin1(name)); }
    // Looks the item up by its object name in the QML content; the result is null when no child
    // has that name, so a test asserts it before relying on it.
    QQuickItem* overview() const
    {
        return window->content()->findChild<QQuickItem*>(QStringLiteral("timelineOverviewObject"));
    }
    static QString group() { return QStringLiteral("player_0"); }

    ConnectionManager connections;
    std::unique_ptr<engine::cache::CacheSystem> cache;
    SourceGearRegistry registry;
    std::unique_ptr<PlayerGear> gear;
    std::unique_ptr<PlayerWindow> window;
    // The window's time in milliseconds. It stands still unless a test adds to it, so code that
    // waits for time to pass needs another clock, as in PlayMovesTheViewAndTheElapsedTime.
    int64_t now = 1000;
};

// The views hold the mode as a number: 0 is Color, 1 is Theme and 2 is Filled, as the settings and
// options tests below show. With nothing stored the timeline starts as 2 and the overview as 0,
// while both share the saturation 0.7.
TEST_F(PlayerWindowTest, BindsTheTimelineToTheDeckWithTheDefaultWaveforms)
{
    makeDeck();
    Timeline* view = window->timeline();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->container(), gear->timelineContainer());
    EXPECT_EQ(*view->waveformModeRef(), 2);
    EXPECT_FLOAT_EQ(*view->waveformSaturationRef(), 0.7F);
    ASSERT_NE(overview(), nullptr);
    EXPECT_EQ(overview()->property("waveformMode").toInt(), 0);
    EXPECT_FLOAT_EQ(overview()->property("waveformSaturation").toFloat(), 0.7F);
    EXPECT_EQ(overview()->property("deckColor").value<QColor>(), QColor("#0d9aac"));
}

// The window manager's modifier keys reach the deck's timeline view, whichever item has the focus.
TEST_F(PlayerWindowTest, ModifierKeysReachTheTimeline)
{
    makeDeck();
    Timeline* view = window->timeline();
    ASSERT_NE(view, nullptr);
    // The modifiers add up as a set: with Control and Alt both down, releasing Control must leave
    // Alt in place and not clear the whole state.
    window->modifierKeyPressed(Qt::Key_Control);
    window->modifierKeyPressed(Qt::Key_Alt);
    EXPECT_EQ(view->controller().modifiers(), Qt::ControlModifier | Qt::AltModifier);
    window->modifierKeyReleased(Qt::Key_Control);
    EXPECT_EQ(view->controller().modifiers(), Qt::AltModifier);
    window->modifierKeyReleased(Qt::Key_Alt);
    EXPECT_EQ(view->controller().modifiers(), Qt::NoModifier);
}

TEST_F(PlayerWindowTest, WaveformSettingsRoundTrip)
{
    {
        // These values have to be stored before makeDeck(), whose loadSettings() call reads them.
        // The inner scope ends this QSettings object, and the group it has open, before the deck
        // is built.
        QSettings settings;
        settings.beginGroup(gearSettingsGroup(GEARTYPE_PLAYER, 0));
        settings.setValue("timelineWaveformMode", "WAVEFORM_MODE_THEME");
        settings.setValue("overviewWaveformMode", "WAVEFORM_MODE_FILLED");
        settings.setValue("timelineWaveformSaturation", 0.4);
    }
    makeDeck();
    ASSERT_NE(window->timeline(), nullptr);
    EXPECT_EQ(*window->timeline()->waveformModeRef(), 1);
    EXPECT_EQ(overview()->property("waveformMode").toInt(), 2);
    // One stored saturation serves both views: the single key holding 0.4 has to arrive in the
    // timeline and in the overview.
    EXPECT_FLOAT_EQ(*window->timeline()->waveformSaturationRef(), 0.4F);
    EXPECT_FLOAT_EQ(overview()->property("waveformSaturation").toFloat(), 0.4F);

    // Changed through the options window's actions, then stored.
    window->handleAction("ACTION_SET_TIMELINE_WAVEFORM_MODE", "Color");
    window->handleAction("ACTION_SET_OVERVIEW_WAVEFORM_MODE", "Theme");
    window->handleAction("ACTION_SET_WAVEFORM_SATURATION", 0.9);
    // The actions carry a short word such as "Color", while the settings hold the long name
    // WAVEFORM_MODE_COLOR, so the values read back below also prove the translation between the
    // two.
    window->saveSettings();
    QSettings settings;
    settings.beginGroup(gearSettingsGroup(GEARTYPE_PLAYER, 0));
    EXPECT_EQ(settings.value("timelineWaveformMode").toString(), "WAVEFORM_MODE_COLOR");
    EXPECT_EQ(settings.value("overviewWaveformMode").toString(), "WAVEFORM_MODE_THEME");
    EXPECT_FLOAT_EQ(settings.value("timelineWaveformSaturation").toFloat(), 0.9F);
}

// "Filled" is the word an action would use, not a stored name. It is not taken as mode 2, and it
// does not give the timeline's default either, which is also 2: an unknown stored name ends as 0,
// unlike a missing one.
TEST_F(PlayerWindowTest, AStoredModeWordIsNotAModeName)
{
    {
        QSettings settings;
        settings.beginGroup(gearSettingsGroup(GEARTYPE_PLAYER, 0));
        settings.setValue("timelineWaveformMode", "Filled");
    }
    makeDeck();
    ASSERT_NE(window->timeline(), nullptr);
    EXPECT_EQ(*window->timeline()->waveformModeRef(), 0);
}

TEST_F(PlayerWindowTest, ReleaseDetachesViewAndDeck)
{
    makeDeck();
    Timeline* view = window->timeline();
    ASSERT_NE(view, nullptr);
    // Releasing unties the view from the container but destroys neither the window nor the gear,
    // which is why the same pair can be bound again below.
    window->releaseBackend();
    EXPECT_EQ(view->container(), nullptr);
    // The binding may run again on the same pair.
    window->loadSettings();
    EXPECT_EQ(view->container(), gear->timelineContainer());
}

TEST_F(PlayerWindowTest, ColourReachesContentViewAndOverview)
{
    makeDeck();
    // makeDeck() built the window with #0d9aac, so finding #c10051 in the overview shows that a
    // later change is passed on, not just the colour from construction.
    window->setColor(QColor("#c10051"));
    EXPECT_EQ(window->color(), QColor("#c10051"));
    EXPECT_EQ(overview()->property("deckColor").value<QColor>(), QColor("#c10051"));
}

TEST_F(PlayerWindowTest, ReadOutsTheGearReflects)
{
    makeDeck();
    window->setPitch(2.5);
    window->setTempo(128.0);
    window->setPitchRange(16);
    window->setPitchRange(12); // not a range of the fader
    // "1/8" is entry 2 of the loop lengths. "3" is no entry, so the index has to stay 2 and must
    // not fall back to the first entry or to -1.
    window->setLoopLength("1/8");
    window->setLoopLength("3");
    EXPECT_DOUBLE_EQ(content("pitch").toDouble(), 2.5);
    EXPECT_DOUBLE_EQ(content("tempo").toDouble(), 128.0);
    EXPECT_EQ(content("pitchRange").toInt(), 16);
    EXPECT_EQ(content("loopLengthIndex").toInt(), 2);

    // The timeline's title becomes the window's title unchanged.
    window->onTimelineTitleChanged("Artist - Title");
    EXPECT_EQ(window->title(), "Artist - Title");
    window->setSmoothing(0.45);
    EXPECT_DOUBLE_EQ(content("smoothing").toDouble(), 0.45);
    window->setMidiLearnButtonState("ACTION_PLAY", "selected");
    EXPECT_EQ(content("learnStates").toMap().value("ACTION_PLAY").toString(), "selected");

    // The indicator is switched on first, so that the false read after unloadCollection() is that
    // call's work and not the initial state.
    window->setContentProperty("collectionIndicatorVisible", true);
    window->unloadCollection();
    EXPECT_EQ(window->collectionId(), -1);
    EXPECT_FALSE(content("collectionIndicatorVisible").toBool());
}

TEST_F(PlayerWindowTest, ElapsedTimeAtMostEvery33Milliseconds)
{
    makeDeck();
    // The signal is emitted inside the call, so it can be counted at once. The text in the QML
    // content is read after settle(), when the event loop has turned.
    QSignalSpy elapsed(window.get(), &PlayerWindow::updateElapsed);
    window->onTimelinePositionChange(44100, false); // the first always shows
    now += 10;
    window->onTimelinePositionChange(44200, false);
    now += 10;
    window->onTimelinePositionChange(44300, false);
    EXPECT_EQ(elapsed.count(), 1);
    // The clock started at 1000 and showed the position then; 1010 and 1020 were held back. Now it
    // is 1040, just 20 ms after the last call but 40 ms after the last emission. The interval is
    // therefore measured from what was shown: measured from the calls, a steady stream of
    // positions would show nothing more.
    now += 20; // 40 ms after the emission
    // At 44100 samples a second this position is 154350 samples, or 3.5 seconds, hence
    // "0:00:03:500" below.
    window->onTimelinePositionChange(3 * 44100 + 22050, false);
    EXPECT_EQ(elapsed.count(), 2);
    settle();
    EXPECT_EQ(content("elapsedTime").toString(), "0:00:03:500");
}

TEST_F(PlayerWindowTest, TimelinePopupOpensAtThePointer)
{
    makeDeck();
    ASSERT_NE(window->timelinePopup(), nullptr);
    // Neither call may open anything: the first names menu 1, which this window does not answer
    // to, and the second asks for menu 0 but with the flag for showing it off.
    window->showContextMenu(1, true, 40, 20);
    window->showContextMenu(0, false, 40, 20);
    EXPECT_FALSE(manager().isPopupOpen());
    EXPECT_FALSE(window->windowQuery(0));

    window->showContextMenu(0, true, 40, 20);
    // The x of 140 is the window's 100 plus the pointer's 40. The y of 138 is 68 more than 50 +
    // 20, so it also rests on an offset inside the window that this test does not set. The anchor
    // is a single point, 1x1.
    EXPECT_EQ(window->timelinePopup()->property("anchor").toString(), "140,138,1x1");
    EXPECT_TRUE(manager().isPopupOpen());
    EXPECT_TRUE(window->windowQuery(0));
    EXPECT_FALSE(window->windowQuery(1));

    // A popup entry closes the popup.
    window->handleAction("ACTION_TIMELINE_ADDCUE", true);
    settle();
    EXPECT_FALSE(manager().isPopupOpen());
}

// Turns the event loop until the condition holds (at most a few seconds).
bool runEventsUntil(const std::function<bool()>& condition)
{
    // Events are handled before each look at the condition, because results of other threads reach
    // the GUI objects through the event loop; polling alone would wait in vain.
    return engine::timeline::test::eventually([&] {
        QCoreApplication::processEvents();
        return condition();
    });
}

// Sends a drag event of `type` at a point of the Timeline's coordinates to the deck window.
void sendDrag(PlayerWindow& window, QEvent::Type type, const QPointF& timelinePoint, const QList<QUrl>& urls)
{
    QMimeData data;
    data.setUrls(urls);
    // The tests think in the timeline's coordinates while the window expects its own, so the point
    // is mapped before the event is made. sendEvent() delivers at once, so the event and its mime
    // data can live on the stack.
    const QPoint at = window.mapFromItem(window.timeline(), timelinePoint).toPoint();
    if (type == QEvent::DragEnter) {
        QDragEnterEvent event(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &event);
    } else if (type == QEvent::DragMove) {
        QDragMoveEvent event(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &event);
    } else if (type == QEvent::Drop) {
        QDropEvent event(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &event);
    } else {
        // A leave event carries neither a point nor data, so both arguments are unused here; any
        // type other than enter, move and drop ends in this branch.
        QDragLeaveEvent event;
        QCoreApplication::sendEvent(&window, &event);
    }
}

TEST_F(PlayerWindowTest, FileDragsGoThroughTheClipLoaderWithOnlyLoadableFiles)
{
    makeDeck();
    Timeline* view = window->timeline();
    ASSERT_NE(view, nullptr);
    // The points used below are taken from the view's size, so a view that has not been laid out
    // yet would make them meaningless.
    ASSERT_GT(view->width(), 100);
    // The ending decides, in either case of letters: "a.MP3" passes, "b.txt" and the name without
    // an ending drop out, and the order of the rest is kept.
    EXPECT_EQ(PlayerWindow::loadableUrls({QUrl::fromLocalFile("/m/a.MP3"), QUrl::fromLocalFile("/m/b.txt"),
                                          QUrl::fromLocalFile("/m/c.flac"), QUrl::fromLocalFile("/m/d")}),
              (QList<QUrl>{QUrl::fromLocalFile("/m/a.MP3"), QUrl::fromLocalFile("/m/c.flac")}));

    const QList<QUrl> dragged = {QUrl::fromLocalFile(QString::fromStdString(home.file("a.MP3"))),
                                 QUrl::fromLocalFile(QString::fromStdString(home.file("b.txt")))};
    const QPointF inside(view->width() / 2, view->height() / 2);
    // The previews appear and vanish some time after the drag event, so their number is waited for
    // and not read straight away.
    auto previews = [&](size_t count) {
        return runEventsUntil([&] { return view->dragItems().size() == count; });
    };
    sendDrag(*window, QEvent::DragEnter, inside, dragged);
    EXPECT_TRUE(window->isDragInTimelineArea());
    ASSERT_TRUE(previews(1)) << "only a.MP3 is queued";

    // Out of the area but over the window: one leave; a move inside enters again.
    const QPointF beside(view->width() + 5, view->height() / 2);
    // The point lies 5 to the right of the view and must still be inside the window; otherwise the
    // move would test leaving the window instead of leaving the timeline area.
    ASSERT_TRUE(window->contains(window->mapFromItem(view, beside)));
    sendDrag(*window, QEvent::DragMove, beside, dragged);
    EXPECT_TRUE(window->isDragInWindow());
    EXPECT_FALSE(window->isDragInTimelineArea());
    ASSERT_TRUE(previews(0));
    // A second move outside has nothing left to leave. The move after it must count as entering
    // again although no new DragEnter event is sent, because to the window the drag was there the
    // whole time.
    sendDrag(*window, QEvent::DragMove, beside, dragged);
    sendDrag(*window, QEvent::DragMove, inside, dragged);
    EXPECT_TRUE(window->isDragInTimelineArea());
    ASSERT_TRUE(previews(1));

    // A drop outside the area is a leave.
    sendDrag(*window, QEvent::Drop, beside, dragged);
    ASSERT_TRUE(previews(0));
    EXPECT_FALSE(window->isDragInWindow());
    EXPECT_TRUE(runEventsUntil([&] { return gear->isEmpty(); })) << "nothing was loaded";
}

// A deck with one clip of a 10 s track, pulled by a fake device.
class LoadedDeckTest : public PlayerWindowTest
{
  protected:
    // Returns once the clip is on the timeline, so a test can start to play, click or export right
    // away.
    void load()
    {
        makeDeck();
        const std::string path = home.file("ten.wav");
        // Interleaved stereo: 10 seconds times 44100 frames times 2 channels gives 882000 floats.
        // In the loop k / 2 is an integer division, so both channels of a frame get the same
        // value; 0.05 radians a frame makes a tone of about 351 Hz.
        std::vector<float> stereo(static_cast<size_t>(10 * 44100 * 2));
        for (size_t k = 0; k < stereo.size(); ++k)
            stereo[k] = 0.25F * static_cast<float>(std::sin(static_cast<double>(k / 2) * 0.05));
        ASSERT_TRUE(kestro::test::writeAudio(path, stereo, {}));
        // The device has to exist before the wait below, since runUntil() pulls its periods.
        device = std::make_unique<engine::timeline::test::FakeDevice>(*gear->timelineContainer());
        gear->loadUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
        ASSERT_TRUE(runUntil([&] { return !gear->isEmpty() && gear->timelineContainer()->timelineEnd() > 0; }));
    }
    // Alternates the GUI thread's events with one audio period, so that both the window and the
    // engine move on in a single thread. The limit is a number of periods, not a time: 4000 of
    // them sleep for at least 1.2 seconds in total.
    bool runUntil(const std::function<bool()>& condition, int periods = 4000)
    {
        for (int i = 0; i < periods; ++i) {
            QCoreApplication::processEvents();
            if (condition())
                return true;
            device->period();
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        // The last period may have posted something, so events are handled and the condition is
        // tried once more before giving up.
        QCoreApplication::processEvents();
        return condition();
    }
    void TearDown() override
    {
        // The device refers to the gear's container, which goes with the gear in the base
        // TearDown, so the device has to go first.
        device.reset();
        PlayerWindowTest::TearDown();
    }

    std::unique_ptr<engine::timeline::test::FakeDevice> device;
};

TEST_F(LoadedDeckTest, PlayMovesTheViewAndTheElapsedTime)
{
    load();
    // Replaces the fixture's clock with a running one. With `now` standing still, the throttle
    // would let the first position through and hold back the rest, and the elapsed time would not
    // reach one second.
    window->setClock([] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    });
    window->handleAction("ACTION_PLAY", true);
    // 44100 samples are one second of playing. The text is waited for separately, as it follows
    // the position at the pace of the throttle.
    ASSERT_TRUE(runUntil([&] { return gear->isPlaying() && window->timeline()->playPosition() > 44100; }, 8000));
    ASSERT_TRUE(runUntil([&] { return content("elapsedTime").toString().startsWith("0:00:01"); }, 8000))
        << content("elapsedTime").toString().toStdString();
}

TEST_F(LoadedDeckTest, AClickOnAClipOpensThePopupWhoseCommandReachesThatClip)
{
    load();
    Timeline* view = window->timeline();
    view->setEditMode(true);
    // Edit mode is entered with an animation. The clip's rectangle is settled only when that has
    // ended, so a click computed earlier could miss the clip.
    ASSERT_TRUE(runUntil([&] { return !view->controller().isAnimating() && view->viewportRef()->editMode(); }));
    view->clipViews().refresh(true);
    sw::application::TimelineViewport::Rect rect;
    {
        const sw::application::ClipViewList::List& views = view->beginClipViewAccess(false);
        ASSERT_EQ(views.size(), 1u);
        // The rectangle is copied out here because the clip views may be used only between the
        // begin and end calls.
        rect = view->viewportRef()->clipRect(views.front()->timelineStart(), views.front()->timelineLength(),
                                             views.front()->row());
        view->endClipViewAccess(false, false, true);
    }
    // A clip can begin left of the visible area, where rect.left is negative; counting from 0 then
    // keeps the click in view. The 20 keeps it off the clip's left end, as the 16 in the check
    // below does for the right end.
    const double x = std::max(rect.left, 0.0) + 20;
    const double y = (rect.top + rect.bottom) / 2;
    ASSERT_LT(x, rect.right - 16) << "the clip's body is in view";
    // Press and release at the same point make a click; a move in between would make it a drag.
    view->controller().mousePress(Qt::LeftButton, x, y, {});
    view->controller().mouseRelease(Qt::LeftButton, x, y, {});
    EXPECT_TRUE(manager().isPopupOpen());

    // The action names no clip, so the window has to remember which one was clicked. The deck
    // holds just that clip, so an empty deck proves the command arrived there.
    window->handleAction("ACTION_TIMELINE_DELETECLIP", true);
    EXPECT_FALSE(manager().isPopupOpen());
    EXPECT_TRUE(runUntil([&] { return gear->isEmpty(); }));
}

TEST_F(LoadedDeckTest, AWavDroppedOnTheDeckWindowLoadsAndPlays)
{
    // Calls makeDeck() and not load(), so the deck is empty and a clip can come from nowhere but
    // the drop.
    makeDeck();
    const std::string path = home.file("dropped.wav");
    std::vector<float> stereo(static_cast<size_t>(3 * 44100 * 2));
    for (size_t k = 0; k < stereo.size(); ++k)
        stereo[k] = 0.25F * static_cast<float>(std::sin(static_cast<double>(k / 2) * 0.05));
    ASSERT_TRUE(kestro::test::writeAudio(path, stereo, {}));
    device = std::make_unique<engine::timeline::test::FakeDevice>(*gear->timelineContainer());
    Timeline* view = window->timeline();
    const QList<QUrl> urls = {QUrl::fromLocalFile(QString::fromStdString(path))};
    const QPointF inside(view->width() / 2, view->height() / 2);
    sendDrag(*window, QEvent::DragEnter, inside, urls);
    sendDrag(*window, QEvent::DragMove, inside + QPointF(5, 0), urls);
    sendDrag(*window, QEvent::Drop, inside + QPointF(5, 0), urls);
    // Waits for both ends of the drop: the clip has to be on the deck and its drag preview gone
    // from the view.
    ASSERT_TRUE(runUntil([&] { return !gear->isEmpty() && view->dragItems().empty(); }, 8000));
    window->handleAction("ACTION_PLAY", true);
    ASSERT_TRUE(runUntil([&] { return gear->isPlaying() && gear->timelineContainer()->playPosition() > 22050; }, 8000));
}

TEST_F(LoadedDeckTest, ExportWritesTheChosenFileAndShowsItsProgress)
{
    load();
    gear->timelineContainer()->setExportStartTimeout(20);
    QQuickItem* layer = window->content()->findChild<QQuickItem*>("exportLayerObject");
    ASSERT_NE(layer, nullptr);
    // The layer has to appear and vanish again, which makes two changes of visibility. Looking at
    // isVisible() alone could not tell a finished export from one that showed no progress.
    QSignalSpy shown(layer, &QQuickItem::visibleChanged);
    const QString raw = QString::fromStdString(home.file("mix.raw"));
    // The function stands in for the file dialog and hands back the path at once, so no dialog
    // opens and waits for a user.
    window->setExportDialog([raw] { return raw; });
    window->handleAction("ACTION_SAVE_TIMELINE_AS_WAV", true);
    // Raw output is bare floats: 10 seconds times 44100 frames times 2 channels times 4 bytes is
    // 3528000. A missing file has size 0, so the wait cannot end before the export has begun.
    ASSERT_TRUE(runUntil([&] { return QFile(raw).size() == 3528000 && !gear->timelineContainer()->isExporting(); },
                         40000))
        << QFile(raw).size();
    ASSERT_TRUE(runUntil([&] { return shown.count() >= 2 && !layer->isVisible(); }));

    // Any case of a known ending picks its encoder: a WAV file, not raw floats under that name.
    const QString wav = QString::fromStdString(home.file("Mix.WAV"));
    window->setExportDialog([wav] { return wav; });
    window->handleAction("ACTION_SAVE_TIMELINE_AS_WAV", true);
    // A plain WAV header takes 44 bytes, so a larger file holds more than that header; the export
    // must also be over before the file is read.
    ASSERT_TRUE(runUntil([&] { return QFile(wav).size() > 44 && !gear->timelineContainer()->isExporting(); }, 40000));
    QFile file(wav);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.read(4), QByteArray("RIFF"));
}

TEST_F(PlayerWindowTest, DeckOptionsAreFilledFromTheGear)
{
    makeDeck();
    // These values are changed after the window was bound, so the options window has to take them
    // from the gear when it opens, not from what was loaded at the start.
    gear->setScratchSensitivity(0.6);
    gear->setLoopRollOn(true);
    window->handleAction("ACTION_SET_TIMELINE_WAVEFORM_MODE", "Theme");
    window->handleAction("ACTION_DECK_OPTIONS", true);
    settle();
    UtilityWindow* options = manager().utilityWindow(window.get(), "ACTION_DECK_OPTIONS");
    ASSERT_NE(options, nullptr);
    EXPECT_DOUBLE_EQ(options->contentProperty("scratchSensitivity").toDouble(), 0.6);
    EXPECT_TRUE(options->contentProperty("loopRollOn").toBool());
    // The options window is given the action's word, not the stored name or the number. The
    // overview was not touched and still has its default, Color.
    EXPECT_EQ(options->contentProperty("timelineWaveformMode").toString(), "Theme");
    EXPECT_EQ(options->contentProperty("overviewWaveformMode").toString(), "Color");
    EXPECT_FLOAT_EQ(options->contentProperty("waveformSaturation").toFloat(), 0.7F);
}

// The three QML files alone: every child, property and method the window and the gear reach, and each popup entry and
// options control sending its action when clicked.
class DeckQmlTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // This fixture does not derive from PlayerWindowTest and keeps a flag of its own, so in a
        // process that runs both, the types are registered once by each.
        static const bool registered = [] {
            sw::application::registerTimelineQmlTypes();
            return true;
        }();
        static_cast<void>(registered);
        // The provider has to be in place before a QML file is created that asks for its images.
        // The engine takes ownership of it, so it is not deleted here.
        harness.engine().addImageProvider(QStringLiteral("geariconprovider"), new GearIconProvider());
    }
    // The item of that name in the item tree under `root` (delegates included).
    static QQuickItem* item(QObject* root, const QString& name)
    {
        auto* top = qobject_cast<QQuickItem*>(root);
        if (top == nullptr)
            return nullptr;
        if (top->objectName() == name)
            return top;
        // Walks the visual children depth first and returns the first match. QObject::findChild()
        // follows QObject parents instead and can miss items that a view or repeater creates from
        // a delegate.
        for (QQuickItem* child : top->childItems())
            if (QQuickItem* found = item(child, name))
                return found;
        return nullptr;
    }
    // Clicks the middle of the item (or `at`, in its coordinates) in the harness's window.
    void click(QQuickItem* item, QPointF at = {-1, -1})
    {
        ASSERT_NE(item, nullptr);
        // A negative x, as in the default argument, stands for the middle of the item.
        if (at.x() < 0)
            at = QPointF(item->width() / 2, item->height() / 2);
        // QTest::mouseClick() takes the window's coordinates, so the item's own point is mapped to
        // the scene first.
        QTest::mouseClick(&harness.window(), Qt::LeftButton, {}, item->mapToScene(at).toPoint());
    }

    // Googletest builds a new fixture object for each test, so each one starts with its own engine
    // and window.
    kestro::test::QmlHarness harness;
};

TEST_F(DeckQmlTest, PlayerHasItsContract)
{
    auto deck = harness.create(QUrl("qrc:/data/components/player/Player.qml"));
    ASSERT_NE(deck, nullptr);
    kestro::test::QmlHarness::expectContract(
        deck.get(),
        {{"playerTitle", "collectionIndicatorVisible", "color", "typeIndex", "titlebarVisible"},
         {"changeComponentValue(QVariant,QVariant)", "setElapsedTime(QVariant)",
          "setMidiLearnButtonState(QVariant,QVariant)", "setSmoothing(QVariant)", "setLoopRoll(QVariant)",
          "setControlId(QVariant)", "setButtonState(QVariant,QVariant)", "setMidiLearnEnabled(QVariant)"},
         {"actionPerformed(QString,QVariant)"}},
        "Player.qml");
    EXPECT_NE(deck->findChild<Timeline*>("timelineObject"), nullptr);
    for (const char* name : {"timelineOverviewObject", "exportLayerObject", "exportAnalyzeLayerObject",
                             "bpmTextBoxObject", "elapsedText", "tempoText", "pitchFader", "collectionIndicator"})
        EXPECT_NE(deck->findChild<QQuickItem*>(name), nullptr) << name;

    // The arguments are passed as QVariant because that is how untyped parameters of a QML
    // function appear to C++; another type would find no matching method. The deck shows the time
    // without its milliseconds and the tempo with two decimals.
    QMetaObject::invokeMethod(deck.get(), "setElapsedTime", Q_ARG(QVariant, "0:00:05:250"));
    QMetaObject::invokeMethod(deck.get(), "changeComponentValue", Q_ARG(QVariant, "tempo"), Q_ARG(QVariant, 128.0));
    EXPECT_EQ(deck->findChild<QQuickItem*>("elapsedText")->property("text").toString(), "0:00:05");
    EXPECT_EQ(deck->findChild<QQuickItem*>("tempoText")->property("text").toString(), "128.00");
}

// The tempo box takes 20 to 999 BPM as plain digits; anything else is not accepted (Return does nothing with it).
TEST_F(DeckQmlTest, TheTempoBoxAcceptsOnlyATempoTheGridCanTake)
{
    auto deck = harness.create(QUrl("qrc:/data/components/player/Player.qml"));
    ASSERT_NE(deck, nullptr);
    QQuickItem* box = deck->findChild<QQuickItem*>("bpmTextBoxObject");
    ASSERT_NE(box, nullptr);
    // The text input inside the box is found by its class name. The start of the name is compared
    // because QML can add a suffix to the class name of a type it extends.
    QQuickItem* input = nullptr;
    for (QQuickItem* child : box->findChildren<QQuickItem*>())
        if (QString::fromUtf8(child->metaObject()->className()).startsWith(QStringLiteral("QQuickTextInput")))
            input = child;
    ASSERT_NE(input, nullptr);
    // The limits themselves are included: 20 and 999 pass while 19.99 does not. The forms with an
    // exponent are refused for their spelling as well as their size.
    const struct
    {
        const char* typed;
        bool accepted;
    } cases[] = {{"0", false},    {"-120", false}, {"NaN", false},  {"0.000000001", false}, {"1e-9", false},
                 {"1e9", false},  {"1000000000", false}, {"1e308", false}, {"19.99", false},
                 {"20", true},    {"128.5", true}, {"999", true}};
    for (const auto& c : cases) {
        // Setting the property puts the whole text in at once, whatever a validator would make of
        // it, and acceptableInput then gives the validator's verdict.
        input->setProperty("text", QString::fromUtf8(c.typed));
        EXPECT_EQ(input->property("acceptableInput").toBool(), c.accepted) << c.typed;
    }
}

TEST_F(DeckQmlTest, PlayerButtonsSendTheirActions)
{
    auto deck = harness.create(QUrl("qrc:/data/components/player/Player.qml"));
    ASSERT_NE(deck, nullptr);
    deck->setProperty("width", 760);
    deck->setProperty("height", 360);
    // Draws the deck once at its new size, so that its buttons are laid out before their positions
    // are used for clicks.
    harness.grab(800, 400);
    // The signal is declared in QML and has no C++ member to point to, hence the SIGNAL() string.
    QSignalSpy actions(deck.get(), SIGNAL(actionPerformed(QString, QVariant)));
    const std::vector<std::pair<const char*, const char*>> buttons = {
        {"playButton", "ACTION_PLAY"},         {"syncButton", "ACTION_SYNC"},
        {"masterButton", "ACTION_MASTER"},     {"keylockButton", "ACTION_KEYLOCK"},
        {"snapButton", "ACTION_SNAPTOGRID"},   {"tapButton", "ACTION_TAPTEMPO"},
        {"loopButton", "ACTION_LOOP"},         {"editModeButton", "ACTION_EDITMODE"},
        {"overlayButton", "ACTION_PITCHBPMOVERLAY"}, {"pitchRangeButton", "ACTION_PITCHRANGE"},
        {"saveButton", "ACTION_SAVETIMELINE"}, {"exportButton", "ACTION_SAVE_TIMELINE_AS_WAV"},
        {"optionsButton", "ACTION_DECK_OPTIONS"},
    };
    for (const auto& [name, action] : buttons) {
        // Cleared for each button, so a count of exactly 1 shows that this click sent one action
        // and set off no neighbour.
        actions.clear();
        click(item(deck.get(), name));
        ASSERT_EQ(actions.count(), 1) << name;
        EXPECT_EQ(actions.at(0).at(0).toString(), action) << name;
    }
    // The cue buttons send a press and an "up".
    actions.clear();
    click(item(deck.get(), "cueButton"));
    ASSERT_EQ(actions.count(), 2);
    EXPECT_EQ(actions.at(0).at(1).value<QVariant>().toBool(), true);
    EXPECT_EQ(actions.at(1).at(1).value<QVariant>().toString(), "up");
    // The loop length steps through the names; the fader sends a pitch only when it differs from the deck's.
    actions.clear();
    click(item(deck.get(), "loopLongerButton"));
    ASSERT_EQ(actions.count(), 1);
    EXPECT_EQ(actions.at(0).at(0).toString(), "ACTION_LOOP_LENGTH");
    EXPECT_EQ(actions.at(0).at(1).value<QVariant>().toString(), "1/4");
    actions.clear();
    QQuickItem* fader = item(deck.get(), "pitchFader");
    click(fader, QPointF(fader->width() / 2, fader->height() / 2));
    EXPECT_EQ(actions.count(), 0) << "the middle of the fader is the deck's own pitch 0";
    // The top of the fader is the negative end: a click 2 below its upper edge gives a pitch under
    // -7. At least one action is expected, not exactly one, since a click may report more than one
    // value.
    click(fader, QPointF(fader->width() / 2, 2));
    ASSERT_GE(actions.count(), 1);
    EXPECT_EQ(actions.at(0).at(0).toString(), "ACTION_PITCH");
    EXPECT_LT(actions.at(0).at(1).value<QVariant>().toDouble(), -7.0);
    // While the window learns, a button answers the learn instead of acting.
    QMetaObject::invokeMethod(deck.get(), "setMidiLearnEnabled", Q_ARG(QVariant, true));
    actions.clear();
    click(item(deck.get(), "playButton"));
    ASSERT_EQ(actions.count(), 1);
    EXPECT_EQ(actions.at(0).at(1).value<QVariant>().toString(), "midilearn_selected");
}

TEST_F(DeckQmlTest, PopupEntriesSendTheEightCommands)
{
    auto popup = harness.create(QUrl("qrc:/data/components/player/TimelineMousePopup.qml"));
    ASSERT_NE(popup, nullptr);
    kestro::test::QmlHarness::expectContract(popup.get(), {{"anchor", "menuId"}, {}, {}}, "TimelineMousePopup.qml");
    harness.grab(400, 400);
    QSignalSpy actions(popup.get(), SIGNAL(actionPerformed(QString, QVariant)));
    const QStringList commands = {"ACTION_TIMELINE_PLAYFROMHERE",  "ACTION_TIMELINE_ADDCUE",
                                  "ACTION_TIMELINE_EDITGRID",      "ACTION_TIMELINE_STRETCHTOGRID",
                                  "ACTION_TIMELINE_RESETSTRETCH",  "ACTION_TIMELINE_EFFECTS",
                                  "ACTION_TIMELINE_SPLITCLIP",     "ACTION_TIMELINE_DELETECLIP"};
    // Each entry's object name is its action, so one string both finds the entry and says what it
    // must send.
    for (const QString& command : commands) {
        actions.clear();
        click(item(popup.get(), command));
        ASSERT_EQ(actions.count(), 1) << command.toStdString();
        EXPECT_EQ(actions.at(0).at(0).toString(), command);
    }
}

TEST_F(DeckQmlTest, OptionsControlsSendTheirActions)
{
    auto options = harness.create(QUrl("qrc:/data/components/player/DeckOptionsWindow.qml"));
    ASSERT_NE(options, nullptr);
    kestro::test::QmlHarness::expectContract(
        options.get(),
        {{},
         {"setScratchSensitivity(QVariant)", "setScratchSpin(QVariant)", "setScratchStartTime(QVariant)",
          "setPitchBendSensitivity(QVariant)", "setLoopRollOn(QVariant)", "setJogMode(QVariant)",
          "setOverviewWaveformMode(QVariant)", "setTimelineWaveformMode(QVariant)", "setWaveformSaturation(QVariant)"},
         {}},
        "DeckOptionsWindow.qml");
    harness.grab(400, 500);
    QSignalSpy actions(options.get(), SIGNAL(actionPerformed(QString, QVariant)));
    // The names are the actions, with the word added for the mode radios. The timeline's Color
    // radio has to stay last: the check after the loop reads what the final click left in the spy.
    const QStringList controls = {"ACTION_SCRATCH_SENSITIVITY_CHANGED",
                                  "ACTION_SCRATCH_SPIN_CHANGED",
                                  "ACTION_SCRATCH_START_TIME_CHANGED",
                                  "ACTION_PITCH_BEND_SENSITIVITY_CHANGED",
                                  "ACTION_SET_LOOP_ROLL",
                                  "ACTION_JOG_MODE_CHANGE",
                                  "ACTION_SET_WAVEFORM_SATURATION",
                                  "ACTION_SET_OVERVIEW_WAVEFORM_MODE_Theme",
                                  "ACTION_SET_TIMELINE_WAVEFORM_MODE_Color"};
    for (const QString& control : controls) {
        actions.clear();
        click(item(options.get(), control));
        ASSERT_GE(actions.count(), 1) << control.toStdString();
        // The name is compared by its start because a radio such as
        // ACTION_SET_OVERVIEW_WAVEFORM_MODE_Theme sends the action without the word, which travels
        // as the value.
        EXPECT_TRUE(control.startsWith(actions.at(0).at(0).toString())) << control.toStdString();
    }
    // The mode radios send their word.
    EXPECT_EQ(actions.at(0).at(1).value<QVariant>().toString(), "Color");
}

} // namespace
