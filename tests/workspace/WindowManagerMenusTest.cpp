// The window manager's context menus: showing (and refusing), stacking, closing in reverse order, the queued close
// with its result, the open-popup queries and the hit test over menus.
#include "PopupTestSupport.h"

#include <QPointer>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace
{

using kestro::test::PopupTest;

// Opens, stacks and closes context menus through the window manager and checks the order of
// signals, results and deletion. A popup item becomes the content of a ContextMenu, which the
// manager places beside the anchor, lists in openMenus() and puts above the windows. Closing hides
// a menu and takes it out of the scene at once, but deletes it only when the event loop runs, so
// tests hold menus in QPointers and wait. A popup declared in the holder goes back to it
// afterwards and can be shown again.
class WindowManagerMenusTest : public PopupTest
{
  protected:
    // Shows a free popup of ScenePopup.qml with that menu id beside `anchor`; the window manager owns the menu.
    ContextMenu* open(const QString& id, const QString& anchor = QStringLiteral("500, 300, 40x20"))
    {
        QQuickItem* item = makePopup(holder);
        item->setProperty("menuId", id);
        return kestro::test::showPopupMenu(manager(), item, anchor);
    }
    // Collects the first argument of each recorded signal, which is the menu id for popupOpened
    // and popupClosed, in the order of emission.
    static QStringList ids(const QSignalSpy& spy)
    {
        QStringList list;
        for (const QList<QVariant>& arguments : spy)
            list.append(arguments.at(0).toString());
        return list;
    }
};

TEST_F(WindowManagerMenusTest, QmlSeesTheMenuContract)
{
    // QML finds these members by name at run time, so a renamed slot or changed argument type
    // would still compile in C++ and fail only when the QML calls it.
    kestro::test::QmlHarness::expectContract(
        windowManager.get(),
        {{},
         {"hideContextMenu(ContextMenu*)", "hideContextMenus()", "hideContextMenusOnTopOf(ContextMenu*)",
          "resetMenuRules()", "setMenuAreaAboutToBeClicked(bool)", "setMenuButtonAboutToBeClicked(bool)",
          "closeMenuSlot(QVariant)", "isPopupOpen(QString)", "isPopupOpen()", "setPopupExceptionFlag(bool)"},
         {"popupOpened(QString)", "popupClosed(QString)"}},
        "WindowManager");
    ContextMenu menu;
    kestro::test::QmlHarness::expectContract(
        &menu, {{}, {"contentHeightChangedSlot()", "contentWidthChangedSlot()"}, {"closeMenu(QVariant)"}},
        "ContextMenu");
    // The test popup keeps the popup contract.
    kestro::test::QmlHarness::expectContract(
        popup,
        {{"arrowType", "arrowPosition", "menuId", "anchor", "preferredOpeningDirection", "width", "height"},
         {},
         {"closeMenu(QVariant)", "actionPerformed(QString,QVariant)"}},
        "ScenePopup");
}

TEST_F(WindowManagerMenusTest, ShowsAMenuAboveTheWindowWithTheFocus)
{
    QSignalSpy opened(windowManager.get(), &WindowManager::popupOpened);
    ContextMenu* menu = menuWithDeclaredPopup(QStringLiteral("400, 300, 90x28"));
    ASSERT_TRUE(manager().showContextMenu(menu));
    EXPECT_EQ(menu->parentItem(), manager().sceneItem());
    EXPECT_EQ(manager().openMenus(), QList<ContextMenu*>({menu}));
    EXPECT_TRUE(menu->isVisible());
    EXPECT_TRUE(popup->isVisible());
    // The first open menu gets 1001 and further ones count up from there.
    EXPECT_EQ(menu->z(), 1001);
    EXPECT_TRUE(popup->hasActiveFocus());
    EXPECT_EQ(menu->anchorRect(), QRectF(400, 300, 90, 28));
    EXPECT_EQ(menu->arrowType(), 1);
    // The menu starts at the lower edge of its anchor: 300 + 28 = 328.
    EXPECT_EQ(menu->y(), 328);
    // The id is built from the object id of the window the popup belongs to and the popup's own
    // menuId. A free popup has no window part: "d" becomes "_d".
    const QString id = "_" + window->objectId() + "_testMenu";
    EXPECT_EQ(manager().lastMenuId(), id);
    EXPECT_EQ(ids(opened), QStringList({id}));

    manager().resetMenuRules();
    EXPECT_EQ(manager().lastMenuId(), "");
}

TEST_F(WindowManagerMenusTest, RefusesAMenuWithoutContentOrAReadableAnchor)
{
    // One accepted menu comes first, so that a refusal visibly clears the last id while the menu
    // already open stays open.
    open("first");
    ASSERT_FALSE(manager().lastMenuId().isEmpty());
    struct Case
    {
        const char* name;
        bool content;
        const char* anchor;
        bool warns;
    };
    // An empty anchor is refused silently, whereas text that can't be read as a rectangle also
    // logs one warning.
    const Case cases[] = {
        {"no content", false, "", false},
        {"empty anchor", true, "", false},
        {"unreadable anchor", true, "10,20", true},
    };
    for (const Case& c : cases) {
        auto menu = std::make_unique<ContextMenu>();
        QQuickItem* item = nullptr;
        if (c.content) {
            item = makePopup(holder);
            item->setProperty("anchor", QString::fromLatin1(c.anchor));
            menu->setContent(item);
        }
        EXPECT_FALSE(manager().showContextMenu(menu.get())) << c.name;
        EXPECT_EQ(manager().lastMenuId(), "") << c.name;
        EXPECT_EQ(manager().openMenus().size(), 1) << c.name;
        // A refused menu is not taken over: it has no parent in the scene and the test still has
        // to delete it.
        EXPECT_EQ(menu->parentItem(), nullptr) << c.name;
        EXPECT_EQ(harness().takeMessages().size(), c.warns ? 1 : 0) << c.name;
        // The menu goes before its content, so it never holds a deleted item. Its end leaves the
        // content alive, which is why the item is deleted by hand; without content this deletes
        // null, which does nothing.
        menu.reset();
        delete item;
    }
}

TEST_F(WindowManagerMenusTest, MenusStackAboveEveryWindowOrRightAboveAVisibleDialog)
{
    ContextMenu* first = open("first");
    ContextMenu* second = open("second");
    EXPECT_EQ(first->z(), 1001);
    EXPECT_EQ(second->z(), 1002);

    // A dialog closes the menus; a menu opened over it sits directly above it.
    manager().showModalDialog(QStringLiteral("qrc:/test/SceneDialog.qml"));
    EXPECT_TRUE(manager().openMenus().isEmpty());
    ContextMenu* overDialog = open("overDialog");
    // Compared with the dialog's own z value, because over a visible dialog the first menu is
    // placed relative to the dialog and not to the windows.
    EXPECT_EQ(overDialog->z(), manager().modalDialog()->z() + 1);
    ContextMenu* secondOverDialog = open("secondOverDialog");
    EXPECT_EQ(secondOverDialog->z(), 1001);

    // A hidden dialog does not count.
    manager().closeModalDialog();
    // Continues the plain count of 1001, 1002, 1003 for a third menu, as if there were no dialog.
    EXPECT_EQ(open("third")->z(), 1003);
}

TEST_F(WindowManagerMenusTest, MenusCloseInReverseOrder)
{
    QSignalSpy closed(windowManager.get(), &WindowManager::popupClosed);
    // QPointers, because the menus are deleted by the manager and the test must be able to ask
    // afterwards whether they still exist.
    QPointer<ContextMenu> a = open("a");
    QPointer<ContextMenu> b = open("b");
    QPointer<ContextMenu> c = open("c");
    QPointer<ContextMenu> d = open("d");

    manager().hideContextMenu(b); // the ones above it first
    // Closing b takes d and c with it, from the top down, and leaves a, which lies below.
    EXPECT_EQ(ids(closed), QStringList({"_d", "_c", "_b"}));
    EXPECT_EQ(manager().openMenus(), QList<ContextMenu*>({a}));
    EXPECT_FALSE(b.isNull()); // deleted once control is back in the event loop
    EXPECT_FALSE(b->isVisible());
    EXPECT_EQ(b->parentItem(), nullptr);
    settle();
    EXPECT_TRUE(b.isNull());
    EXPECT_TRUE(c.isNull());

    // Not open, or null: nothing.
    ContextMenu stranger;
    // This menu lives on the stack, so the manager must not close or delete it just because it was
    // passed in.
    manager().hideContextMenu(&stranger);
    manager().hideContextMenu(nullptr);
    EXPECT_EQ(manager().openMenus(), QList<ContextMenu*>({a}));

    QPointer<ContextMenu> e = open("e");
    // Unlike hideContextMenu(), this keeps the menu it is given and closes only e above it.
    manager().hideContextMenusOnTopOf(a);
    EXPECT_EQ(manager().openMenus(), QList<ContextMenu*>({a}));
    manager().hideContextMenus();
    EXPECT_TRUE(manager().openMenus().isEmpty());
    EXPECT_EQ(ids(closed), QStringList({"_d", "_c", "_b", "_e", "_a"}));
    manager().hideContextMenus(); // none open: nothing
    // Still the five closings from before: a call with no menu open emits no signal.
    EXPECT_EQ(closed.size(), 5);
}

TEST_F(WindowManagerMenusTest, TheContentsCloseArrivesLaterThenTheResultThenTheMenuGoes)
{
    QPointer<ContextMenu> menu = menuWithDeclaredPopup();
    ASSERT_TRUE(manager().showContextMenu(menu));
    // Copied now, since the menu is deleted before the test ends and the handler below still
    // compares against the id.
    const QString id = menu->menuId();
    int resultsWhenClosed = -1;
    // Notes how many results the holder had received when popupClosed came. A value of 1 proves
    // that the result is delivered before the signal. The handler stays connected, so it also
    // checks that the second menu further down closes under the same id.
    QObject::connect(windowManager.get(), &WindowManager::popupClosed, [&](const QString& closedId) {
        EXPECT_EQ(closedId, id);
        resultsWhenClosed = holder->property("closedCount").toInt();
    });

    ASSERT_TRUE(QMetaObject::invokeMethod(popup, "closeMenu", Q_ARG(QVariant, QStringLiteral("cue"))));
    // The request is only queued: the menu is still open and no result has arrived, so the popup
    // is not taken apart while its own closeMenu is being handled.
    EXPECT_TRUE(manager().isPopupOpen());
    EXPECT_EQ(holder->property("closedCount").toInt(), 0);
    ASSERT_TRUE(waitUntil([&] { return menu.isNull(); }));
    EXPECT_EQ(resultsWhenClosed, 1);
    EXPECT_EQ(holder->property("lastResult").toString(), "cue");
    EXPECT_FALSE(holder->property("menuOpen").toBool());
    EXPECT_FALSE(manager().isPopupOpen());
    EXPECT_TRUE(menu.isNull());
    // The popup is not deleted with its menu but handed back to the holder, which is what allows
    // the second opening below.
    EXPECT_EQ(popup->parentItem(), holder);

    // The declared popup opens again in a new menu.
    ASSERT_TRUE(manager().showContextMenu(menuWithDeclaredPopup()));
    // A number instead of a text this time: the result travels as a QVariant and arrives
    // unchanged.
    ASSERT_TRUE(QMetaObject::invokeMethod(popup, "closeMenu", Q_ARG(QVariant, 4)));
    ASSERT_TRUE(waitUntil([&] { return !manager().isPopupOpen(); }));
    EXPECT_EQ(holder->property("closedCount").toInt(), 2);
    EXPECT_EQ(holder->property("lastResult").toInt(), 4);
}

TEST_F(WindowManagerMenusTest, APopupCanBeAskedForByItsId)
{
    EXPECT_FALSE(manager().isPopupOpen());
    EXPECT_FALSE(manager().isPopupOpen("testMenu"));
    open("other");
    ContextMenu* menu = menuWithDeclaredPopup();
    ASSERT_TRUE(manager().showContextMenu(menu));
    EXPECT_TRUE(manager().isPopupOpen());
    EXPECT_TRUE(manager().isPopupOpen("testMenu"));
    EXPECT_TRUE(manager().isPopupOpen("other"));
    // The question is answered by the popup's own menuId. An id with the leading underscore, as
    // the signals carry it, does not match.
    EXPECT_FALSE(manager().isPopupOpen("_testMenu"));
    manager().hideContextMenu(menu);
    EXPECT_FALSE(manager().isPopupOpen("testMenu"));
    // The menu closed was the upper one, so "other" is still open and the query without an id
    // stays true.
    EXPECT_TRUE(manager().isPopupOpen());

    // The three flags start their check here: each is set and read back through its own getter.
    manager().setMenuAreaAboutToBeClicked(true);
    manager().setMenuButtonAboutToBeClicked(true);
    manager().setPopupExceptionFlag(true);
    EXPECT_TRUE(manager().isMenuAreaAboutToBeClicked());
    EXPECT_TRUE(manager().isMenuButtonAboutToBeClicked());
    EXPECT_TRUE(manager().popupExceptionFlag());
}

TEST_F(WindowManagerMenusTest, NoWindowIsHitOverAMenu)
{
    // The window covers (100, 100) to (420, 220); the menu opens below (150, 150, 20 x 20), over the window.
    ContextMenu* menu = open("over", QStringLiteral("150, 150, 20x20"));
    // Worked out while the menu is open, because the pointer must not be used once the menu has
    // been closed. The menu starts at y = 150 + 20 = 170, so the point lies at y = 180, within
    // both the menu and the window.
    const QPointF inside(menu->x() + menu->width() / 2, menu->y() + 10);
    manager().hideContextMenus();
    // With the menu gone the same point hits the window, which shows that the null below is due to
    // the menu alone.
    EXPECT_EQ(manager().windowAt(inside), window);
    open("over", QStringLiteral("150, 150, 20x20"));
    EXPECT_EQ(manager().windowAt(inside), nullptr);
    // A point of the window above the menu's top edge still hits the window: the menu blocks only
    // the area it covers.
    EXPECT_EQ(manager().windowAt(QPointF(400, 110)), window);
}

TEST_F(WindowManagerMenusTest, ANewSceneSizeClosesEveryMenu)
{
    open("a");
    open("b");
    // Menus are placed for the scene they were opened in, and the new size closes both instead of
    // moving them.
    manager().setSceneSize(QSize(1000, 700));
    EXPECT_TRUE(manager().openMenus().isEmpty());
    EXPECT_FALSE(manager().isPopupOpen());
}

TEST_F(WindowManagerMenusTest, ClosingTheWindowManagerGivesTheContentsBack)
{
    ASSERT_TRUE(manager().showContextMenu(menuWithDeclaredPopup()));
    // Takes the window out of the manager first, so that the test can delete it itself at the end.
    // The menu stays open on purpose.
    windowManager->removeWindowItem(window);
    destroyWindowManager();
    // Destroying the manager with a menu open must still return the popup to its holder and reset
    // menuOpen, just as an ordinary close does.
    EXPECT_EQ(popup->parentItem(), holder);
    EXPECT_FALSE(holder->property("menuOpen").toBool());
    delete window;
}

} // namespace
