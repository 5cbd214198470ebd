// The context menu item: adopting and giving back its content, its id, the result to the declaring item, and its
// placement on the scene with the skin's popup frame.
#include "PopupTestSupport.h"
#include "workspace/MenuPlacement.h"

#include <QPointer>

#include <gtest/gtest.h>

namespace
{

using kestro::test::PopupTest;

using ContextMenuTest = PopupTest;

TEST_F(ContextMenuTest, ThePreferredDirectionSetBeforeReplacedContentIsLost)
{
    ContextMenu menu;
    menu.setPlacementMode(3);
    menu.setContent(popup); // the first content: nothing released
    EXPECT_EQ(menu.placementMode(), 3);

    QQuickItem* other = makePopup(holder);
    menu.setPlacementMode(4);
    menu.setContent(other); // the popup is released first, which clears the direction
    EXPECT_EQ(menu.placementMode(), 0);
    menu.setPlacementMode(2);
    EXPECT_EQ(menu.placementMode(), 2);
    EXPECT_EQ(popup->parentItem(), holder);
}

TEST_F(ContextMenuTest, AdoptsTheContentAndGivesItBack)
{
    auto menu = std::make_unique<ContextMenu>();
    menu->setContent(popup);
    EXPECT_EQ(menu->content(), popup);
    EXPECT_EQ(popup->parentItem(), menu.get());
    EXPECT_EQ(popup->parent(), holder);
    EXPECT_TRUE(holder->property("menuOpen").toBool());
    EXPECT_EQ(popup->acceptedMouseButtons(), Qt::LeftButton);
    EXPECT_EQ(menu->size(), popup->size());
    EXPECT_EQ(menu->popupWidth(), static_cast<int>(popup->width()));
    EXPECT_EQ(menu->popupHeight(), static_cast<int>(popup->height()));

    popup->setProperty("visible", true);
    menu->releaseContent();
    EXPECT_EQ(menu->content(), nullptr);
    EXPECT_EQ(popup->parentItem(), holder);
    EXPECT_EQ(popup->parent(), holder);
    EXPECT_FALSE(holder->property("menuOpen").toBool());
    EXPECT_FALSE(popup->property("visible").toBool());
    EXPECT_EQ(menu->placementMode(), 0);
    EXPECT_EQ(menu->popupWidth(), 0);

    // A content marked so is deleted, and the mark goes with it; a menu destroyed with content releases it.
    QPointer<QQuickItem> marked = makePopup(holder);
    menu->setContent(marked);
    menu->setDeleteContentOnClose(true);
    menu->releaseContent();
    EXPECT_FALSE(menu->deleteContentOnClose());
    EXPECT_EQ(marked->parentItem(), nullptr);
    settle();
    EXPECT_TRUE(marked.isNull());

    menu->setContent(popup);
    menu.reset();
    EXPECT_EQ(popup->parentItem(), holder);
    EXPECT_FALSE(holder->property("menuOpen").toBool());
}

TEST_F(ContextMenuTest, TheMenuIdJoinsTheOwnerAndTheContent)
{
    ContextMenu menu;
    EXPECT_EQ(menu.menuId(), "");
    menu.setContent(popup);
    EXPECT_EQ(menu.menuId(), "_testMenu");
    menu.releaseContent();
    menu.setAnchorItem(window);
    EXPECT_EQ(menu.owner(), window);
    EXPECT_EQ(menu.parentItem(), window);
    EXPECT_EQ(menu.menuId(), "_" + window->objectId());
    menu.setContent(popup);
    EXPECT_EQ(menu.menuId(), "_" + window->objectId() + "_testMenu");
    menu.setAnchorItem(nullptr);
    EXPECT_EQ(menu.parentItem(), nullptr);
}

TEST_F(ContextMenuTest, TheResultReachesTheDeclaringItemOnly)
{
    ContextMenu menu;
    menu.setContent(popup);
    menu.notifyMenuClosed(QStringLiteral("cue"));
    EXPECT_EQ(holder->property("lastResult").toString(), "cue");
    EXPECT_EQ(holder->property("closedCount").toInt(), 1);

    // A content without a declaring item: nothing is delivered, nothing is printed.
    QPointer<QQuickItem> free = makePopup(nullptr);
    menu.setContent(free);
    menu.notifyMenuClosed(5);
    EXPECT_EQ(holder->property("closedCount").toInt(), 1);
    menu.releaseContent();
    delete free;
}

TEST_F(ContextMenuTest, OnTheSceneItPlacesItselfWithTheFramesArrow)
{
    ContextMenu menu;
    menu.setParentItem(manager().sceneItem());
    menu.setContent(popup);
    menu.setPlacementMode(1);
    // 40 px above the bottom: the frame opens above the anchor, its arrow at the bottom.
    const QRectF anchor(600, kSceneHeight - 60, 80, 20);
    menu.setAnchorRect(anchor);
    menu.place(true, true);
    EXPECT_EQ(menu.arrowType(), 2);
    EXPECT_EQ(popup->property("arrowType").toInt(), 2);
    EXPECT_EQ(menu.size(), popup->size());
    EXPECT_EQ(menu.y() + menu.height(), anchor.y());
    EXPECT_EQ(menu.x(), static_cast<int>(anchor.center().x() - static_cast<int>(popup->width()) / 2));
    EXPECT_NEAR(popup->property("arrowPosition").toDouble(),
                menu_placement::arrowPosition(2, anchor, menu.position(), popup->size()), 1e-6);

    // To the right of an anchor at the left edge the frame is wider by its arrow: measured with that arrow.
    menu.setPlacementMode(3);
    menu.setAnchorRect(QRectF(10, 300, 20, 20));
    menu.place(true, true);
    EXPECT_EQ(menu.arrowType(), 3);
    EXPECT_EQ(menu.x(), 30);
    EXPECT_EQ(menu.size(), popup->size());
    EXPECT_EQ(static_cast<int>(menu.y()), static_cast<int>(310 - static_cast<int>(popup->height()) / 2));
    menu.releaseContent();
}

TEST_F(ContextMenuTest, GrowingPastTheSceneCutsTheMenuAndPlacesItAgain)
{
    ContextMenu menu;
    menu.setParentItem(manager().sceneItem());
    menu.setContent(popup);
    menu.setPlacementMode(1);
    menu.setAnchorRect(QRectF(600, 400, 40, 20));
    menu.place(true, true);
    EXPECT_EQ(menu.arrowType(), 1);
    EXPECT_FALSE(menu.clip());

    // The column lays its rows out when the scene is polished.
    popup->setProperty("rowCount", 60);
    ASSERT_TRUE(waitUntil([&] { return menu.arrowType() == 3; }));
    ASSERT_GT(popup->height(), kSceneHeight);
    EXPECT_EQ(menu.height(), kSceneHeight);
    EXPECT_TRUE(menu.clip());
    // Too tall for either side of the anchor: it turned to the right of it and sits inside the scene.
    EXPECT_EQ(menu.arrowType(), 3);
    EXPECT_EQ(menu.x(), 640);
    EXPECT_EQ(menu.y(), 0);

    popup->setProperty("rowCount", 3);
    ASSERT_TRUE(waitUntil([&] { return menu.arrowType() == 1; }));
    EXPECT_EQ(menu.arrowType(), 1);
    EXPECT_EQ(menu.size(), popup->size());
    EXPECT_FALSE(menu.clip());
    menu.releaseContent();
}

TEST_F(ContextMenuTest, AMenuMadeFromAnAddressOwnsItsContent)
{
    auto menu = std::make_unique<ContextMenu>(window, QStringLiteral("CONTEXTMENU_TEST"), kPopupUrl);
    QPointer<QQuickItem> made = menu->content();
    ASSERT_FALSE(made.isNull());
    EXPECT_EQ(made->parentItem(), menu.get());
    EXPECT_EQ(menu->size(), made->size());
    EXPECT_EQ(menu->menuId(), "_" + window->objectId() + "_testMenu");

    // Its actions reach the owner on a later turn.
    ASSERT_TRUE(QMetaObject::invokeMethod(made, "actionPerformed", Q_ARG(QString, QStringLiteral("ACTION_TEST_POPUP")),
                                          Q_ARG(QVariant, 3)));
    EXPECT_TRUE(window->handled.isEmpty());
    settle();
    ASSERT_EQ(window->handled.size(), 1);
    EXPECT_EQ(window->handled.at(0).id, "ACTION_TEST_POPUP");

    // Replaced by declared content, the made one is deleted rather than left without parent.
    menu->setContent(popup);
    settle();
    EXPECT_TRUE(made.isNull());
    menu->releaseContent();

    // Without an owner nothing is made.
    ContextMenu ownerless(nullptr, QStringLiteral("CONTEXTMENU_TEST"), kPopupUrl);
    EXPECT_EQ(ownerless.content(), nullptr);
}

} // namespace
