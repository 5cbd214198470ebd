// The window manager: scene size, stacking, hit test, utility window removal, the modal dialog, deck colours,
// modes, settings and the current-layout queries.
#include "support/WorkspaceFixture.h"
#include "workspace/Layout.h"
#include "workspace/LayoutModel.h"
#include "workspace/UtilityWindow.h"

#include <QPointer>
#include <QQmlComponent>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace
{

using kestro::test::WorkspaceTest;

// Drives a real window manager on a view and checks what it reports back: window order and z,
// dialog state, colour counts, stored settings and layout queries. The tests share the fixture's
// manager, view and action recorder, and addWindow() puts windows on the scene in a known order.
// Deletions, dialog actions and input take effect later, so those tests call settle() before they
// look at the outcome. Settings pass through QSettings, written when a manager is destroyed and
// read when the next is built, so tests that prepare them work between those two steps.
const QUrl kUtilityUrl(QStringLiteral("qrc:/test/SceneUtility.qml"));
const QString kDialogUrl = QStringLiteral("qrc:/test/SceneDialog.qml");

// Collects the debug lines printed while it lives.
class DebugLines
{
  public:
    // The message handler is global to the process, so the one found here is kept and put back by
    // the destructor. Instances must therefore end in the reverse order of their creation.
    DebugLines() { previous_ = qInstallMessageHandler(&DebugLines::handle); }
    ~DebugLines() { qInstallMessageHandler(previous_); }
    static QStringList& lines()
    {
        // Static because the handler is a plain function with no instance to store into. The list
        // outlives each DebugLines object, so a test has to clear it before it provokes output.
        static QStringList collected;
        return collected;
    }

  private:
    static void handle(QtMsgType type, const QMessageLogContext& /*context*/, const QString& text)
    {
        // Messages of other types are dropped while the object lives, since nothing is forwarded
        // to the previous handler.
        if (type == QtDebugMsg)
            lines().append(text);
    }
    QtMessageHandler previous_;
};

class WindowManagerTest : public WorkspaceTest
{
  protected:
    // An ownerless utility window on the scene.
    UtilityWindow* addWindow(const QString& id, int x = 0, int y = 40)
    {
        // Two steps are needed: the first call makes the window, the second puts it into the
        // manager's list. The new window goes to the end of windows(), above those added earlier.
        UtilityWindow* window = manager().createUtilityWindow(kUtilityUrl, x, y, id);
        manager().addUtilityWindow(window);
        return window;
    }
    QList<int> zValues() const
    {
        // Follows the order of windows(), from the lowest to the highest, so a comparison with a
        // list checks both numbering and order.
        QList<int> values;
        for (const KavelWindow* window : windowManager->windows())
            values.append(window->zValue());
        return values;
    }
};

TEST_F(WindowManagerTest, TheViewGivesTheSceneItsSize)
{
    EXPECT_EQ(manager().sceneItem()->parentItem(), view->quickWindow()->contentItem());
    EXPECT_EQ(manager().sceneWidth(), kSceneWidth);
    EXPECT_EQ(manager().sceneHeight(), kSceneHeight);
    EXPECT_EQ(manager().workspaceWidth(), kSceneWidth);
    // The workspace is the scene less a strip of 30 px, while its width is the full scene width.
    // After the resize below that gives 700 - 30 = 670.
    EXPECT_EQ(manager().workspaceHeight(), kSceneHeight - 30);

    view->resize(1000, 700);
    settle();
    EXPECT_EQ(manager().sceneItem()->size(), QSizeF(1000, 700));
    EXPECT_EQ(manager().workspaceHeight(), 670);

    // A window manager without a view starts without a size.
    WindowManager unsized(view->engine(), nullptr);
    EXPECT_EQ(unsized.sceneWidth(), -1);
    // Without a size the height is -1 as well, not -31: the strip is not taken off the marker for
    // "no size".
    EXPECT_EQ(unsized.workspaceHeight(), -1);
}

TEST_F(WindowManagerTest, QmlSeesTheWindowManagersContract)
{
    // These signatures are what QML relies on by name, so renaming a method or changing its
    // parameter types breaks callers without a compile error.
    kestro::test::QmlHarness::expectContract(
        windowManager.get(),
        {{},
         {"setMidiLearnOn(bool)", "setOverviewOn(bool)", "isLayoutLocked()", "setLayoutLocked(bool)",
          "gearColorChanged(GearType,QString,QString)", "showModalDialog(QString,QString)", "showModalDialog(QString)",
          "closeModalDialog()", "hideContextMenus()", "isCurrentLayoutLocked()", "isMidiLearnOn()",
          "isLayoutEditable()", "isCurrentLayoutDefaultLayout()"},
         {"refreshGearMenu()", "modalDialogClosed()"}},
        "WindowManager");
}

TEST_F(WindowManagerTest, BringToFrontRenumbersZAndRaisesTheWindowUnlessLocked)
{
    UtilityWindow* a = addWindow("A");
    UtilityWindow* b = addWindow("B");
    UtilityWindow* c = addWindow("C");
    // Added windows are numbered from 1, but bringToFront() renumbers the whole list from 0. Code
    // must compare z values and not take a fixed lowest number for granted.
    EXPECT_EQ(zValues(), QList<int>({1, 2, 3}));

    manager().bringToFront(a);
    EXPECT_EQ(manager().windows(), QList<KavelWindow*>({b, c, a}));
    EXPECT_EQ(zValues(), QList<int>({0, 1, 2}));
    EXPECT_TRUE(a->hasActiveFocus());

    // With the layout locked, bringToFront() leaves both the list and the numbers alone, so b
    // stays lowest although it was asked for.
    manager().setLayoutLocked(true);
    manager().bringToFront(b);
    EXPECT_EQ(manager().windows(), QList<KavelWindow*>({b, c, a}));
    EXPECT_EQ(zValues(), QList<int>({0, 1, 2}));
}

TEST_F(WindowManagerTest, WindowAtFindsTheHighestWindowUnderThePoint)
{
    // It covers x 100 to 340 and y 100 to 260; the second covers x 200 to 440 and y 150 to 310.
    // The point (150, 120) is in the first alone, (250, 200) is in both, so there the order
    // decides.
    UtilityWindow* low = addWindow("low", 100, 100);   // 240 x 160
    UtilityWindow* high = addWindow("high", 200, 150); // above it
    EXPECT_EQ(manager().windowAt(QPointF(150, 120)), low);
    EXPECT_EQ(manager().windowAt(QPointF(250, 200)), high);
    EXPECT_EQ(manager().windowAt(QPointF(440, 310)), high); // the bottom-right corner belongs to the window
    EXPECT_EQ(manager().windowAt(QPointF(10, 10)), nullptr);
    // The same point now gives the other window, which shows that the hit test follows the current
    // stacking and not the order of creation.
    manager().bringToFront(low);
    EXPECT_EQ(manager().windowAt(QPointF(250, 200)), low);
}

TEST_F(WindowManagerTest, RemovingAWindowLowersTheOnesAboveIt)
{
    UtilityWindow* a = addWindow("A");
    // A QPointer turns null when its object is deleted, which lets the test see the deletion
    // without touching a dead window.
    QPointer<UtilityWindow> b = addWindow("B");
    UtilityWindow* c = addWindow("C");
    // Removing B with z 2 brings C from 3 down to 2 and leaves A at 1. The list changes at once,
    // but the window object is deleted only once events have run.
    manager().removeUtilityWindow(b->objectId());
    EXPECT_EQ(manager().windows(), QList<KavelWindow*>({a, c}));
    EXPECT_EQ(zValues(), QList<int>({1, 2}));
    settle();
    EXPECT_TRUE(b.isNull());

    // Unlike removal by id, this takes the window off the scene without deleting it. C drops from
    // 2 to 1, and a second call must not lower it again to 0.
    manager().removeWindowItem(a);
    EXPECT_EQ(a->parentItem(), nullptr);
    EXPECT_EQ(zValues(), QList<int>({1}));
    manager().removeWindowItem(a); // no longer on the scene: nothing
    EXPECT_EQ(zValues(), QList<int>({1}));
    // The detached window is still alive and is released here by the test.
    delete a;
}

TEST_F(WindowManagerTest, RemovingAnUnknownIdSaysSo)
{
    addWindow("A");
    DebugLines debug;
    DebugLines::lines().clear();
    manager().removeUtilityWindow("{nobody}");
    EXPECT_EQ(DebugLines::lines(),
              QStringList({"WindowManager::removeUtilityWindow: Window with id {nobody} not found"}));
    EXPECT_EQ(manager().windows().size(), 1);
}

TEST_F(WindowManagerTest, TheModalDialogCoversTheSceneAndSendsItsActionsLater)
{
    manager().showModalDialog(kDialogUrl, "Two decks and the mixer.");
    // The dialog is replaced and deleted by the manager, so it is held through a QPointer instead
    // of a plain pointer.
    QPointer<QQuickItem> dialog = manager().modalDialog();
    ASSERT_FALSE(dialog.isNull());
    // The caller's message replaces the dialog's own.
    EXPECT_EQ(dialog->property("message").toString(), "Two decks and the mixer.");
    EXPECT_EQ(dialog->parentItem(), manager().sceneItem());
    // Windows are numbered from 0 or 1 upwards in steps of one, so 1000 keeps the dialog above
    // them on an ordinary scene.
    EXPECT_EQ(dialog->z(), 1000);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->size(), QSizeF(kSceneWidth, kSceneHeight));
    EXPECT_TRUE(dialog->hasActiveFocus());

    // The action is delivered after the call returns, so the recorder is still empty on the next
    // line. A receiver can thus close or replace the dialog without deleting it in the middle of
    // its own handler.
    ASSERT_TRUE(QMetaObject::invokeMethod(dialog, "confirm"));
    EXPECT_TRUE(recorder.actions.isEmpty());
    settle();
    ASSERT_EQ(recorder.actions.size(), 1);
    EXPECT_EQ(recorder.actions.at(0).id, "ACTION_TEST_CONFIRM");
    EXPECT_EQ(recorder.actions.at(0).value.toInt(), 7);

    // The dialog keeps covering the scene when the scene size changes, not just when it is first
    // shown.
    manager().setSceneSize(QSize(900, 600));
    EXPECT_EQ(dialog->size(), QSizeF(900, 600));

    // Closing what another dialog showed (a progress dialog's end) leaves this one standing.
    QSignalSpy closed(windowManager.get(), &WindowManager::modalDialogClosed);
    // The close applies only if the URL matches the dialog on show. Otherwise there is neither a
    // signal nor a change of visibility.
    manager().closeModalDialogShowing(QUrl(QStringLiteral("qrc:/test/OtherDialog.qml")));
    EXPECT_EQ(closed.count(), 0);
    EXPECT_TRUE(dialog->isVisible());
    manager().closeModalDialogShowing(QUrl(kDialogUrl));
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(manager().modalDialog(), dialog); // hidden, kept until the next one
}

TEST_F(WindowManagerTest, TheNextDialogReplacesTheLastAndABrokenOneLeavesNone)
{
    manager().showModalDialog(kDialogUrl);
    QPointer<QQuickItem> first = manager().modalDialog();
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first->property("message").toString(), "The workspace is rebuilt.") << "no message keeps the dialog's";
    manager().showModalDialog(kDialogUrl);
    QPointer<QQuickItem> second = manager().modalDialog();
    ASSERT_FALSE(second.isNull());
    EXPECT_NE(first, second);
    settle();
    // The first dialog is no longer current as soon as the second is shown, but it is deleted
    // later, hence the settle() before this check.
    EXPECT_TRUE(first.isNull());
    // The replaced dialog no longer reaches the receiver.
    ASSERT_TRUE(QMetaObject::invokeMethod(second, "confirm"));
    settle();
    EXPECT_EQ(recorder.actions.size(), 1);

    // A file that fails to load still displaces the dialog before it: the current dialog becomes
    // null at once and the old one is deleted later.
    manager().showModalDialog("qrc:/test/BrokenWindow.qml");
    EXPECT_EQ(manager().modalDialog(), nullptr);
    const QStringList messages = harness().takeMessages();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.at(0).contains("BrokenWindow.qml")) << messages.at(0).toStdString();
    settle();
    EXPECT_TRUE(second.isNull());

    QSignalSpy closed(windowManager.get(), &WindowManager::modalDialogClosed);
    manager().closeModalDialog();
    // With no dialog there is nothing to close, so no signal is sent and listeners are not told of
    // an end that did not happen.
    EXPECT_EQ(closed.count(), 0);
}

TEST_F(WindowManagerTest, DeckColoursAreHandedOutInOrderThenTheDefault)
{
    const QStringList colours = WindowManager::playerColors();
    ASSERT_EQ(colours.size(), 16);
    EXPECT_EQ(colours.first(), "#0d9aac");
    EXPECT_EQ(colours.last(), "#2e2e2e");

    // Asking for a mixer takes no deck colour: the loop after it still starts with the first one.
    EXPECT_EQ(manager().defaultGearColor(GEARTYPE_MIXER), QColor("#505050"));
    // Each call for a deck both returns a colour and counts it as used, so repeating it moves on
    // through the list. It is not a plain query.
    for (const QString& colour : colours)
        EXPECT_EQ(manager().defaultGearColor(GEARTYPE_PLAYER), QColor(colour));
    EXPECT_EQ(manager().defaultGearColor(GEARTYPE_PLAYER), QColor("#505050")); // all sixteen in use
    // Other gear types, and a value of 9 forced into the enum, get the default whatever the deck
    // counts are.
    for (GearType type : {GEARTYPE_DUMMY, GEARTYPE_MIXER, GEARTYPE_BROWSER, GEARTYPE_EFFECTS, GearType(9)})
        EXPECT_EQ(manager().defaultGearColor(type), QColor("#505050")) << type;
}

TEST_F(WindowManagerTest, GearColourChangesMoveOneUseAndNeverGoBelowZero)
{
    QSignalSpy refresh(windowManager.get(), &WindowManager::refreshGearMenu);
    EXPECT_EQ(manager().defaultGearColor(GEARTYPE_PLAYER), QColor("#0d9aac"));
    // The first colour goes from 1 use to 0 and the second from 0 to 1, so one change moves one
    // use between two entries.
    manager().gearColorChanged(GEARTYPE_PLAYER, "#0d9aac", "#b59200");
    QList<int> expected(16, 0);
    expected[1] = 1;
    EXPECT_EQ(manager().playerColorUseCounts(), expected);
    // The freed first colour is handed out again.
    EXPECT_EQ(manager().defaultGearColor(GEARTYPE_PLAYER), QColor("#0d9aac"));

    manager().gearColorChanged(GEARTYPE_PLAYER, "#70a900", "#70a900"); // unused old colour: stays at 0
    // With the same colour as old and new, the counts come out as they were. The one difference
    // from the earlier list is the first entry, raised by the colour handed out above.
    manager().gearColorChanged(GEARTYPE_PLAYER, "#c10051", "#c10051");
    expected[0] = 1;
    EXPECT_EQ(manager().playerColorUseCounts(), expected);
    manager().gearColorChanged(GEARTYPE_MIXER, "#b59200", "#70a900"); // not a deck: counts stay
    EXPECT_EQ(manager().playerColorUseCounts(), expected);
    // Each of the four change calls asks for a refresh, even those that leave the counts alone.
    // Handing out a default colour does not.
    EXPECT_EQ(refresh.count(), 4);
}

TEST_F(WindowManagerTest, ModesAreStored)
{
    EXPECT_FALSE(manager().isMidiLearnOn());
    manager().setMidiLearnOn(true);
    EXPECT_TRUE(manager().isMidiLearnOn());
    EXPECT_FALSE(manager().isLayoutLocked());
    manager().setLayoutLocked(true);
    EXPECT_TRUE(manager().isLayoutLocked());
    manager().setOverviewOn(true);
    EXPECT_TRUE(manager().isOverviewOn());
}

TEST_F(WindowManagerTest, SettingsAreReadAtConstructionAndWrittenAtDestruction)
{
    // Defaults: the standard default layout, unlocked.
    EXPECT_EQ(manager().currentLayoutKind(), 0);
    EXPECT_EQ(manager().currentLayoutId(), "{00000000-0000-0000-0000-000000000001}");
    EXPECT_FALSE(manager().isLayoutLocked());

    manager().setLayoutLocked(true);
    // Destruction is what writes the settings, so they can be inspected only after this call.
    destroyWindowManager();
    {
        QSettings settings;
        EXPECT_EQ(settings.value("windowmanager/selectedlayout_type").toInt(), 0);
        EXPECT_EQ(settings.value("windowmanager/selectedlayout_id").toString(),
                  "{00000000-0000-0000-0000-000000000001}");
        EXPECT_TRUE(settings.value("windowmanager/layoutlock").toBool());
        // The edit has to sit between destroying the old manager, which would overwrite it, and
        // building the new one, which reads it.
        settings.setValue("windowmanager/selectedlayout_type", 1);
        settings.remove("windowmanager/selectedlayout_id");
    }
    recreateWindowManager();
    EXPECT_EQ(manager().currentLayoutKind(), 1);
    // The standard id is not filled in for a kind that is stored alone; the id stays empty.
    EXPECT_EQ(manager().currentLayoutId(), ""); // a stored kind without id
    EXPECT_TRUE(manager().isLayoutLocked());
}

TEST_F(WindowManagerTest, LayoutQueriesFollowTheShownLayoutAndTheLock)
{
    const QString userId = QUuid::createUuid().toString();
    const QString lockedId = QUuid::createUuid().toString();
    const QString defaultId = QUuid::createUuid().toString();
    writeLayoutFile("UserLayout0001.lof", userId, false);
    writeLayoutFile("UserLayout0002.lof", lockedId, true);
    writeLayoutFile("DefaultLayout0001.lof", defaultId, false);

    struct Case
    {
        // Kind 1 looks among the user layouts and kind 0 among the supplied ones. Kind 2 is
        // neither, yet the last row still finds a user layout by its id.
        int kind;
        QString id;
        // The manager's own lock from the settings, separate from the lock stored in a layout
        // file.
        bool lock;
        bool currentExists;
        // False in the table only for an existing user layout whose file is unlocked. A missing
        // layout counts as locked, and so does a supplied one although its file says unlocked.
        bool currentLocked;
        // True exactly for the rows with kind 1 and the manager's lock off. The layout's own lock
        // and even its existence play no part: the third row is locked and editable.
        bool editable;
    };
    const Case cases[] = {
        {1, userId, false, true, false, true},  {1, userId, true, true, false, false},
        {1, lockedId, false, true, true, true}, {1, "{00000000-0000-0000-0000-00000000abcd}", false, false, true, true},
        {1, "", false, false, true, true},      {0, defaultId, false, true, true, false},
        {0, userId, false, false, true, false}, // a user layout's id looked up among the supplied ones
        {2, userId, false, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("kind %1 id %2 lock %3").arg(c.kind).arg(c.id).arg(c.lock).toStdString());
        // The old manager has to go first, since its destructor writes its own kind, id and lock
        // over the values set below.
        destroyWindowManager();
        {
            QSettings settings;
            settings.setValue("windowmanager/selectedlayout_type", c.kind);
            settings.setValue("windowmanager/selectedlayout_id", c.id);
            settings.setValue("windowmanager/layoutlock", c.lock);
        }
        recreateWindowManager();
        EXPECT_EQ(manager().currentLayout() != nullptr, c.currentExists);
        EXPECT_EQ(manager().isCurrentLayoutLocked(), c.currentLocked);
        EXPECT_EQ(manager().isLayoutEditable(), c.editable);
        EXPECT_EQ(manager().isCurrentLayoutDefaultLayout(), c.kind == 0);
    }
    EXPECT_EQ(manager().layouts(1).size(), 2);
    EXPECT_EQ(manager().layouts(0).size(), 1);
    EXPECT_TRUE(manager().layouts(5).isEmpty());
    // An unknown kind gives a null model, while layouts() gives an empty list for it, so users of
    // the model must check the pointer.
    EXPECT_EQ(manager().layoutModel(5), nullptr);
    EXPECT_NE(manager().userLayout(lockedId), nullptr);
    EXPECT_EQ(manager().userLayout(defaultId), nullptr);
    EXPECT_NE(manager().defaultLayout(defaultId), nullptr);
}

TEST_F(WindowManagerTest, InputPassesThroughToTheItems)
{
    UtilityWindow* window = addWindow("A", 100, 100);
    // Found by object name inside the window's content, so renaming the button in the QML file
    // breaks this test.
    QQuickItem* closeButton = window->content()->findChild<QQuickItem*>("titleButton");
    ASSERT_NE(closeButton, nullptr);
    const QPoint centre =
        closeButton->mapToScene(QPointF(closeButton->width() / 2, closeButton->height() / 2)).toPoint();
    // The click goes to the view and not to the button, so it takes the route of real input. The
    // centre is mapped to scene coordinates first, because the button's own coordinates start at
    // its corner.
    QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, centre);
    settle();
    EXPECT_TRUE(manager().windows().isEmpty());
}

TEST_F(WindowManagerTest, WheelTurnsStopAtAWindow)
{
    // An item below every window that counts the wheel turns reaching it.
    QQmlComponent component(view->engine());
    component.setData("import QtQuick\nMouseArea { property int turns: 0; onWheel: function(wheel) { turns++ } }",
                      QUrl(QStringLiteral("qrc:/test/Below.qml")));
    // setParentItem() sets only the visual parent, so the unique_ptr remains the owner and deletes
    // the item at the end of the test.
    std::unique_ptr<QQuickItem> below(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_NE(below, nullptr);
    below->setParentItem(manager().sceneItem());
    below->setSize(manager().sceneItem()->size());
    // Window numbers go down to 0, so -1 keeps the item beneath them.
    below->setZ(-1);
    addWindow("A", 100, 100); // 240 x 160

    auto turn = [this](QPointF position) {
        // An angle delta of 120 is one notch of an ordinary wheel. The pixel delta is left empty,
        // as with a mouse that reports only angles.
        QWheelEvent event(position, view->mapToGlobal(position.toPoint()), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view.get(), &event);
        settle();
    };
    // The window spans x 100 to 340 and y 100 to 260, so this point is inside, 10 px above the
    // bottom edge. The count must stay 0, and the later turn outside proves that the item does
    // receive wheel events.
    turn(QPointF(200, 250)); // over the window's body
    EXPECT_EQ(below->property("turns").toInt(), 0);
    turn(QPointF(600, 500)); // beside it
    EXPECT_EQ(below->property("turns").toInt(), 1);
}

} // namespace
