// The window base on the workspace scene: content contract, geometry, hit tests, colour, MIDI learn, visibility,
// actions and ownership.
#include "support/WorkspaceFixture.h"
#include "workspace/LayoutItem.h"
#include "workspace/UtilityWindow.h"

#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QUuid>

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using kestro::test::RecordingWindow;
using kestro::test::WorkspaceTest;

const QUrl kWindowUrl(QStringLiteral("qrc:/test/SceneWindow.qml"));
// A component that fails to load, for windows that have to live without content.
const QUrl kBrokenUrl(QStringLiteral("qrc:/test/BrokenWindow.qml"));

// Windows in these tests are made directly rather than through the manager, so a test decides
// their owner, colour and log and when they are destroyed.
class KavelWindowTest : public WorkspaceTest
{
  protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        if (IsSkipped())
            return;
        // Needed by the test that creates a utility window: its content comes from the test's QML.
        redirectUtilityWindows(QUrl(QStringLiteral("qrc:/test/SceneUtility.qml")));
    }
    // A window of the test content on the scene at (x, y).
    std::unique_ptr<RecordingWindow> placedWindow(double x, double y, QStringList* log = nullptr,
                                                  const QString& name = QString())
    {
        auto window =
            std::make_unique<RecordingWindow>(kWindowUrl, windowManager.get(), QColor("#0d9aac"), nullptr, log, name);
        // This sets the visual parent and no ownership: the caller's unique_ptr destroys the
        // window, and has to do so before the window manager goes.
        window->setParentItem(manager().sceneItem());
        window->moveTo(QPointF(x, y));
        return window;
    }
};

TEST_F(KavelWindowTest, ConstructionWritesColourAndIdAndTakesTheContentSize)
{
    // The alpha of 0x80 is there to be lost: content and window both report the opaque #123456.
    RecordingWindow window(kWindowUrl, windowManager.get(), QColor(0x12, 0x34, 0x56, 0x80));
    ASSERT_NE(window.content(), nullptr);
    EXPECT_EQ(window.content()->parentItem(), &window);
    EXPECT_EQ(window.content()->acceptedMouseButtons(), Qt::LeftButton);
    EXPECT_EQ(window.contentProperty("color").value<QColor>(), QColor("#123456")); // alpha dropped
    EXPECT_EQ(window.color(), QColor("#123456"));
    EXPECT_EQ(window.contentProperty("windowId").toString(), window.objectId());
    EXPECT_FALSE(QUuid::fromString(window.objectId()).isNull());
    // The id keeps the braces of QUuid's text form. Other tests pass it on as it is, after the "#"
    // of a resize action and to removeChildWindowById.
    EXPECT_TRUE(window.objectId().startsWith('{'));
    // No size was set, so 300 x 200 comes from the content.
    EXPECT_EQ(window.size(), QSizeF(300, 200));
    EXPECT_EQ(window.minimumSize(), QSize(200, 100));

    RecordingWindow other(kWindowUrl, windowManager.get());
    EXPECT_NE(other.objectId(), window.objectId());
}

TEST_F(KavelWindowTest, QmlSeesTheWindowContract)
{
    RecordingWindow window(kWindowUrl, windowManager.get());
    // The three lists hold properties, methods and signals in that order; for the window the
    // property list is empty.
    kestro::test::QmlHarness::expectContract(&window,
                                             {{},
                                              {"handleAction(QString,QVariant)", "createUtilityWindow(QString)",
                                               "setContentProperty(QString,QVariant)", "contentProperty(QString)"},
                                              {"colorChanged()"}},
                                             "KavelWindow");
    // The content of the test window keeps the window's side of the contract.
    kestro::test::QmlHarness::expectContract(
        window.content(),
        {{"color", "windowId", "width", "height", "state", "minWidth", "minHeight", "gearColor"},
         {"setMidiLearnEnabled(QVariant)"},
         {"actionPerformed(QString,QVariant)"}},
        "SceneWindow.qml");
}

TEST_F(KavelWindowTest, ABrokenComponentGivesAWindowWithNeutralValues)
{
    RecordingWindow window(kBrokenUrl, windowManager.get(), QColor("#0d9aac"));
    EXPECT_EQ(window.content(), nullptr);
    EXPECT_EQ(window.contentWidth(), 0);
    EXPECT_EQ(window.contentHeight(), 0);
    // A width and height of -1 make an invalid QSize, which tells "no minimum known" from a
    // minimum of zero.
    EXPECT_EQ(window.minimumSize(), QSize(-1, -1));
    // Transparent black is a valid QColor, so a caller gets a usable colour here, while
    // contentProperty gives an invalid QVariant.
    EXPECT_EQ(window.color(), QColor(0, 0, 0, 0));
    EXPECT_FALSE(window.contentProperty("color").isValid());

    // Every content operation is without effect.
    window.setContentWidth(500);
    window.setContentProperty("width", 500);
    window.setMidiLearnEnabled(true);
    // The resize action goes the same way as the direct setters and must also leave a window
    // without content at 0 x 0.
    window.handleAction("ACTION_RESIZE_WINDOW", QSizeF(400, 300));
    EXPECT_EQ(window.contentWidth(), 0);
    EXPECT_EQ(window.size(), QSizeF(0, 0));
}

TEST_F(KavelWindowTest, ContentSizesNeverGoBelowTheMinimum)
{
    RecordingWindow window(kWindowUrl, windowManager.get());
    // Width and height are limited separately: 10 becomes 200 in width and 100 in height, and the
    // window takes the limited size, not the requested one.
    window.setContentWidth(10);
    window.setContentHeight(10);
    EXPECT_EQ(window.contentWidth(), 200);
    EXPECT_EQ(window.contentHeight(), 100);
    EXPECT_EQ(window.size(), QSizeF(200, 100));
    window.setContentWidth(640);
    window.setContentHeight(480);
    EXPECT_EQ(window.size(), QSizeF(640, 480));
}

TEST_F(KavelWindowTest, ResizeBorderHitsEachEdgeAndCorner)
{
    // Placed away from the origin, so that a mix-up of scene and window coordinates would show:
    // the points below are relative to the window.
    auto window = placedWindow(40, 60);
    struct Case
    {
        QPointF point;
        int edges;
    };
    // The flags combine as bits. 6 and 10 share the vertical bit 2, 17 and 33 the horizontal bit
    // 1, so a corner carries both: 6 | 17 = 23 at the top left.
    const int top = KavelWindow::Vertical | KavelWindow::Top;       // 6
    const int bottom = KavelWindow::Vertical | KavelWindow::Bottom; // 10
    const int left = KavelWindow::Horizontal | KavelWindow::Left;   // 17
    const int right = KavelWindow::Horizontal | KavelWindow::Right; // 33
    // On a window of 300 x 200 the border is 5 px deep, both ends included: x = 295 and x = 300
    // hit the right edge, 294 lies inside it and 301 outside the window.
    const Case cases[] = {
        {{5, 5}, top | left}, // 23: 5 px from the corner is in both borders
        {{6, 6}, 0},          {{150, 0}, top},         {{150, 5}, top},           {{150, 195}, bottom},
        {{150, 200}, bottom}, {{0, 100}, left},        {{300, 100}, right},       {{295, 100}, right},
        {{294, 100}, 0},      {{295, 5}, top | right}, {{5, 195}, bottom | left}, {{300, 200}, bottom | right},
        {{-1, 100}, 0},       {{301, 100}, 0},         {{150, 100}, 0},
    };
    for (const Case& c : cases) {
        // Starts at a value that is no edge combination, so a miss has to write 0 and not leave
        // the variable alone.
        int edges = -1;
        const bool hit = window->hitResizeBorder(c.point, edges);
        EXPECT_EQ(edges, c.edges) << c.point.x() << "," << c.point.y();
        EXPECT_EQ(hit, c.edges != 0) << c.point.x() << "," << c.point.y();
    }
    int edges = 0;
    window->moveTo(QPointF(70, 90));
    ASSERT_TRUE(window->hitResizeBorder(QPointF(5, 5), edges));
    // A hit also records the window's geometry at that moment, as the start of a resize: the
    // position after the move and the unchanged size.
    EXPECT_EQ(window->resizeStartGeometry(), QRectF(70, 90, 300, 200));
}

TEST_F(KavelWindowTest, TitleStripIsTheTopThirtyPixelsLeftOfTheButton)
{
    auto window = placedWindow(0, 30);
    struct Case
    {
        QPointF point;
        bool inStrip;
    };
    // Points are relative to the window, which itself sits at y = 30. The strip includes y = 30
    // and ends before 31; in x it ends where 25 px remain, so 300 - 26 = 274 is in and 275 is out.
    const Case cases[] = {
        {{10, 30}, true},   {{274, 30}, true}, // 26 px from the right edge
        {{275, 30}, false},                    // 25 px: the title button
        {{10, 31}, false},  {{10, 0}, true},   {{299, 10}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(window->isInTitleStrip(c.point), c.inStrip) << c.point.x() << "," << c.point.y();
}

TEST_F(KavelWindowTest, MaximiseThenRestoreReturnsWithinOnePixel)
{
    struct Case
    {
        QSize scene;
        QRect geometry;
    };
    // The sizes include fractions of the scene that do not come out even, such as 333 of 1366, and
    // one window of the minimum size directly below the top strip.
    const Case cases[] = {
        {{1366, 768}, {123, 77, 333, 211}},
        {{1000, 700}, {0, 30, 200, 100}},
        {{1367, 769}, {517, 301, 401, 299}},
    };
    for (const Case& c : cases) {
        // The scene size comes before the window, so that the window is placed and later maximised
        // against the same scene.
        manager().setSceneSize(c.scene);
        auto window = placedWindow(c.geometry.x(), c.geometry.y());
        window->setContentWidth(c.geometry.width());
        window->setContentHeight(c.geometry.height());

        window->toggleMaximized();
        EXPECT_TRUE(window->isMaximized());
        EXPECT_EQ(window->position(), QPointF(0, 30));
        // A maximised window leaves the top 30 px of the scene free: a scene of 1366 x 768 gives
        // 1366 x 738 at y = 30.
        EXPECT_EQ(window->size(), QSizeF(c.scene.width(), c.scene.height() - 30));

        window->toggleMaximized();
        EXPECT_FALSE(window->isMaximized());
        // One pixel of difference is allowed for rounding on the way back.
        EXPECT_LE(std::abs(window->position().x() - c.geometry.x()), 1.0);
        EXPECT_LE(std::abs(window->position().y() - c.geometry.y()), 1.0);
        EXPECT_LE(std::abs(window->contentWidth() - c.geometry.width()), 1);
        EXPECT_LE(std::abs(window->contentHeight() - c.geometry.height()), 1);
    }
}

TEST_F(KavelWindowTest, MaximisedFlagReachesTheLayoutItemOnlyThroughSetMaximizedWithoutAUserLayout)
{
    auto window = placedWindow(100, 100);
    LayoutItem item;
    window->setLayoutItem(&item);
    // The whole test rests on this: with a layout shown, the toggle could reach the item as well.
    ASSERT_EQ(manager().currentLayout(), nullptr); // the standard default layout does not exist here

    window->toggleMaximized();
    EXPECT_TRUE(window->isMaximized());
    // The toggle changes the window and leaves the item alone, while setMaximized below writes to
    // the item even without a layout.
    EXPECT_FALSE(item.isMaximized());
    window->setMaximized(false);
    EXPECT_FALSE(item.isMaximized());
    window->setMaximized(true);
    EXPECT_TRUE(item.isMaximized());
}

TEST_F(KavelWindowTest, StoreRelativeGeometryWritesWorkspaceFractions)
{
    manager().setSceneSize(QSize(1000, 730)); // a workspace of 1000 x 700 below the top strip
    auto window = placedWindow(100, 100);
    window->setContentWidth(250);
    window->setContentHeight(175);
    LayoutItem item;
    window->storeRelativeGeometry(); // without an item: nothing
    window->setLayoutItem(&item);
    window->storeRelativeGeometry();
    // The fractions refer to the workspace, not the scene. Across: 100 / 1000 = 0.1 and 250 / 1000
    // = 0.25. Down, the strip of 30 is taken off first: (100 - 30) / 700 = 0.1 and 175 / 700 =
    // 0.25.
    EXPECT_DOUBLE_EQ(item.x(), 0.1);
    EXPECT_DOUBLE_EQ(item.y(), 0.1);
    EXPECT_DOUBLE_EQ(item.width(), 0.25);
    EXPECT_DOUBLE_EQ(item.height(), 0.25);
    EXPECT_FALSE(item.isMaximized());

    // A maximised window keeps the item's fractions and writes only the flag.
    window->toggleMaximized();
    window->storeRelativeGeometry();
    // The maximised window fills the workspace, so storing its geometry would have given 0 and 1
    // here and lost the place to restore to.
    EXPECT_DOUBLE_EQ(item.x(), 0.1);
    EXPECT_DOUBLE_EQ(item.width(), 0.25);
    EXPECT_TRUE(item.isMaximized());
}

TEST_F(KavelWindowTest, ShapeTextShowsScenePositionAndContentSize)
{
    auto window = placedWindow(12, 40);
    EXPECT_EQ(window->shapeText(), "12,40 300x200");
    // Far outside the scene: only without snapping does the window go there.
    manager().setSnappingSuppressed(true);
    window->moveTo(QPointF(12.5, 1234567));
    // Numbers are written with six significant digits: 12.5 stays as it is, and 1234567 turns into
    // exponent form.
    EXPECT_EQ(window->shapeText(), "12.5,1.23457e+06 300x200");
}

TEST_F(KavelWindowTest, AnActionIsHandledOnALaterTurnNeverInsideTheSignal)
{
    RecordingWindow window(kWindowUrl, windowManager.get());
    ASSERT_TRUE(QMetaObject::invokeMethod(window.content(), "actionPerformed", Q_ARG(QString, "ACTION_TEST"),
                                          Q_ARG(QVariant, QVariant(42))));
    // The signal has been emitted and invokeMethod has returned, yet the action is still waiting
    // in the event loop; settle() lets it through.
    EXPECT_TRUE(window.handled.isEmpty());
    settle();
    ASSERT_EQ(window.handled.size(), 1);
    EXPECT_EQ(window.handled.at(0).id, "ACTION_TEST");
    EXPECT_EQ(window.handled.at(0).value.toInt(), 42);
}

TEST_F(KavelWindowTest, SetColorChangesContentChildrenAndItemOnlyForAValidColour)
{
    RecordingWindow owner(kWindowUrl, windowManager.get(), QColor("#0d9aac"));
    RecordingWindow child(kWindowUrl, windowManager.get(), QColor("#0d9aac"), &owner);
    LayoutItem item;
    owner.setLayoutItem(&item);
    QSignalSpy changed(&owner, &KavelWindow::colorChanged);

    owner.setColor(QColor());
    // The signal is sent for an invalid colour too, although window, child and item keep what they
    // had. A listener therefore cannot take colorChanged as proof of a new colour.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(owner.color(), QColor("#0d9aac"));
    EXPECT_EQ(child.color(), QColor("#0d9aac"));
    // The item's starting colour: the owner's own colour was not written to it when it was
    // attached.
    EXPECT_EQ(item.color(), QColor(0, 0, 0, 0));

    owner.setColor(QColor(0xb5, 0x92, 0x00, 0x40));
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(owner.color(), QColor("#b59200"));
    EXPECT_EQ(child.color(), QColor("#b59200"));
    EXPECT_EQ(item.color(), QColor("#b59200")); // opaque: the alpha is dropped
}

TEST_F(KavelWindowTest, MidiLearnReachesContentThenChildren)
{
    RecordingWindow owner(kWindowUrl, windowManager.get());
    RecordingWindow child(kWindowUrl, windowManager.get(), QColor("#0d9aac"), &owner);
    owner.setMidiLearnEnabled(true);
    EXPECT_EQ(owner.contentProperty("state").toString(), "midilearn");
    EXPECT_EQ(child.contentProperty("state").toString(), "midilearn");
    // Besides the state, the content's own flag is on, so the child was told in the same way as
    // its owner.
    EXPECT_TRUE(child.contentProperty("midiLearn").toBool());
    owner.setMidiLearnEnabled(false);
    EXPECT_EQ(owner.contentProperty("state").toString(), "normal");
    EXPECT_EQ(child.contentProperty("state").toString(), "normal");

    // A window without content tells nobody, its children included.
    RecordingWindow broken(kBrokenUrl, windowManager.get());
    // The child has working content of its own. It stays "normal" because the owner stops at its
    // missing content before it passes the call on.
    RecordingWindow brokenChild(kWindowUrl, windowManager.get(), QColor("#0d9aac"), &broken);
    broken.setMidiLearnEnabled(true);
    EXPECT_EQ(brokenChild.contentProperty("state").toString(), "normal");
}

TEST_F(KavelWindowTest, VisibilityReachesChildrenFirstThenTheLayoutItem)
{
    // Both windows write to one log, so the order of the entries shows the order of the calls.
    QStringList log;
    RecordingWindow owner(kWindowUrl, windowManager.get(), QColor("#0d9aac"), nullptr, &log, "owner");
    RecordingWindow child(kWindowUrl, windowManager.get(), QColor("#0d9aac"), &owner, &log, "child");
    LayoutItem item;
    owner.setLayoutItem(&item);

    owner.toggleVisible();
    EXPECT_EQ(log, QStringList({"child hidden", "owner hidden"}));
    EXPECT_FALSE(owner.isVisible());
    EXPECT_FALSE(child.isVisible());
    // The item follows the window in both directions, so the layout knows which windows are
    // hidden.
    EXPECT_FALSE(item.isVisible());
    owner.toggleVisible();
    EXPECT_TRUE(owner.isVisible());
    EXPECT_TRUE(item.isVisible());
}

TEST_F(KavelWindowTest, ChildListRefusesDuplicatesAndRemovesByContentId)
{
    RecordingWindow owner(kWindowUrl, windowManager.get());
    // The constructor adds the window to its owner's list, so the first addChildWindow call below
    // is already a duplicate.
    auto* child = new RecordingWindow(kWindowUrl, windowManager.get(), QColor("#0d9aac"), &owner);
    EXPECT_EQ(owner.childWindows(), QList<KavelWindow*>({child}));
    owner.addChildWindow(child);
    // The window itself and null are refused as well, without a failure, and the list keeps its
    // one entry.
    owner.addChildWindow(&owner);
    owner.addChildWindow(nullptr);
    EXPECT_EQ(owner.childWindows().size(), 1);
    EXPECT_EQ(child->topWindow(), &owner);

    owner.removeChildWindowById("{no such window}");
    EXPECT_EQ(owner.childWindows().size(), 1);
    owner.removeChildWindowById(child->objectId());
    EXPECT_TRUE(owner.childWindows().isEmpty());
    // Removal took the window off the list without deleting it, so it is deleted here.
    delete child;
}

TEST_F(KavelWindowTest, ResizeActionsResizeThisWindowOrTheNamedChild)
{
    auto owner = placedWindow(100, 100);
    auto* child = new RecordingWindow(kWindowUrl, windowManager.get(), QColor("#0d9aac"), owner.get());

    owner->handleAction("ACTION_RESIZE_WINDOW", QSizeF(400, 300));
    EXPECT_EQ(owner->size(), QSizeF(400, 300));
    EXPECT_EQ(owner->position(), QPointF(100, 100));
    // Both sides are under the minimum of 200 x 100, so the action ends at the same limits as the
    // direct setters.
    owner->handleAction("ACTION_RESIZE_WINDOW", QSizeF(50.9, 20));
    EXPECT_EQ(owner->size(), QSizeF(200, 100)); // never below the minimum

    // The part after "#" names the child by its object id. The owner handles the action but keeps
    // its own size, which is checked further down.
    owner->handleAction("ACTION_RESIZE_WINDOW#" + child->objectId(), QSizeF(260, 150));
    EXPECT_EQ(child->size(), QSizeF(260, 150));
    // An unknown id resizes nobody; the action does not fall back to the window that received it.
    owner->handleAction("ACTION_RESIZE_WINDOW#{unknown}", QSizeF(500, 500));
    EXPECT_EQ(child->size(), QSizeF(260, 150));
    EXPECT_EQ(owner->size(), QSizeF(200, 100));
    owner->handleAction("ACTION_CHECK_MENU_EXCEPTION", QVariant());
    EXPECT_EQ(owner->size(), QSizeF(200, 100));
}

TEST_F(KavelWindowTest, AChildWindowDiesWithItsOwnerAndLeavesTheScene)
{
    // On the heap, so that it can be destroyed in the middle of the test and its effects looked at
    // afterwards.
    auto* owner = new RecordingWindow(kWindowUrl, windowManager.get());
    const QPointer<UtilityWindow> child = owner->createUtilityWindow("ACTION_ADDEFFECTS");
    ASSERT_FALSE(child.isNull());
    // The owner was made directly and is not in the manager's list; the one entry is the utility
    // window.
    ASSERT_EQ(manager().windows().size(), 1);
    const QPointer<QQuickItem> content = owner->content();

    delete owner;
    EXPECT_TRUE(child.isNull());
    EXPECT_TRUE(content.isNull());
    // The child also has to leave both of the manager's lists, which would otherwise hold a
    // pointer to a destroyed window.
    EXPECT_TRUE(manager().windows().isEmpty());
    EXPECT_TRUE(manager().utilityWindows().isEmpty());
}

TEST_F(KavelWindowTest, ZValueReachesTheItemOnlyInAUserLayout)
{
    auto window = placedWindow(10, 40);
    LayoutItem item;
    window->setLayoutItem(&item);
    window->setZValue(4);
    EXPECT_EQ(window->zValue(), 4);
    EXPECT_EQ(item.z(), 0); // no layout shown

    const QString id = QUuid::createUuid().toString();
    writeLayoutFile("UserLayout0001.lof", id);
    // The window was built with a pointer to the manager, so it goes first.
    window.reset();
    destroyWindowManager();
    QSettings settings;
    // The type and the id together select the layout file written above. They are stored before
    // the manager is made again, so that the new one starts with this layout.
    settings.setValue("windowmanager/selectedlayout_type", 1);
    settings.setValue("windowmanager/selectedlayout_id", id);
    recreateWindowManager();
    ASSERT_NE(manager().currentLayout(), nullptr);
    window = placedWindow(10, 40);
    // The same item as before, its z still 0, so the 3 below can come only from the new window.
    window->setLayoutItem(&item);
    window->setZValue(3);
    EXPECT_EQ(item.z(), 3);
}

} // namespace
