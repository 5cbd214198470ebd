// The dispatcher's view rows: popups, menus, full screen, the overview, MIDI learn, layout icons and the lock; ids
// in other letter case and ids of no row do nothing.
#include "MainWindowFixture.h"

#include "support/DebugCapture.h"
#include "workspace/ContextMenu.h"
#include "workspace/WindowManager.h"

#include <QJSEngine>
#include <QQmlComponent>
#include <QQmlListReference>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace
{

using kestro::test::DebugCapture;
using kestro::test::MainWindowTest;

const QString kShowPopup = QStringLiteral("SHOW_POPUP");
// Compared word for word with the captured debug output, so a change to the logged text has to be
// made here too.
const QString kEmptyPopupLine = QStringLiteral("handleAction: SHOW_POPUP with ref count <=0");

// What the view rows change, in one comparable record.
struct ViewState
{
    qsizetype openMenus = 0;
    // Visibility of the overview item, kept apart from the manager's own flag below so that a
    // change reaching only one of them shows up.
    bool overviewShown = false;
    bool overviewOn = false;
    bool midiLearn = false;
    bool layoutLocked = false;
    bool fullScreen = false;
    // Counts layoutChanged signals since the spy was last cleared; the other fields are read from
    // the window and its manager.
    qsizetype layoutChanges = 0;

    // The defaulted comparison takes in new fields by itself, but state(), the printer and the
    // positional values in the tests have to be extended by hand.
    bool operator==(const ViewState&) const = default;
};

// GoogleTest finds this operator through the type's namespace and uses it to print both states
// when a comparison fails.
std::ostream& operator<<(std::ostream& out, const ViewState& s)
{
    return out << "{menus " << s.openMenus << ", overview " << s.overviewShown << "/" << s.overviewOn << ", learn "
               << s.midiLearn << ", locked " << s.layoutLocked << ", full screen " << s.fullScreen
               << ", layout changes " << s.layoutChanges << "}";
}

class MainWindowActionsTest : public MainWindowTest
{
  protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // A skip in the base SetUp returns only from that function, so without this check the
        // window would still be created for a skipped test.
        if (IsSkipped())
            return;
        createWindow();
        appMenu = anchoredAppMenu();
        ASSERT_NE(appMenu, nullptr);
        // Attached last, so layout changes made while the window is created are not counted.
        layoutChanges = std::make_unique<QSignalSpy>(&manager(), &WindowManager::layoutChanged);
    }

    [[nodiscard]] ViewState state() const
    {
        return ViewState{manager().openMenus().size(),
                         window->overviewItem()->isVisible(),
                         manager().isOverviewOn(),
                         manager().isMidiLearnOn(),
                         manager().isLayoutLocked(),
                         window->isFullScreen(),
                         layoutChanges->size()};
    }

    // Not deleted here; some tests move it to another parent item and back.
    QQuickItem* appMenu = nullptr;
    std::unique_ptr<QSignalSpy> layoutChanges;
};

TEST_F(MainWindowActionsTest, ViewRowsChangeWhatTheySayAndNothingElse)
{
    struct Case
    {
        const char* id;
        QVariant value;
        ViewState expected;
    };
    // Each case starts with one menu open and everything else off.
    const ViewState start{1, false, false, false, false, false, 0};
    // Values follow the field order of ViewState. Full screen, the overview and MIDI learn also
    // close the open menu, even when learn is set to the false it already had; the icon refresh
    // and the lock leave it open. ACTION_HIDE_CONTEXT_MENU changes nothing here, unlike
    // ACTION_CLOSE_CONTEXT_MENUS.
    const Case cases[] = {
        {"ACTION_CLOSE_CONTEXT_MENUS", {}, {0, false, false, false, false, false, 0}},
        {"ACTION_HIDE_CONTEXT_MENU", {}, start},
        {"ACTION_TOGGLE_FULLSCREEN", {}, {0, false, false, false, false, true, 0}},
        {"ACTION_TOGGLE_OVERVIEW", {}, {0, true, true, false, false, false, 0}},
        {"ACTION_SET_MIDI_LEARN_STATE", true, {0, false, false, true, false, false, 0}},
        {"ACTION_SET_MIDI_LEARN_STATE", false, {0, false, false, false, false, false, 0}},
        {"ACTION_REFRESH_LAYOUT_ICONS", {}, {1, false, false, false, false, false, 1}},
        {"ACTION_SET_LAYOUT_LOCK", true, {1, false, false, false, true, false, 0}},
        // Exact ids only.
        {"action_toggle_overview", {}, start},
        {"Action_Set_Layout_Lock", true, start},
        {"ACTION_TOGGLE_OVERVIEW ", {}, start},
        {"ACTION_TOGGLE", {}, start},
        {"show_popup", {}, start},
        {"ACTION_NOT_A_ROW", true, start},
        {"", {}, start},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        openAppMenu();
        // Drops signals left from the previous row and from opening the menu, so only the action's
        // own are counted.
        layoutChanges->clear();
        // Stops the whole test if a row left something behind, since the later rows would then
        // compare against a wrong start.
        ASSERT_EQ(state(), start);

        window->handleAction(QString::fromLatin1(c.id), c.value);
        // Read without running the event loop first: handleAction takes effect before it returns.
        EXPECT_EQ(state(), c.expected);

        resetView();
    }
}

TEST_F(MainWindowActionsTest, OverviewAndLearnTogglesReachTheTopBar)
{
    window->handleAction(QStringLiteral("ACTION_TOGGLE_OVERVIEW"), {});
    // The top bar has a property of its own, so it is checked beside the manager's flag.
    EXPECT_TRUE(topBar().property("overviewOn").toBool());
    window->handleAction(QStringLiteral("ACTION_TOGGLE_OVERVIEW"), {});
    EXPECT_FALSE(window->overviewItem()->isVisible());
    EXPECT_FALSE(manager().isOverviewOn());
    EXPECT_FALSE(topBar().property("overviewOn").toBool());

    // A value from QML arrives as a script value.
    QJSEngine engine;
    // The variant holds a QJSValue, not the plain bool of the table above, and must still count as
    // true.
    window->handleAction(QStringLiteral("ACTION_SET_MIDI_LEARN_STATE"), QVariant::fromValue(engine.toScriptValue(true)));
    EXPECT_TRUE(manager().isMidiLearnOn());
    EXPECT_TRUE(topBar().property("midiLearnOn").toBool());
}

// The top bar's actions run on a later turn of the event loop, never inside the QML handler that sent them.
TEST_F(MainWindowActionsTest, TopBarActionsRunAfterTheirSenderReturned)
{
    // invokeMethod returns false when no method has this name and these argument types, so a
    // renamed signal fails here and not as a timeout below.
    ASSERT_TRUE(QMetaObject::invokeMethod(&topBar(), "actionPerformed",
                                          Q_ARG(QString, QStringLiteral("ACTION_SET_MIDI_LEARN_STATE")),
                                          Q_ARG(QVariant, QVariant(true))));
    // No events have run yet, so a direct connection from the top bar to the dispatcher would
    // already have set the flag.
    EXPECT_FALSE(manager().isMidiLearnOn());
    EXPECT_TRUE(waitUntil([this] { return manager().isMidiLearnOn(); }));
}

TEST_F(MainWindowActionsTest, LayoutLockLocksTheTopBarMenus)
{
    window->handleAction(QStringLiteral("ACTION_SET_LAYOUT_LOCK"), true);
    EXPECT_TRUE(topBar().property("layoutLocked").toBool());
    EXPECT_TRUE(topBar().property("gearMenuLocked").toBool());
    EXPECT_TRUE(topBar().property("layoutMenuLocked").toBool());
}

TEST_F(MainWindowActionsTest, ShowPopupOpensTheFirstElementOfEachValueKind)
{
    QQuickItem holder;
    // Makes the popup the first child of holder, which is what the list reference in the last row
    // reads.
    appMenu->setParentItem(&holder);
    struct Case
    {
        const char* what;
        QVariant value;
    };
    const Case cases[] = {
        {"one object", QVariant::fromValue<QObject*>(appMenu)},
        {"list of variants", QVariantList{QVariant::fromValue<QObject*>(appMenu), QVariant()}},
        {"list of objects", QVariant::fromValue(QObjectList{appMenu})},
        {"list reference", QVariant::fromValue(QQmlListReference(&holder, "children"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window->handleAction(kShowPopup, c.value);
        ASSERT_EQ(manager().openMenus().size(), 1);
        ContextMenu* menu = manager().openMenus().first();
        EXPECT_EQ(menu->content(), appMenu);
        EXPECT_EQ(menu->owner(), nullptr);
        EXPECT_TRUE(appMenu->isVisible());
        // Below its anchor, inside the scene.
        EXPECT_EQ(menu->arrowType(), 1);
        EXPECT_GE(menu->y(), 30);
        // The popup has to return to holder before the next row: the list reference reads the
        // children at the time of the call and would otherwise find none.
        manager().hideContextMenus();
        settle();
        EXPECT_EQ(appMenu->parentItem(), &holder);
    }
    // holder is destroyed at the end of the test, which would leave the popup without a parent
    // item.
    appMenu->setParentItem(window->topBarItem());
}

TEST_F(MainWindowActionsTest, ShowPopupWithNothingToShowLogsAndOpensNothing)
{
    QQuickItem childless;
    // A list whose first element is null counts as nothing to show, just like an empty list or an
    // invalid value.
    const QVariant values[] = {
        QVariantList{},
        QVariantList{QVariant::fromValue<QObject*>(nullptr)},
        QVariant::fromValue(QObjectList{}),
        QVariant::fromValue(QQmlListReference(&childless, "children")),
        QVariant::fromValue<QObject*>(nullptr),
        QVariant(),
    };
    DebugCapture debug;
    for (const QVariant& value : values)
        window->handleAction(kShowPopup, value);
    // Expects exactly one line for each value and no other debug output in between.
    EXPECT_EQ(DebugCapture::lines(), QStringList(std::size(values), kEmptyPopupLine));
    EXPECT_TRUE(manager().openMenus().isEmpty());
}

TEST_F(MainWindowActionsTest, ShowPopupDoesNothingWhileTheOverviewIsOn)
{
    window->handleAction(QStringLiteral("ACTION_TOGGLE_OVERVIEW"), {});
    ASSERT_TRUE(manager().isOverviewOn());
    // Starts after the toggle, so whatever switching the overview on logs is not captured.
    DebugCapture debug;
    window->handleAction(kShowPopup, QVariant::fromValue<QObject*>(appMenu));
    // An empty list normally logs a line; here even that is absent, so the overview blocks the
    // action before its value matters.
    window->handleAction(kShowPopup, QVariantList{});
    EXPECT_TRUE(manager().openMenus().isEmpty());
    EXPECT_TRUE(DebugCapture::lines().isEmpty());
}

TEST_F(MainWindowActionsTest, ShowPopupWithoutAnAnchorKeepsThePopupWhereItWas)
{
    // An empty anchor name leaves the popup with nothing to be placed against.
    appMenu->setProperty("anchor", QString());
    window->handleAction(kShowPopup, QVariant::fromValue<QObject*>(appMenu));
    // Lets pending events run, so a menu that opened on a later turn would be noticed too.
    settle();
    EXPECT_TRUE(manager().openMenus().isEmpty());
    EXPECT_EQ(appMenu->parentItem(), window->topBarItem());
    EXPECT_FALSE(appMenu->isVisible());
}

} // namespace
