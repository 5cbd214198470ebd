#pragma once

#include "workspace/KavelWindow.h"

#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QString>
#include <QUrl>
#include <QVariant>

// The frame of every popup on the workspace: window menus, popups built from QML files, the deck timeline's popup
// and the browser's popups. It wraps one QML item (the content, which draws the menu and its arrow), places itself
// beside an anchor rectangle with the arrow pointing at it, keeps itself inside the visible scene (the root item of
// the scene it is on) by flipping, turning or pushing, and tells the QML side when it opens and closes. The window
// manager shows, stacks and closes menus.
//
// The content's contract:
// - written: "arrowType" (0 none, 1 below the anchor, 2 above, 3 right of it, 4 left of it), "arrowPosition"
//   (0 to 1 along the arrow's edge), "visible" (false when released); on its QObject parent "menuOpen" (true while
//   the menu holds the content);
// - read: "width", "height", "menuId", "preferredOpeningDirection" and "anchor" ("x, y, widthxheight");
// - connected: heightChanged and widthChanged (placement), closeMenu(var) (queued, re-emitted by the menu) and,
//   with an owner window, actionPerformed(string, var) to the owner's handleAction (queued);
// - invoked on the item that declared the popup (the content's QObject parent): menuClosed(var).
//
// Ownership: the menu has no QObject parent; the window manager deletes the menus it shows. The content is adopted
// (made a child item) and given back when released, unless it is marked to be deleted on close or was made by the
// menu itself; then it is deleted once control is back in the event loop. A menu destroyed while it holds content
// releases it first.
//
// GUI thread only.
class ContextMenu : public QQuickItem
{
    Q_OBJECT

  public:
    // A menu without content and owner; the content follows with setContent.
    ContextMenu();
    // With an owner window, the content is made from `url` on the owner's engine and its actions reach the owner's
    // handleAction; this content has no declaring item and no closeMenu connection. The name is not kept.
    ContextMenu(QObject* owner, const QString& name, const QUrl& url);
    ~ContextMenu() override;
    ContextMenu(const ContextMenu&) = delete;
    ContextMenu& operator=(const ContextMenu&) = delete;

    // The window becomes the owner and the menu's parent item (none for null).
    void setAnchorItem(KavelWindow* window);
    // Releases the current content first (which also clears the preferred direction: set it after this call), then
    // adopts `item`; null leaves the menu empty.
    void setContent(QQuickItem* item);
    [[nodiscard]] QQuickItem* content() const { return content_; }
    [[nodiscard]] KavelWindow* owner() const { return owner_; }

    // The arrow type tried first.
    void setPlacementMode(int arrowType) { preferredDirection_ = arrowType; }
    [[nodiscard]] int placementMode() const { return preferredDirection_; }
    [[nodiscard]] int arrowType() const { return arrowType_; }
    void setDeleteContentOnClose(bool on) { deleteContentOnClose_ = on; }
    [[nodiscard]] bool deleteContentOnClose() const { return deleteContentOnClose_; }
    // The area the menu points at, in the coordinates of the scene's root item.
    void setAnchorRect(const QRectF& rect) { anchorRect_ = rect; }
    [[nodiscard]] const QRectF& anchorRect() const { return anchorRect_; }
    // The content's "arrowPosition".
    void setArrowPosition(float position);

    // Moves the menu beside its anchor (menu_placement::place) and hands the arrow type and position to the
    // content. Without a scene the menu is placed without keeping it inside anything.
    void place(bool resetArrow, bool allowFlip);

    // The content's "width" and "height"; 0 without content.
    [[nodiscard]] int popupWidth() const;
    [[nodiscard]] int popupHeight() const;
    // "_" + the owner's id (with an owner) + "_" + the content's "menuId" (with content).
    [[nodiscard]] QString menuId() const;

    // Gives the content back to its declaring item (or deletes it, see the class comment): "menuOpen" on the
    // declaring item and the content's "visible" become false. The preferred direction is cleared in every case.
    void releaseContent();
    // Calls menuClosed(returnValue) on the item that declared the content; nothing without one.
    void notifyMenuClosed(const QVariant& returnValue);

  signals:
    // The content asked to close, re-emitted on a later turn of the event loop.
    void closeMenu(const QVariant& returnValue);

  public slots:
    // The content's size changed: see contentSizeChanged.
    void contentHeightChangedSlot();
    void contentWidthChangedSlot();

  protected:
    // Drops and wheel turns stop at the menu.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    // The root item of the scene the menu is on (below the window's content item); null off any scene.
    [[nodiscard]] QQuickItem* sceneRoot() const;
    // The content's size with each arrow type, measured by giving the content that type.
    QSizeF contentSizeFor(int arrowType);
    // The menu takes the content's new size (at most the scene's) and is placed again from its preferred direction.
    void contentSizeChanged();
    void writeContent(const char* name, const QVariant& value);

    QPointer<QQuickItem> content_;
    QPointer<KavelWindow> owner_;
    int arrowType_ = 1;
    int preferredDirection_ = 1;
    QRectF anchorRect_;
    float arrowPosition_ = 0.5F;
    QPointer<QQuickItem> savedParentItem_;
    QPointer<QObject> savedParent_;
    bool deleteContentOnClose_ = false;
    // The content was made by the menu (the owner-and-address constructor).
    bool ownsContent_ = false;
    bool placing_ = false;
    bool replacePending_ = false;
};
