// The top bar as a user meets it: every button and every menu row is clicked through the view, and each sends the
// action id and value the dispatcher expects; menus open beside their buttons and close after a choice.
#include "MainWindowFixture.h"

#include "controllers/mapping/Actions.h"
#include "mappingui/DeviceListModel.h"
#include "mappingui/MidiActivityListModel.h"
#include "workspace/ContextMenu.h"
#include "workspace/GearOptions.h"
#include "workspace/Layout.h"
#include "workspace/QmlValue.h"
#include "workspace/WindowManager.h"
#include "workspace/WorkspaceView.h"

#include <QQmlEngine>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace
{

using kestro::test::MainWindowTest;

// The ids are compared as text with layout->id().toString() and with the values the menu rows
// send, so braces, dashes and lower case have to stay exactly as written.
const QString kUserLayout = QStringLiteral("{6f1c1a52-8a57-4d0e-9d5b-0b1e5c4a7a01}");
const QString kDefaultLayout = QStringLiteral("{0b7f0b6e-3b9e-4c55-a0d1-7c7d2f3b9e02}");

// The item of that name in the item tree below `root` (Repeater rows are found too).
QQuickItem* findItem(QQuickItem* root, const QString& name)
{
    if (root == nullptr)
        return nullptr;
    // The search goes depth first and tests a parent before its children. When a name occurs more
    // than once the first item met wins, so a repeated name has to be looked up below the row it
    // belongs to.
    if (root->objectName() == name)
        return root;
    // childItems() follows the visual parent, not QObject ownership. That is why rows made by a
    // Repeater turn up here, while findChild() could miss them.
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findItem(child, name))
            return found;
    }
    return nullptr;
}

// Shows the user layout "Club night" with a supplied one, "Two decks", to switch to and three
// gears, and records the top bar's actions. A menu test calls openMenu(), clicks a row found with
// findItem() and reads the result with lastAction().
class MainWindowTopBarTest : public MainWindowTest
{
  protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // A skip inside the base SetUp() returns from that function alone. Without this check the
        // code below would go on with a fixture that was not set up.
        if (IsSkipped())
            return;
        // The layout files and the stored selection come before the window, so that
        // restoreLastLayout() has something to restore. The last argument tells the supplied
        // layout (false) from the user's own (true).
        writeLayout(kDefaultLayout, QStringLiteral("Two decks"), false);
        writeLayout(kUserLayout, QStringLiteral("Club night"), true);
        selectLayout(1, kUserLayout, false);
        createWindow(true);
        for (GearType type : {GEARTYPE_PLAYER, GEARTYPE_PLAYER, GEARTYPE_MIXER})
            factory->publishGear(factory->createGear(type));
        window->restoreLastLayout();
        settle();
        // The spy is attached after the window has settled, so actions from the start are not
        // recorded. The signal is named by text: if its signature in the bar changes, the spy
        // becomes invalid and records nothing.
        actions = std::make_unique<QSignalSpy>(&topBar(), SIGNAL(actionPerformed(QString, QVariant)));
    }

    // Clicks the button and waits until the menu it opens is open; the menu's content.
    QQuickItem* openMenu(const QString& button)
    {
        actions->clear();
        click(topBarChild(button));
        // Exactly one menu has to be open, so one left over from an earlier step would spoil the
        // count. A timeout gives null, which callers check before they look for rows.
        if (!waitUntil([this] { return manager().openMenus().size() == 1; }))
            return nullptr;
        QQuickItem* content = manager().openMenus().first()->content();
        EXPECT_EQ(actions->size(), 1);
        if (actions->size() == 1) {
            EXPECT_EQ(actions->at(0).at(0).toString(), QStringLiteral("SHOW_POPUP"));
            // Opening a menu is an action too: SHOW_POPUP carries a list with one entry, the
            // content item of the menu just opened.
            const QVariantList list = workspace::plainQmlValue(actions->at(0).at(1)).toList();
            EXPECT_EQ(list.size(), 1);
            EXPECT_EQ(list.value(0).value<QObject*>(), content);
        }
        // SHOW_POPUP is dropped here, so lastAction() sees the row's action alone and a test can
        // take an empty spy as proof that nothing was sent.
        actions->clear();
        return content;
    }

    // The one action sent since the last clear: its id and plain value.
    std::pair<QString, QVariant> lastAction()
    {
        // Waits for the first action and then insists on exactly one, so a click that sends two
        // fails here. With none, the empty pair keeps the code away from last() on an empty list.
        EXPECT_TRUE(waitUntil([this] { return !actions->isEmpty(); }));
        EXPECT_EQ(actions->size(), 1);
        if (actions->isEmpty())
            return {};
        return {actions->last().at(0).toString(), workspace::plainQmlValue(actions->last().at(1))};
    }

    std::unique_ptr<QSignalSpy> actions;
};

TEST_F(MainWindowTopBarTest, EveryMenuRowSendsItsActionAndClosesItsMenu)
{
    struct Case
    {
        const char* button;
        QString row;
        QString id;
        QVariant value;
    };
    // For the gear rows the number at the end of the name is the value sent: addGear_3 sends 3 and
    // removeGear_2 sends 2. Layout rows are named by the layout's name but send its id.
    const Case cases[] = {
        {"logoButton", "ACTION_APPLICATION_OPTIONS", "ACTION_APPLICATION_OPTIONS", {}},
        {"logoButton", "ACTION_INITIAL_SETUP", "ACTION_INITIAL_SETUP", QStringLiteral("INITIATED_FROM_MENU")},
        {"logoButton", "ACTION_SELECT_LIBRARY_LOCATION", "ACTION_SELECT_LIBRARY_LOCATION", {}},
        {"logoButton", "ACTION_USERMANUAL", "ACTION_USERMANUAL", {}},
        {"logoButton", "ACTION_ABOUT", "ACTION_ABOUT", {}},
        {"logoButton", "ACTION_LICENCE_INFORMATION", "ACTION_LICENCE_INFORMATION", {}},
        {"logoButton", "ACTION_EULA", "ACTION_EULA", {}},
        {"layoutButton", "defaultLayout_Two decks", "ACTION_SELECT_DEFAULT_LAYOUT", kDefaultLayout},
        {"layoutButton", "userLayout_Club night", "ACTION_SELECT_USER_LAYOUT", kUserLayout},
        {"layoutButton", "remove_Club night", "ACTION_REMOVE_LAYOUT", kUserLayout},
        {"layoutButton", "ACTION_CREATE_LAYOUT", "ACTION_CREATE_LAYOUT", {}},
        {"layoutButton", "ACTION_COPY_LAYOUT", "ACTION_COPY_LAYOUT", {}},
        {"layoutButton", "ACTION_SET_LAYOUT_LOCK", "ACTION_SET_LAYOUT_LOCK", true},
        {"gearButton", "addGear_1", "ACTION_REQUEST_GEAR", 1},
        {"gearButton", "addGear_2", "ACTION_REQUEST_GEAR", 2},
        {"gearButton", "addGear_3", "ACTION_REQUEST_GEAR", 3},
        {"gearButton", "addGear_4", "ACTION_REQUEST_GEAR", 4},
        {"gearButton", "toggleTitlebar_0", "ACTION_TOGGLE_TITLEBAR", 0},
        {"gearButton", "toggleVisibility_1", "ACTION_TOGGLE_GEAR_VISIBILITY", 1},
        {"gearButton", "removeGear_2", "ACTION_REMOVE_GEAR", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row.toStdString());
        QQuickItem* menu = openMenu(QString::fromLatin1(c.button));
        ASSERT_NE(menu, nullptr);
        // The menu hangs below the bar, beside its button.
        EXPECT_GE(manager().openMenus().first()->y(), MainWindow::kTopBarHeight - 1);
        click(findItem(menu, c.row));
        const auto [id, value] = lastAction();
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(value, c.value);
        EXPECT_TRUE(waitUntil([this] { return manager().openMenus().isEmpty(); }));
        // The click also reaches the real dispatcher, so a case can change what is on screen. The
        // reset keeps that from reaching into the next case.
        resetView();
    }
}

TEST_F(MainWindowTopBarTest, NamesTheLayoutOnScreenRightAfterASwitch)
{
    // While no layout is current the id is an empty string, so the waits below go on instead of
    // reading a null pointer.
    auto shownId = [this] {
        const Layout* layout = manager().currentLayout();
        return layout != nullptr ? layout->id().toString() : QString();
    };
    QQuickItem* menu = openMenu(QStringLiteral("layoutButton"));
    ASSERT_NE(menu, nullptr);
    click(findItem(menu, QStringLiteral("defaultLayout_Two decks")));
    ASSERT_TRUE(waitUntil([&] { return shownId() == kDefaultLayout && manager().openMenus().isEmpty(); }));
    settle();
    // No other menu opened meanwhile: the switch alone renames the bar.
    EXPECT_EQ(topBar().property("layoutName").toString(), QStringLiteral("Two decks"));
    EXPECT_EQ(topBarChild(QStringLiteral("layoutName"))->property("text").toString(), QStringLiteral("Two decks"));
    EXPECT_FALSE(topBar().property("userLayoutShown").toBool());

    // The second switch goes straight to the dispatcher, so the name cannot have been refreshed by
    // opening a menu. Nothing settles between the wait and the checks: the bar has to be right as
    // soon as the new layout is current.
    window->handleAction(QStringLiteral("ACTION_SELECT_USER_LAYOUT"), kUserLayout);
    ASSERT_TRUE(waitUntil([&] { return shownId() == kUserLayout; }));
    EXPECT_EQ(topBar().property("layoutName").toString(), QStringLiteral("Club night"));
    EXPECT_TRUE(topBar().property("userLayoutShown").toBool());
}

TEST_F(MainWindowTopBarTest, AUserLayoutIsRenamedInPlace)
{
    QQuickItem* menu = openMenu(QStringLiteral("layoutButton"));
    ASSERT_NE(menu, nullptr);
    QQuickItem* field = findItem(menu, QStringLiteral("renameField_Club night"));
    ASSERT_NE(field, nullptr);
    EXPECT_FALSE(field->isVisible());
    click(findItem(menu, QStringLiteral("rename_Club night")));
    ASSERT_TRUE(waitUntil([field] { return field->isVisible(); }));
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("Club night"));
    // Editing keeps the menu open and sends nothing yet.
    EXPECT_EQ(manager().openMenus().size(), 1);
    EXPECT_TRUE(actions->isEmpty());

    // Escape leaves the name as it was; the pencil starts again.
    QTest::keyClick(window->view(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([field] { return !field->isVisible(); }));
    EXPECT_TRUE(actions->isEmpty());
    EXPECT_EQ(manager().openMenus().size(), 1);
    click(findItem(menu, QStringLiteral("rename_Club night")));
    ASSERT_TRUE(waitUntil([field] { return field->isVisible(); }));

    // Nothing clears the field first. The result "Warm up" shows that typing replaces the old name
    // rather than adding to "Club night", and that the blanks at both ends are trimmed before
    // sending.
    QTest::keyClicks(window->view(), QStringLiteral("  Warm up "));
    QTest::keyClick(window->view(), Qt::Key_Return);
    const auto [id, value] = lastAction();
    EXPECT_EQ(id, QStringLiteral("ACTION_RENAME_LAYOUT_") + kUserLayout);
    EXPECT_EQ(value, QVariant(QStringLiteral("Warm up")));
    EXPECT_TRUE(waitUntil([this] { return manager().openMenus().isEmpty(); }));
}

TEST_F(MainWindowTopBarTest, LockedLayoutMenuOffersNoRenamingOrRemoving)
{
    topBar().setProperty("layoutMenuLocked", true);
    QQuickItem* menu = openMenu(QStringLiteral("layoutButton"));
    ASSERT_NE(menu, nullptr);
    for (const char* name : {"rename_Club night", "remove_Club night"}) {
        SCOPED_TRACE(name);
        QQuickItem* button = findItem(menu, QString::fromLatin1(name));
        ASSERT_NE(button, nullptr);
        EXPECT_FALSE(button->isEnabled());
        click(button);
        // An action may arrive a little after the click, so without this pause the empty check
        // could pass while one was still on its way.
        settle();
        EXPECT_TRUE(actions->isEmpty());
        EXPECT_EQ(manager().openMenus().size(), 1);
    }
}

TEST_F(MainWindowTopBarTest, ViewButtonsSendTheirActionsAndShowTheNewState)
{
    struct Case
    {
        const char* button;
        QString id;
        QVariant value;
        const char* state; // the top bar property that shows the result
        bool after;
    };
    // The order matters: a button's second row starts from the state its first row left, on and
    // then off. Learn mode sends the state it wants, true or false, while the other two send a
    // bare toggle without a value.
    const Case cases[] = {
        {"midiLearnButton", "ACTION_SET_MIDI_LEARN_STATE", true, "midiLearnOn", true},
        {"midiLearnButton", "ACTION_SET_MIDI_LEARN_STATE", false, "midiLearnOn", false},
        {"overviewButton", "ACTION_TOGGLE_OVERVIEW", {}, "overviewOn", true},
        {"overviewButton", "ACTION_TOGGLE_OVERVIEW", {}, "overviewOn", false},
        {"fullScreenButton", "ACTION_TOGGLE_FULLSCREEN", {}, "fullScreen", true},
        {"fullScreenButton", "ACTION_TOGGLE_FULLSCREEN", {}, "fullScreen", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        actions->clear();
        click(topBarChild(QString::fromLatin1(c.button)));
        const auto [id, value] = lastAction();
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(value, c.value);
        // The dispatcher ran it (queued) and the bar shows it.
        EXPECT_TRUE(waitUntil([this, &c] { return topBar().property(c.state).toBool() == c.after; }));
        settle();
    }
    EXPECT_FALSE(manager().isMidiLearnOn());
    EXPECT_FALSE(manager().isOverviewOn());
    EXPECT_FALSE(window->isFullScreen());
}

TEST_F(MainWindowTopBarTest, LockedGearMenuDoesNotOpen)
{
    topBar().setProperty("gearMenuLocked", true);
    QQuickItem* button = topBarChild(QStringLiteral("gearButton"));
    EXPECT_FALSE(button->isEnabled());
    actions->clear();
    click(button);
    // Gives a menu time to appear if the disabled button let the click through, so that the two
    // checks below mean something.
    settle(60);
    EXPECT_TRUE(actions->isEmpty());
    EXPECT_TRUE(manager().openMenus().isEmpty());
}

TEST_F(MainWindowTopBarTest, QuitAsksForConfirmation)
{
    // Qt.quit() in QML raises this signal of the engine. The row uses it in place of an action, so
    // the action spy stays empty.
    QSignalSpy quits(window->engine(), &QQmlEngine::quit);
    QQuickItem* menu = openMenu(QStringLiteral("logoButton"));
    ASSERT_NE(menu, nullptr);
    click(findItem(menu, QStringLiteral("quit")));
    ASSERT_TRUE(waitUntil([&quits] { return quits.size() == 1; }));
    EXPECT_TRUE(actions->isEmpty());
    ASSERT_NE(manager().modalDialog(), nullptr);
    EXPECT_EQ(manager().modalDialog()->objectName(), QStringLiteral("confirmQuit"));
    EXPECT_TRUE(manager().modalDialog()->isVisible());
    EXPECT_TRUE(manager().openMenus().isEmpty());
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isQuitConfirmed());
}

TEST_F(MainWindowTopBarTest, ShowsTheLayoutNameTheBusyIndicatorAndTheControllerLed)
{
    EXPECT_EQ(topBar().property("layoutName").toString(), QStringLiteral("Club night"));
    EXPECT_TRUE(topBar().property("userLayoutShown").toBool());
    EXPECT_EQ(topBarChild(QStringLiteral("layoutName"))->property("text").toString(), QStringLiteral("Club night"));

    QQuickItem* busy = topBarChild(QStringLiteral("activityIndicator"));
    ASSERT_NE(busy, nullptr);
    EXPECT_FALSE(busy->isVisible());
    window->setTopBarProperty(QStringLiteral("activityIndicatorOn"), true);
    EXPECT_TRUE(busy->isVisible());

    // A controller message lights the LED for a moment.
    QQuickItem* light = topBarChild(QStringLiteral("midiLedLight"));
    ASSERT_NE(light, nullptr);
    const QColor off = light->property("color").value<QColor>();
    window->setTopBarProperty(QStringLiteral("midiActivity"), true);
    EXPECT_NE(light->property("color").value<QColor>(), off);
    // Nothing in the test sets the property back: the bar clears it by itself, and the colour has
    // to be back at that same moment.
    EXPECT_TRUE(waitUntil([this] { return !topBar().property("midiActivity").toBool(); }));
    EXPECT_EQ(light->property("color").value<QColor>(), off);
}

// Controller activity from a gear's options, on a device thread: it reaches the GUI thread queued, lights the LED and
// fills the activity list, which the LED's popup shows with the action's name and layer switches in red.
TEST_F(MainWindowTopBarTest, ControllerActivityLightsTheLedAndListsTheMessagesInItsPopup)
{
    GearOptions options(nullptr, nullptr, nullptr, QStringLiteral("GearTypePlayer_0"), nullptr, 0, 0, QString(),
                        nullptr, nullptr,
                        [](MidilearnStateCallbackIf*, os::mapping::ActionCallbackIf*,
                           os::mapping::LearningStatusCallbackIf*, int, int) -> DeviceListModelIf* {
                            return new DeviceListModel();
                        });
    const int play = os::mapping::actionFromName(String("ACTION_PLAY"));
    std::thread device([&] {
        // The first message carries the looked-up ACTION_PLAY and has to appear as an ordinary
        // row; the second has to appear as a layer switch.
        options.midiActivity(os::mapping::MidiLayeredActionMessage(9, 1, 36, 127, 0, play));
        options.midiActivity(os::mapping::MidiLayeredActionMessage(31, 1, 1, 127, 1, 1));
    });
    device.join();
    // Both calls have returned, yet the model is still empty: the messages wait in the GUI
    // thread's event queue, which gets its turn inside waitUntil().
    EXPECT_EQ(window->activityModel()->rowCount(), 0) << "not on the device's thread";
    ASSERT_TRUE(waitUntil([this] { return window->activityModel()->rowCount() == 2; }));

    QQuickItem* rows = openMenu(QStringLiteral("midiLedArea"));
    ASSERT_NE(rows, nullptr);
    ASSERT_TRUE(waitUntil([&] { return findItem(rows, QStringLiteral("layerGlyph")) != nullptr; }));
    QList<QQuickItem*> shown;
    // findItem() stops at its first match, so the rows are gathered by a walk of their own, in
    // tree order. A lambda that calls itself needs the std::function.
    std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
        if (item->objectName() == QStringLiteral("midiActivityRow"))
            shown.append(item);
        for (QQuickItem* child : item->childItems())
            collect(child);
    };
    collect(rows);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_FALSE(shown[0]->property("layerSwitch").toBool());
    EXPECT_TRUE(shown[1]->property("layerSwitch").toBool());
    EXPECT_TRUE(findItem(shown[1], QStringLiteral("layerGlyph"))->isVisible());
    EXPECT_FALSE(findItem(shown[0], QStringLiteral("layerGlyph"))->isVisible());
    EXPECT_EQ(window->activityModel()->data(window->activityModel()->index(0, 0), 38).toString(),
              QStringLiteral("PLAY"));
}

// With more layouts than the screen holds the lists scroll inside the menu, the commands stay in view, and the last
// layout is reached by scrolling.
TEST_F(MainWindowTest, ManyLayoutsScrollInsideTheLayoutMenu)
{
    QStringList ids;
    for (int i = 0; i < 30; ++i) {
        // The number is padded to two digits to keep the ids well formed. Names count from 1 and
        // ids from 0: "Set 30" has the id ending in 29, the last in the list.
        ids << QStringLiteral("{6f1c1a52-8a57-4d0e-9d5b-0b1e5c4a7a%1}").arg(i, 2, 10, QLatin1Char('0'));
        writeLayout(ids.last(), QStringLiteral("Set %1").arg(i + 1), true);
    }
    createWindow();
    QSignalSpy actions(&topBar(), SIGNAL(actionPerformed(QString, QVariant)));
    click(topBarChild(QStringLiteral("layoutButton")));
    ASSERT_TRUE(waitUntil([this] { return manager().openMenus().size() == 1; }));
    ContextMenu* menu = manager().openMenus().first();
    QQuickItem* content = menu->content();
    settle();
    EXPECT_LE(menu->y() + menu->height(), kHeight);

    auto* lists = qobject_cast<QQuickItem*>(findItem(content, QStringLiteral("layoutLists")));
    ASSERT_NE(lists, nullptr);
    EXPECT_EQ(lists->height(), content->property("maxListHeight").toReal());
    QQuickItem* create = findItem(content, QStringLiteral("ACTION_CREATE_LAYOUT"));
    ASSERT_NE(create, nullptr);
    EXPECT_LE(create->mapToScene(QPointF(0, create->height())).y(), kHeight);

    // The largest scroll offset is the content's height less the visible height: 900 of content in
    // a view of 400 gives 500, which brings the last row to the bottom edge.
    lists->setProperty("contentY", lists->property("contentHeight").toReal() - lists->height());
    settle();
    // Removes the SHOW_POPUP that opening the menu sent, so that first() is the row's action.
    actions.clear();
    click(findItem(content, QStringLiteral("userLayout_Set 30")));
    ASSERT_TRUE(waitUntil([&actions] { return !actions.isEmpty(); }));
    EXPECT_EQ(actions.first().at(0).toString(), QStringLiteral("ACTION_SELECT_USER_LAYOUT"));
    EXPECT_EQ(workspace::plainQmlValue(actions.first().at(1)), QVariant(ids.last()));
}

} // namespace
