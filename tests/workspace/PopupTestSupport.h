#pragma once

#include "support/DebugCapture.h"
#include "support/WorkspaceFixture.h"
#include "workspace/ContextMenu.h"

#include <QQmlComponent>
#include <QQuickItem>
#include <QStringList>
#include <QTest>

#include <memory>

namespace kestro::test
{

// Shows `item` (a test popup) beside `anchor` ("x, y, widthxheight") in a new menu that deletes the popup when it
// closes; the window manager owns the menu.
inline ContextMenu* showPopupMenu(WindowManager& manager, QQuickItem* item, const QString& anchor)
{
    item->setProperty("anchor", anchor);
    auto* menu = new ContextMenu();
    menu->setDeleteContentOnClose(true);
    menu->setContent(item);
    EXPECT_TRUE(manager.showContextMenu(menu));
    return menu;
}

// The popup tests' fixture: a window of PopupWindow.qml on the scene at (100, 100) with its declared popup and the
// popup's declaring item, and free popups of ScenePopup.qml.
class PopupTest : public WorkspaceTest
{
  protected:
    static inline const QUrl kPopupUrl{QStringLiteral("qrc:/test/ScenePopup.qml")};
    static inline const QUrl kPopupWindowUrl{QStringLiteral("qrc:/test/PopupWindow.qml")};

    void SetUp() override
    {
        WorkspaceTest::SetUp();
        if (IsSkipped())
            return;
        window = new RecordingWindow(kPopupWindowUrl, windowManager.get());
        ASSERT_NE(window->content(), nullptr);
        windowManager->addUtilityWindow(window);
        window->moveTo(QPointF(100, 100));
        popup = window->content()->findChild<QQuickItem*>(QStringLiteral("declaredPopup"));
        holder = window->content()->findChild<QQuickItem*>(QStringLiteral("holder"));
        ASSERT_NE(popup, nullptr);
        ASSERT_NE(holder, nullptr);
    }

    // A popup of ScenePopup.qml on the view's engine whose QObject parent and parent item is `parent`.
    QQuickItem* makePopup(QQuickItem* parent)
    {
        QQmlComponent component(view->engine(), kPopupUrl);
        auto* item = qobject_cast<QQuickItem*>(component.create());
        EXPECT_NE(item, nullptr) << component.errorString().toStdString();
        if (item != nullptr) {
            item->setParent(parent);
            item->setParentItem(parent);
        }
        return item;
    }

    // A menu of the window holding the declared popup, anchored at `anchor` (scene coordinates), not yet shown.
    ContextMenu* menuWithDeclaredPopup(const QString& anchor = QStringLiteral("400, 300, 90x28"))
    {
        auto* menu = new ContextMenu();
        menu->setAnchorItem(window);
        menu->setContent(popup);
        popup->setProperty("anchor", anchor);
        return menu;
    }

    // Lets events run until the condition holds (a close takes two turns, a layout waits for the scene's polish);
    // false after 5 s.
    template <typename Condition> static bool waitUntil(Condition condition)
    {
        return QTest::qWaitFor(condition, 5000);
    }

    // The centre of a named item of the window's content, in the view's coordinates.
    QPoint centreOf(const char* name) const
    {
        const auto* item = window->content()->findChild<QQuickItem*>(QString::fromLatin1(name));
        EXPECT_NE(item, nullptr) << name;
        return item != nullptr ? item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint() : QPoint();
    }

    RecordingWindow* window = nullptr;
    QQuickItem* popup = nullptr;
    QQuickItem* holder = nullptr;
};

} // namespace kestro::test
