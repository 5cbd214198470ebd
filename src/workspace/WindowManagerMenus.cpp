// The window manager's context menus: showing, stacking and closing them.
#include "workspace/ContextMenu.h"
#include "workspace/MenuPlacement.h"
#include "workspace/WindowManager.h"

#include <QDebug>

// Shows context menus, keeps the open ones in openMenus_ in the order they were opened, and closes
// them from the top down. A menu's close signal leads to closeMenuWithResult, which passes the
// result on and then calls hideContextMenu. That method takes the menu off the stack, so being in
// openMenus_ is what marks a menu as open for the other methods.
bool WindowManager::showContextMenu(ContextMenu* menu)
{
    QQuickItem* content = menu != nullptr ? menu->content() : nullptr;
    const QString anchorText = content != nullptr ? content->property("anchor").toString() : QString();
    const std::optional<QRectF> anchor = menu_placement::parseAnchor(anchorText);
    if (content == nullptr || !anchor.has_value()) {
        if (content != nullptr && !anchorText.isEmpty())
            qWarning().noquote() << "The popup" << menu->menuId() << "has an unreadable anchor:" << anchorText;
        lastMenuId_.clear();
        return false;
    }
    // A menu shown again while open is placed anew but not connected twice, which would deliver
    // its close signal twice.
    if (!openMenus_.contains(menu)) {
        menu->setParentItem(scene_.get());
        openMenus_.append(menu);
        // Queued: the menu is never closed inside its own signal. The menu may be gone by the time it arrives.
        connect(
            menu, &ContextMenu::closeMenu, this,
            [this, guarded = QPointer<ContextMenu>(menu)](const QVariant& value) {
                if (guarded != nullptr)
                    closeMenuWithResult(guarded, value);
            },
            Qt::QueuedConnection);
    }
    content->setProperty("visible", true);
    menu->setAnchorRect(*anchor);
    menu->setArrowPosition(0.5F);
    menu->place(true, true);
    const bool overDialog = modalDialog_ != nullptr && modalDialog_->isVisible();
    // The menu is already in the list here, so the first gets kMenuZ + 1 and the second kMenuZ +
    // 2. Over a visible dialog it goes just above the dialog instead.
    menu->setZ(overDialog ? modalDialog_->z() + 1 : static_cast<qreal>(kMenuZ + openMenus_.size()));
    menu->setVisible(true);
    menu->forceActiveFocus(Qt::OtherFocusReason);
    lastMenuId_ = menu->menuId();
    emit popupOpened(lastMenuId_);
    return true;
}

void WindowManager::hideContextMenu(ContextMenu* menu)
{
    if (menu == nullptr || !openMenus_.contains(menu))
        return;
    // With A, B and C open, closing A closes C, then B, then A.
    hideContextMenusOnTopOf(menu);
    // The id names the content: taken before the content goes back.
    const QString id = menu->menuId();
    menu->releaseContent();
    menu->setVisible(false);
    menu->setParentItem(nullptr);
    // Removed before the signal, so a receiver that calls isPopupOpen no longer finds this menu.
    openMenus_.removeOne(menu);
    emit popupClosed(id);
    menu->deleteLater();
}

void WindowManager::hideContextMenus()
{
    while (!openMenus_.isEmpty())
        hideContextMenu(openMenus_.last());
}

void WindowManager::hideContextMenusOnTopOf(ContextMenu* menu)
{
    // A menu missing from the list would empty the whole stack, which is why hideContextMenu
    // checks for it first.
    while (!openMenus_.isEmpty() && openMenus_.last() != menu)
        hideContextMenu(openMenus_.last());
}

void WindowManager::closeMenuSlot(const QVariant& returnValue)
{
    // Compared by address before use: only a menu that is still open is a live one.
    const QObject* from = sender();
    for (ContextMenu* menu : std::as_const(openMenus_)) {
        if (menu == from) {
            closeMenuWithResult(menu, returnValue);
            return;
        }
    }
}

void WindowManager::closeMenuWithResult(ContextMenu* menu, const QVariant& returnValue)
{
    if (!openMenus_.contains(menu))
        return;
    // Notified first, while the menu still has the content that hideContextMenu releases.
    menu->notifyMenuClosed(returnValue);
    hideContextMenu(menu);
}

bool WindowManager::isPopupOpen(const QString& id) const
{
    // An empty id asks whether any menu is open.
    if (id.isEmpty())
        return !openMenus_.isEmpty();
    for (const ContextMenu* menu : openMenus_) {
        const QQuickItem* content = menu->content();
        if (content != nullptr && content->property("menuId").toString() == id)
            return true;
    }
    return false;
}

bool WindowManager::isOverOpenMenu(const QPointF& scenePosition) const
{
    for (const ContextMenu* menu : openMenus_) {
        // The position is relative to the parent, scene_, so the point must be in that item's
        // coordinates.
        if (QRectF(menu->position(), menu->size()).contains(scenePosition))
            return true;
    }
    return false;
}
