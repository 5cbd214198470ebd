// Windows moved and resized by the pointer through the workspace view: title-strip drags that follow the pointer and
// snap, Shift, border resizes and their minimum, hover cursors, locked and supplied layouts, raising, menus closed by
// presses and the menu flags, the layout item written on release, modifier keys and wheel turns passed on, the
// routing overview, and the resize action.
#include "LayoutSwitchFixture.h"
#include "PopupTestSupport.h"
#include "workspace/ContextMenu.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace
{

using kestro::test::LayoutSwitchTestBase;
using kestro::test::RecordingWindow;

// A window that counts the wheel turns that reach the window item itself.
class WheelCountingWindow : public RecordingWindow
{
  public:
    using RecordingWindow::RecordingWindow;
    int wheels = 0;

  protected:
    void wheelEvent(QWheelEvent* event) override
    {
        // Counts first and then passes the turn on, so the window behaves as it would without the
        // counter.
        ++wheels;
        RecordingWindow::wheelEvent(event);
    }
};

// The scene is 1000 x 730 (a workspace of 1000 x 700 below the top strip).
class WindowDraggingTest : public LayoutSwitchTestBase
{
  protected:
    static inline const QUrl kWindowUrl{QStringLiteral("qrc:/test/SceneWindow.qml")};
    static inline const QUrl kWheelWindowUrl{QStringLiteral("qrc:/test/WheelWindow.qml")};

    // A 300 x 200 window of no layout at (x, y), above the others.
    template <typename Window = RecordingWindow> Window* addWindow(double x, double y, const QUrl& url = kWindowUrl)
    {
        auto* window = new Window(url, windowManager.get());
        EXPECT_NE(window->content(), nullptr);
        manager().addUtilityWindow(window);
        placeAt(window, x, y);
        return window;
    }
    // Puts a window at exactly (x, y). Snapping and clamping are off during the move, since a
    // neighbour or the strip could otherwise shift it, and the earlier setting is put back so that
    // a test which has suppressed snapping keeps it so.
    void placeAt(KavelWindow* window, double x, double y)
    {
        const bool before = manager().isSnappingSuppressed();
        manager().setSnappingSuppressed(true);
        window->moveTo(QPointF(x, y));
        manager().setSnappingSuppressed(before);
    }
    // A user (or supplied) layout with one deck of 300 x 200 at (100, 100), shown; returns the deck's window.
    GearWindow* showDeckLayout(bool userLayout)
    {
        // Layout items hold fractions of the 1000 x 700 workspace that starts at y = 30. So x is
        // 0.1 * 1000 = 100, y is 30 + 0.1 * 700 = 100, the width is 0.3 * 1000 = 300 and the
        // height is 2/7 * 700 = 200.
        const QString id = writeLayout(userLayout ? "UserLayout0001.lof" : "DefaultLayout0001.lof",
                                       {{GEARTYPE_PLAYER, 0, QRectF(0.1, 0.1, 0.3, 2.0 / 7.0)}});
        readLayouts();
        if (userLayout)
            manager().setUserLayout(id);
        else
            manager().setIXOLayout(id);
        settle();
        EXPECT_EQ(manager().gearWindows().size(), 1);
        // value(0) gives null when the layout made no window, and the callers assert on that
        // before they go on.
        GearWindow* window = manager().gearWindows().value(0);
        if (window != nullptr)
            EXPECT_EQ(windowRect(window), QRect(100, 100, 300, 200));
        return window;
    }

    void press(QPoint at) { QTest::mousePress(view.get(), Qt::LeftButton, Qt::NoModifier, at); }
    void moveTo(QPoint at) { QTest::mouseMove(view.get(), at); }
    void release(QPoint at) { QTest::mouseRelease(view.get(), Qt::LeftButton, Qt::NoModifier, at); }
    // Press, a few steps on the way, release.
    void drag(QPoint from, QPoint to)
    {
        // The way is multiplied by the step before it is divided, so the fourth step lands exactly
        // on the target. From (150, 110) to (250, 210) the pointer passes (175, 135), (200, 160)
        // and (225, 185).
        press(from);
        for (int step = 1; step <= 4; ++step)
            moveTo(from + (to - from) * step / 4);
        release(to);
    }
    void turnWheel(QPoint at)
    {
        // An angle delta of 120 is one notch of a common mouse wheel. sendEvent() delivers before
        // it returns, so the event can live on the stack.
        QWheelEvent event(QPointF(at), QPointF(view->mapToGlobal(at)), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.get(), &event);
    }
    // A menu of the test popup beside `anchor`, shown; the window manager owns it.
    ContextMenu* openMenu(const QString& anchor)
    {
        QQmlComponent component(view->engine(), QUrl(QStringLiteral("qrc:/test/ScenePopup.qml")));
        auto* item = qobject_cast<QQuickItem*>(component.create());
        EXPECT_NE(item, nullptr) << component.errorString().toStdString();
        return kestro::test::showPopupMenu(manager(), item, anchor);
    }
    static QPoint centreOf(const ContextMenu* menu)
    {
        return QRectF(menu->position(), menu->size()).center().toPoint();
    }
};

// The press grips the window 50 px right of and 10 px below its corner, and the drag keeps that
// offset: with the pointer at (200, 130) the corner stands at (150, 120). The later positions
// follow from the same offset, before snapping and clamping.
TEST_F(WindowDraggingTest, TitleStripDragFollowsThePointerAndSnaps)
{
    RecordingWindow* dragged = addWindow(100, 100);
    addWindow(600, 100);

    press(QPoint(150, 110));
    EXPECT_TRUE(manager().isMovingWindow());
    moveTo(QPoint(200, 130));
    EXPECT_EQ(windowRect(dragged), QRect(150, 120, 300, 200));
    // Its right side 9 px before the other window's left side: flush against it, and level with its top.
    moveTo(QPoint(341, 110));
    EXPECT_EQ(windowRect(dragged), QRect(300, 100, 300, 200));
    EXPECT_EQ(dragged->contentProperty("shapeText").toString(), "300,100 300x200");
    EXPECT_TRUE(dragged->contentProperty("reshaping").toBool()) << "the place shows while the window moves";
    release(QPoint(341, 110));
    EXPECT_FALSE(dragged->contentProperty("reshaping").toBool()) << "and only then";
    EXPECT_FALSE(manager().isMovingWindow());
    EXPECT_EQ(manager().activeWindow(), nullptr);

    // Dragged up into the top strip and past the scene's right edge: kept inside, below the strip.
    drag(QPoint(350, 110), QPoint(1100, 20));
    // With the grip at (50, 10) the corner would come to (1050, 10). It is held at x = 1000 - 300
    // = 700 and at y = 30, the lower side of the strip.
    EXPECT_EQ(windowRect(dragged), QRect(700, 30, 300, 200));
}

TEST_F(WindowDraggingTest, ShiftHeldTurnsSnappingAndClampingOff)
{
    RecordingWindow* dragged = addWindow(100, 100);
    addWindow(600, 100);

    QTest::keyPress(view.get(), Qt::Key_Shift);
    EXPECT_TRUE(manager().isSnappingSuppressed());
    drag(QPoint(150, 110), QPoint(341, 15));
    // This is the bare pointer position less the grip, (341 - 50, 15 - 10). Without Shift the
    // right side at 591 would snap to 600 and the top would be held at 30.
    EXPECT_EQ(windowRect(dragged), QRect(291, 5, 300, 200));
    QTest::keyRelease(view.get(), Qt::Key_Shift);
    EXPECT_FALSE(manager().isSnappingSuppressed());

    // One pixel of movement is enough to apply the rules again once Shift is up: the window goes
    // to x = 300, flush with its neighbour, and down to y = 30.
    drag(QPoint(341, 15), QPoint(341, 14));
    EXPECT_EQ(windowRect(dragged), QRect(300, 30, 300, 200));
}

TEST_F(WindowDraggingTest, BorderDragResizes)
{
    // Each press lies 2 px inside a border, and the gripped edge moves as far as the pointer while
    // the opposite edge stays. The left edge pulled 40 px outwards gives x = 60 and width 340.
    // Pulled 250 px inwards it would leave a width of 50, so it stops at 400 - 200 = 200. The top
    // edge pulled into the strip stops at 30, which makes the height 300 - 30 = 270.
    struct Case
    {
        const char* name;
        QPoint from; // the window stands at (100, 100), 300 x 200, at least 200 x 100
        QPoint to;
        QRect expected;
    } const cases[] = {
        {"right edge", {398, 200}, {448, 200}, {100, 100, 350, 200}},
        {"bottom edge", {250, 298}, {250, 338}, {100, 100, 300, 240}},
        {"bottom right corner", {398, 298}, {428, 318}, {100, 100, 330, 220}},
        {"left edge outwards", {102, 200}, {62, 200}, {60, 100, 340, 200}},
        {"left edge stops at the right edge less the minimum width", {102, 200}, {352, 200}, {200, 100, 200, 200}},
        {"top edge", {250, 102}, {250, 62}, {100, 60, 300, 240}},
        {"top edge stops at the top strip", {250, 102}, {250, 10}, {100, 30, 300, 270}},
        {"right edge stops at the scene's edge", {398, 200}, {1200, 200}, {100, 100, 900, 200}},
    };
    for (const Case& c : cases) {
        RecordingWindow* window = addWindow(100, 100);
        press(c.from);
        EXPECT_TRUE(manager().isResizingWindow()) << c.name;
        for (int step = 1; step <= 4; ++step)
            moveTo(c.from + (c.to - c.from) * step / 4);
        // Checked before the release, because the window has to follow the pointer during the drag
        // and not only at its end.
        EXPECT_EQ(windowRect(window), c.expected) << c.name;
        const QRect& r = c.expected;
        const QString shape = QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
        EXPECT_EQ(window->contentProperty("shapeText").toString(), shape) << c.name;
        release(c.to);
        EXPECT_FALSE(manager().isResizingWindow()) << c.name;
        // The edges have to be back at 0 after the release, or a later move could still be treated
        // as a resize.
        EXPECT_EQ(manager().resizeEdges(), 0) << c.name;
        // The window is taken out of the manager before it is deleted, so that the manager is left
        // without a pointer to it and the next case starts on an empty scene.
        manager().removeWindowItem(window);
        delete window;
    }
}

TEST_F(WindowDraggingTest, AMoveAfterALeftEdgeResizeIsKeptInsideTheScene)
{
    RecordingWindow* window = addWindow(100, 100);
    addWindow(100, 450);
    drag(QPoint(102, 200), QPoint(92, 200));
    ASSERT_EQ(windowRect(window), QRect(90, 100, 310, 200));

    // A programmatic move later (a restore, a layout fit) must not see the left edge of the finished resize.
    window->moveTo(QPointF(900, 100));
    // The right side is held at the scene's edge, with the width the resize left: 1000 - 310 =
    // 690. The width itself must not change.
    EXPECT_EQ(windowRect(window), QRect(690, 100, 310, 200));
}

TEST_F(WindowDraggingTest, HoverCursorsOnTheBorders)
{
    // It has to be a user layout, as the windows of a supplied one show no resize cursors.
    GearWindow* window = showDeckLayout(true);
    ASSERT_NE(window, nullptr);
    struct Case
    {
        const char* name;
        QPoint at; // in the window, 300 x 200
        Qt::CursorShape cursor;
    } const cases[] = {
        {"left", {2, 100}, Qt::SizeHorCursor},        {"right", {298, 100}, Qt::SizeHorCursor},
        {"top", {150, 2}, Qt::SizeVerCursor},         {"bottom", {150, 198}, Qt::SizeVerCursor},
        {"top left", {2, 2}, Qt::SizeFDiagCursor},    {"bottom right", {298, 198}, Qt::SizeFDiagCursor},
        {"top right", {298, 2}, Qt::SizeBDiagCursor}, {"bottom left", {2, 198}, Qt::SizeBDiagCursor},
        {"title strip", {150, 15}, Qt::ArrowCursor},  {"inside", {150, 100}, Qt::ArrowCursor},
    };
    const QPoint origin(100, 100);
    // The border points lie 2 px inside the window. Opposite corners share a diagonal cursor, and
    // both the title strip and the inside keep the arrow.
    for (const Case& c : cases) {
        moveTo(origin + c.at);
        EXPECT_EQ(window->content()->cursor().shape(), c.cursor) << c.name;
    }

    manager().setLayoutLocked(true);
    // The last case left the pointer in the middle of the window, so this is a real move back onto
    // the left border, which showed a resize cursor before the lock.
    moveTo(origin + QPoint(2, 100));
    EXPECT_EQ(window->content()->cursor().shape(), Qt::ArrowCursor) << "locked";
}

TEST_F(WindowDraggingTest, SuppliedLayoutWindowShowsNoResizeCursorAndStaysPut)
{
    GearWindow* window = showDeckLayout(false);
    ASSERT_NE(window, nullptr);
    moveTo(QPoint(102, 200));
    EXPECT_EQ(window->content()->cursor().shape(), Qt::ArrowCursor);

    // One drag by the title strip and one by the right border; the shape is compared once, after
    // both.
    drag(QPoint(150, 110), QPoint(250, 210));
    drag(QPoint(398, 200), QPoint(448, 200));
    EXPECT_EQ(windowRect(window), QRect(100, 100, 300, 200));

    // A window of no layout still moves there.
    RecordingWindow* free = addWindow(500, 400);
    drag(QPoint(550, 410), QPoint(560, 450));
    EXPECT_EQ(windowRect(free), QRect(510, 440, 300, 200));
}

TEST_F(WindowDraggingTest, LockedLayoutNeitherMovesNorResizesNorRaises)
{
    GearWindow* window = showDeckLayout(true);
    ASSERT_NE(window, nullptr);
    // It overlaps the deck's lower right part but leaves (150, 110) free, so the press below hits
    // the deck while this window is on top.
    RecordingWindow* above = addWindow(250, 150);
    manager().setLayoutLocked(true);

    drag(QPoint(150, 110), QPoint(200, 160));
    EXPECT_EQ(windowRect(window), QRect(100, 100, 300, 200));
    // The press raises nothing: the window it hit stays below.
    EXPECT_EQ(manager().windows().last(), above);

    press(QPoint(102, 200));
    // The press still starts a resize under the lock; it is the shape that must not follow the
    // pointer.
    EXPECT_TRUE(manager().isResizingWindow());
    moveTo(QPoint(60, 200));
    release(QPoint(60, 200));
    EXPECT_EQ(windowRect(window), QRect(100, 100, 300, 200));

    const int z = window->zValue();
    // The lock holds for a direct call too, not just for presses.
    manager().bringToFront(window);
    EXPECT_EQ(window->zValue(), z);
}

TEST_F(WindowDraggingTest, PressRaisesTheWindowUnderIt)
{
    RecordingWindow* lower = addWindow(100, 100);
    RecordingWindow* upper = addWindow(200, 150);
    ASSERT_EQ(manager().windows().last(), upper);

    // x = 150 is left of the upper window's left side at 200, so only the lower window lies under
    // the pointer.
    press(QPoint(150, 250));
    release(QPoint(150, 250));
    EXPECT_EQ(manager().windows().last(), lower);
    // The z values follow the place in windows(): the last of two has 1, the first 0.
    EXPECT_EQ(lower->zValue(), 1);
    EXPECT_EQ(upper->zValue(), 0);

    // Where both lie, the upper one is hit.
    press(QPoint(300, 200));
    release(QPoint(300, 200));
    // The names tell the order at the start. By now "lower" is on top, so a press on the shared
    // area finds it first and the order stays.
    EXPECT_EQ(manager().windows().last(), lower);
}

TEST_F(WindowDraggingTest, PressesCloseMenus)
{
    addWindow(100, 300);
    struct Case
    {
        const char* name;
        int pressOn; // 0 the first menu, 1 the second, -1 the empty scene
        bool inTopStrip;
        int menusLeft;
    } const cases[] = {
        {"on the first menu: the menus above it close", 0, false, 1},
        {"on the last menu: all stay", 1, false, 2},
        {"elsewhere: all close", -1, false, 0},
        {"in the top strip, on a menu: all close", 0, true, 0},
    };
    for (const Case& c : cases) {
        // The first menu reaches up into the top strip.
        ContextMenu* first = openMenu(QStringLiteral("300, 0, 40x4"));
        ContextMenu* second = openMenu(QStringLiteral("700, 400, 40x20"));
        // The press in the strip is made 10 px below the menu's top, so the menu has to start at y
        // = 20 or higher up for that point not to pass the strip's lower side at 30.
        ASSERT_LE(first->position().y(), 20) << c.name;
        // (900, 650) is clear of both menus and of the window.
        QPoint at = c.pressOn == 0 ? centreOf(first) : c.pressOn == 1 ? centreOf(second) : QPoint(900, 650);
        if (c.inTopStrip)
            at.setY(static_cast<int>(first->position().y()) + 10);
        press(at);
        // Counted between press and release: it is the press that closes the menus.
        EXPECT_EQ(manager().openMenus().size(), c.menusLeft) << c.name;
        // Removes what the case left open, and settle() below lets pending deletions run, so that
        // the next case counts only its own two menus.
        manager().hideContextMenus();
        release(at);
        settle();
    }
}

// The flags are set by hand here and each is followed through one click. The "button" and the
// exception flag serve for a single click outside the top strip: it clears the flag and keeps the
// last menu's id.
TEST_F(WindowDraggingTest, PressesFollowTheMenuFlags)
{
    RecordingWindow* window = addWindow(100, 100);
    ContextMenu* menu = openMenu(QStringLiteral("700, 400, 40x20"));
    // The id is copied now because the clicks below close the menu, after which the pointer must
    // not be used.
    const QString id = menu->menuId();
    const QPoint empty(900, 650);

    manager().setMenuButtonAboutToBeClicked(true);
    QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, empty);
    EXPECT_FALSE(manager().isMenuButtonAboutToBeClicked());
    EXPECT_EQ(manager().lastMenuId(), id);

    manager().setMenuButtonAboutToBeClicked(true);
    // y = 20 lies within the strip, which ends at 30.
    QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(900, 20));
    EXPECT_TRUE(manager().isMenuButtonAboutToBeClicked()) << "a press in the top strip leaves it";
    manager().setMenuButtonAboutToBeClicked(false);

    manager().setPopupExceptionFlag(true);
    QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, empty);
    EXPECT_FALSE(manager().popupExceptionFlag());
    EXPECT_EQ(manager().lastMenuId(), id);

    QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, empty);
    // With neither flag set, the same click on the empty scene forgets the id.
    EXPECT_TRUE(manager().lastMenuId().isEmpty());

    // A press the QML marked as a menu-area click drags no window; the release clears the mark.
    manager().setMenuAreaAboutToBeClicked(true);
    drag(QPoint(150, 110), QPoint(250, 210));
    EXPECT_EQ(windowRect(window), QRect(100, 100, 300, 200));
    EXPECT_FALSE(manager().isMenuAreaAboutToBeClicked());
}

// The drag shifts the window by (-88, -60), from (100, 100) to (12, 40), and the release turns
// that place back into fractions of the workspace.
TEST_F(WindowDraggingTest, ReleaseWritesTheShapeIntoTheUserLayout)
{
    GearWindow* window = showDeckLayout(true);
    ASSERT_NE(window, nullptr);
    QSignalSpy icons(windowManager.get(), &WindowManager::layoutChanged);
    {
        // The capture is confined to this block, so it covers the drag and nothing after it.
        const kestro::test::DebugCapture debug;
        drag(QPoint(150, 110), QPoint(62, 50));
        EXPECT_TRUE(kestro::test::DebugCapture::lines().contains("update shape to layout Player"));
    }
    EXPECT_EQ(window->contentProperty("shapeText").toString(), "12,40 300x200");
    const LayoutItem* item = window->layoutItem();
    // 12 / 1000 across. The y below leaves the strip out: (40 - 30) / 700.
    EXPECT_DOUBLE_EQ(item->x(), 0.012);
    EXPECT_DOUBLE_EQ(item->y(), 10.0 / 700);
    EXPECT_DOUBLE_EQ(item->width(), 0.3);
    EXPECT_DOUBLE_EQ(item->height(), 200.0 / 700);
    // Only a lower bound, since the number of signals for one release is not part of the rule.
    EXPECT_GE(icons.count(), 1);
}

TEST_F(WindowDraggingTest, ASuppliedLayoutKeepsItsItems)
{
    GearWindow* window = showDeckLayout(false);
    ASSERT_NE(window, nullptr);
    // Read before the drag, to be compared with the item's value after it.
    const double x = window->layoutItem()->x();
    const kestro::test::DebugCapture debug;
    drag(QPoint(150, 110), QPoint(62, 50));
    EXPECT_FALSE(kestro::test::DebugCapture::lines().contains("update shape to layout Player"));
    EXPECT_DOUBLE_EQ(window->layoutItem()->x(), x);
}

// The layout has two gear windows that write into the same journal, so each press and each release
// shows up twice, with both presses ahead of the releases.
TEST_F(WindowDraggingTest, ModifierKeysReachEveryGearWindow)
{
    const QString id = writeLayout("UserLayout0001.lof", {{GEARTYPE_PLAYER, 0, QRectF(0, 0, 0.4, 0.5)},
                                                          {GEARTYPE_MIXER, 0, QRectF(0.5, 0, 0.3, 0.5)}});
    readLayouts();
    manager().setUserLayout(id);
    for (const Qt::Key key : {Qt::Key_Shift, Qt::Key_Control, Qt::Key_Alt}) {
        journal.clear();
        QTest::keyPress(view.get(), key);
        QTest::keyRelease(view.get(), key);
        const QString pressed = QStringLiteral("key pressed %1").arg(key);
        const QString released = QStringLiteral("key released %1").arg(key);
        EXPECT_EQ(journal, QStringList({pressed, pressed, released, released})) << key;
    }
    journal.clear();
    // A key that is no modifier is not passed on to the gear windows.
    QTest::keyClick(view.get(), Qt::Key_A);
    EXPECT_TRUE(journal.isEmpty());
}

TEST_F(WindowDraggingTest, WheelReachesTheWindowUnderThePointer)
{
    auto* lower = addWindow<WheelCountingWindow>(100, 100, kWheelWindowUrl);
    auto* upper = addWindow<WheelCountingWindow>(200, 150, kWheelWindowUrl);
    // The content takes the turn itself; the window manager still hands it to the window under the pointer.
    turnWheel(QPoint(300, 250));
    // (300, 250) lies in both windows, and the turn must reach only the one on top.
    EXPECT_EQ(upper->wheels, 1);
    EXPECT_EQ(lower->wheels, 0);
    turnWheel(QPoint(150, 250));
    EXPECT_EQ(lower->wheels, 1);
    turnWheel(QPoint(900, 650));
    // A turn over the empty scene reaches neither window, so the total stays at the two turns from
    // before.
    EXPECT_EQ(upper->wheels + lower->wheels, 2);
}

TEST_F(WindowDraggingTest, WithTheOverviewOnPressesOnlyReachTheItems)
{
    RecordingWindow* lower = addWindow(100, 100);
    RecordingWindow* upper = addWindow(600, 100);
    manager().setOverviewOn(true);
    // A drag that would otherwise both raise and move the lower window must do neither while the
    // overview is on.
    drag(QPoint(150, 110), QPoint(250, 210));
    EXPECT_EQ(windowRect(lower), QRect(100, 100, 300, 200));
    EXPECT_EQ(manager().windows().last(), upper);

    manager().setOverviewOn(false);
    drag(QPoint(150, 110), QPoint(250, 210));
    // The identical drag now moves the window by (100, 100) and raises it, which shows that the
    // overview alone held it back.
    EXPECT_EQ(windowRect(lower), QRect(200, 200, 300, 200));
    EXPECT_EQ(manager().windows().last(), lower);
}

TEST_F(WindowDraggingTest, ResizeActionSnapsLikeAMouseResize)
{
    RecordingWindow* window = addWindow(100, 100);
    addWindow(405, 100);
    // The asked width puts the right side at 398, which is 7 px short of the neighbour at 405, so
    // it snaps there and the width becomes 305.
    window->handleAction("ACTION_RESIZE_WINDOW", QSizeF(298, 200));
    EXPECT_EQ(windowRect(window), QRect(100, 100, 305, 200));

    window->handleAction("ACTION_RESIZE_WINDOW", QSizeF(2000, 700));
    // Too large a size is cut at the scene's edges: 1000 - 100 = 900 wide and 730 - 100 = 630
    // high.
    EXPECT_EQ(windowRect(window), QRect(100, 100, 900, 630));

    // With snapping off the same request as at first gives exactly the 298 asked for.
    manager().setSnappingSuppressed(true);
    window->handleAction("ACTION_RESIZE_WINDOW", QSizeF(298, 200));
    EXPECT_EQ(windowRect(window), QRect(100, 100, 298, 200));
}

} // namespace

namespace
{

TEST_F(WindowDraggingTest, MaximisingBesideAnotherWindowCoversTheWorkspace)
{
    // Another window 5 px from the scene's left edge, just below the strip: the maximised window must not snap to it.
    addWindow(5, 35);
    RecordingWindow* window = addWindow(300, 300);
    window->toggleMaximized();
    EXPECT_EQ(windowRect(window), QRect(0, 30, 1000, 700));
    window->toggleMaximized();
    // The second toggle brings back both the place and the size from before.
    EXPECT_EQ(windowRect(window), QRect(300, 300, 300, 200));
}

} // namespace

namespace
{

TEST_F(WindowDraggingTest, AShownDialogKeepsPressesFromEveryWindowBelowIt)
{
    RecordingWindow* lower = addWindow(100, 100);
    RecordingWindow* upper = addWindow(600, 100);
    manager().showModalDialog(QStringLiteral("qrc:/test/SceneDialog.qml"));
    // The drag starts on the lower window's title strip; with the dialog shown it must neither
    // move that window nor raise it.
    drag(QPoint(150, 110), QPoint(250, 210));
    EXPECT_EQ(windowRect(lower), QRect(100, 100, 300, 200));
    EXPECT_EQ(manager().windows().last(), upper);

    // Once the dialog is closed, the same drag works again, so nothing of the block may stay
    // behind.
    manager().closeModalDialog();
    drag(QPoint(150, 110), QPoint(250, 210));
    EXPECT_EQ(windowRect(lower), QRect(200, 200, 300, 200));
}

TEST_F(WindowDraggingTest, ShiftReleaseLeavesTheSuppressionOfALayoutBuild)
{
    // Stands for a layout build that has switched snapping off on its own account. Releasing Shift
    // may lift only the suppression that Shift brought, or windows placed later in the build would
    // snap.
    manager().setSnappingSuppressed(true);
    QTest::keyPress(view.get(), Qt::Key_Shift);
    QTest::keyRelease(view.get(), Qt::Key_Shift);
    EXPECT_TRUE(manager().isSnappingSuppressed());
    manager().setSnappingSuppressed(false);
    EXPECT_FALSE(manager().isSnappingSuppressed());
}

} // namespace
