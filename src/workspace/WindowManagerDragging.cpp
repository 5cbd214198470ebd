// The window manager's input: presses pick and raise windows and start moving or resizing them, moves drag them
// with snapping, releases store the result in the layout; hover cursors on the window borders, modifier keys and
// wheel turns passed on to the windows.
#include "workspace/ContextMenu.h"
#include "workspace/GearWindow.h"
#include "workspace/KavelWindow.h"
#include "workspace/WindowManager.h"
#include "workspace/WindowSnapping.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDebug>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>

namespace
{

// Meta and AltGr do not count here: they reach the scene items but are not announced to the gear
// windows.
bool isModifierKey(int key)
{
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt;
}

// Built from the content size, while the hit test for presses takes the whole item size. Snapping
// and overlap therefore compare content rectangles.
QRectF windowRect(const KavelWindow* window)
{
    return QRectF(window->position(), QSizeF(window->contentWidth(), window->contentHeight()));
}

QString windowTitle(const KavelWindow* window)
{
    if (const auto* gearWindow = dynamic_cast<const GearWindow*>(window))
        return gearWindow->title();
    return window->contentProperty(QStringLiteral("title")).toString();
}

// The cursor of a border hit (KavelWindow::ResizeEdge bits): the corners take the diagonals.
Qt::CursorShape borderCursor(int edges)
{
    // Corners are tested before single sides because a corner sets two bits: Top with Left gives
    // the "\" diagonal, Top with Right the "/" one. With no bits set the result would be the
    // vertical cursor, so callers ask only after a border hit.
    const bool top = (edges & KavelWindow::Top) != 0;
    const bool bottom = (edges & KavelWindow::Bottom) != 0;
    const bool left = (edges & KavelWindow::Left) != 0;
    const bool right = (edges & KavelWindow::Right) != 0;
    if ((top && left) || (bottom && right))
        return Qt::SizeFDiagCursor;
    if ((top && right) || (bottom && left))
        return Qt::SizeBDiagCursor;
    return (edges & KavelWindow::Horizontal) != 0 ? Qt::SizeHorCursor : Qt::SizeVerCursor;
}

} // namespace

// Null between presses, and also when the window was destroyed during the press, because the
// member is a QPointer.
KavelWindow* WindowManager::activeWindow() const
{
    return activeWindow_.data();
}

QRectF WindowManager::snapWindowGeometry(KavelWindow* window, const QRectF& start, const QRectF& requested)
{
    workspace::SnapRequest request;
    request.start = start;
    request.requested = requested;
    // Without a window the start rectangle stands in for both the current position and the current
    // size.
    request.position = window != nullptr ? window->position() : start.topLeft();
    request.size = window != nullptr ? QSize(window->contentWidth(), window->contentHeight()) : start.size().toSize();
    // Hidden windows and the window itself must stay out of the list, or it would snap to
    // invisible edges or to its own old place.
    for (const KavelWindow* other : std::as_const(windows_)) {
        if (other != window && other->isVisible())
            request.others.append(windowRect(other));
    }
    request.scene = QSize(sceneWidth_, sceneHeight_);
    request.snapDistance = kSnapDistance;
    request.topStrip = kTopStrip;
    // Zero unless a resize press is running, so a programmatic request is treated as a move.
    request.edges = resizeEdges_;
    request.suppressed = isSnappingSuppressed();
    return workspace::snapWindowRect(request);
}

void WindowManager::placeWindow(KavelWindow* window, const QRectF& rect)
{
    if (window == nullptr)
        return;
    {
        // The rectangle is already snapped: the move must not snap it again with the old size.
        const SnappingSuppression suppression(*this);
        window->moveTo(rect.topLeft());
    }
    // Fractions are cut off, not rounded: a width of 200.9 becomes 200.
    window->setContentWidth(static_cast<int>(rect.width()));
    window->setContentHeight(static_cast<int>(rect.height()));
}

QSize WindowManager::overlapWithWindow(const QRectF& requested, const KavelWindow* other) const
{
    // The default QSize is invalid (-1 by -1), which differs from an overlap of 0 by 0.
    if (other == nullptr)
        return QSize();
    const workspace::Overlap overlap =
        workspace::windowOverlap(requested.toRect(), windowRect(other).toRect(), QSize(sceneWidth_, sceneHeight_));
    return QSize(overlap.width, overlap.height);
}

bool WindowManager::mayReshape(const KavelWindow* window) const
{
    // The lock holds for all windows, while the ban in supplied layouts (kind 0) spares windows
    // without a layout item, such as utility windows.
    return window != nullptr && !layoutLocked_ && !(currentLayoutKind_ == 0 && window->hasLayoutItem());
}

// Ignores open menus, so the caller must check menuAt itself. On equal z values the window earlier
// in the list wins, since only a strictly higher one replaces it.
KavelWindow* WindowManager::windowForPress(const QPointF& scenePosition) const
{
    KavelWindow* found = nullptr;
    for (KavelWindow* window : windows_) {
        if (window->isVisible() && QRectF(window->position(), window->size()).contains(scenePosition) &&
            (found == nullptr || window->zValue() > found->zValue()))
            found = window;
    }
    return found;
}

ContextMenu* WindowManager::menuAt(const QPointF& scenePosition) const
{
    // Searched from the last opened menu backwards, because later menus lie above earlier ones
    // where they overlap.
    for (auto menu = openMenus_.crbegin(); menu != openMenus_.crend(); ++menu) {
        if (QRectF((*menu)->position(), (*menu)->size()).contains(scenePosition))
            return *menu;
    }
    return nullptr;
}

void WindowManager::mousePressEvent(QMouseEvent* event, const Delivery& deliver)
{
    // The routing overview and a shown dialog cover the windows: their presses belong to the items alone.
    if (overviewOn_ || (modalDialog_ != nullptr && modalDialog_->isVisible())) {
        deliver();
        return;
    }
    const QPointF position = event->position();
    lastPressPosition_ = position;
    activeWindow_ = windowForPress(position);
    ContextMenu* hitMenu = menuAt(position);
    if (activeWindow_ != nullptr && hitMenu == nullptr)
        bringToFront(activeWindow_);

    deliver();

    // An item may have set this flag during the delivery. Dropping the window here keeps the press
    // from starting a move or resize beneath the menu area.
    if (menuAreaAboutToBeClicked_)
        activeWindow_ = nullptr;
    // The delivery may have closed the menu that was hit, so the pointer is only compared with the
    // open list before it is used.
    if (hitMenu != nullptr && openMenus_.contains(hitMenu))
        hideContextMenusOnTopOf(hitMenu);
    else
        hideContextMenus();
    pressX_ = static_cast<int>(position.x());
    pressY_ = static_cast<int>(position.y());

    KavelWindow* window = activeWindow_;
    if (window != nullptr && (currentLayoutKind_ == 1 || !window->hasLayoutItem())) {
        const QPointF local = window->mapFromItem(scene_.get(), position);
        // The border is tested before the title strip, so where the two overlap the press resizes.
        // The hit also fills resizeEdges_, which the drag steps and the snapping read until
        // endPress. The layout lock is not checked here but at each drag step.
        if (window->hitResizeBorder(local, resizeEdges_)) {
            resizing_ = true;
        } else if (window->isInTitleStrip(local)) {
            moving_ = true;
            pressWindowPosition_ = window->position();
        }
    }

    // The menu id is forgotten only by a press below the strip with neither flag set. Each such
    // press uses up one flag at most: with both set, the button flag goes first and the exception
    // flag lasts until the next press.
    if (position.y() <= kTopStrip)
        hideContextMenus();
    else if (menuButtonAboutToBeClicked_)
        menuButtonAboutToBeClicked_ = false;
    else if (popupExceptionFlag_)
        popupExceptionFlag_ = false;
    else
        lastMenuId_.clear();
}

void WindowManager::mouseMoveEvent(QMouseEvent* event, const Delivery& deliver)
{
    const QPointF position = event->position();
    if (!moving_ && !resizing_)
        updateHoverCursor(position);
    // While a window is dragged, the scene items get no move events.
    if (resizing_)
        dragResizeWindow(activeWindow_, position);
    else if (moving_)
        dragMoveWindow(activeWindow_, position);
    else
        deliver();
}

void WindowManager::updateHoverCursor(const QPointF& scenePosition)
{
    KavelWindow* window = windowAt(scenePosition);
    if (window == nullptr)
        return;
    // A local variable, because hovering must not touch resizeEdges_: a leftover edge would make
    // the next programmatic move count as a resize.
    int edges = 0;
    const bool border = window->hitResizeBorder(window->mapFromItem(scene_.get(), scenePosition), edges);
    if (border && currentLayoutKind_ == 1 && !layoutLocked_)
        window->setContentCursor(QCursor(borderCursor(edges)));
    else
        window->setContentCursor(QCursor(Qt::ArrowCursor));
}

void WindowManager::dragMoveWindow(KavelWindow* window, const QPointF& scenePosition)
{
    if (!mayReshape(window) || !window->isMovable())
        return;
    // The offset is counted from the press, not from the previous step, so snapping in one step
    // does not add up in the next. With the window at (40, 60), the press at (100, 100) and the
    // pointer at (130, 110), the target is (70, 70).
    window->moveTo(pressWindowPosition_ + (scenePosition - lastPressPosition_));
    window->setContentProperty(QStringLiteral("shapeText"), window->shapeText());
    window->setContentProperty(QStringLiteral("reshaping"), true);
}

void WindowManager::dragResizeWindow(KavelWindow* window, const QPointF& scenePosition)
{
    if (!mayReshape(window))
        return;
    // Each step starts again from the geometry at the start of the resize, so clamping and
    // snapping do not accumulate.
    const QRectF start = window->resizeStartGeometry();
    QRectF g = start;
    const QSize minimum = window->minimumSize();
    if ((resizeEdges_ & KavelWindow::Horizontal) != 0) {
        int dx = static_cast<int>(scenePosition.x() - pressX_);
        if ((resizeEdges_ & KavelWindow::Left) != 0) {
            // Limits the shift so that the right edge stays put at the minimum width. From x 100,
            // width 300 and minimum 200, a dx of 150 is cut to 100: x becomes 200, width 200, and
            // the right edge remains at 400.
            if (minimum.width() > start.width() - dx)
                dx = static_cast<int>(start.width()) - minimum.width();
            g.setX(start.x() + dx);
            g.setWidth(start.width() - dx);
        }
        if ((resizeEdges_ & KavelWindow::Right) != 0)
            g.setWidth(start.x() + start.width() + dx - g.x());
    }
    if ((resizeEdges_ & KavelWindow::Vertical) != 0) {
        // The pointer counts as on the top strip's edge while it is over the strip: the top edge stops there.
        const double pointerY = std::max(scenePosition.y(), static_cast<double>(kTopStrip));
        // For example, a press at y 50 with the pointer now at y 10 counts as y 30, which gives a
        // dy of -20.
        int dy = static_cast<int>(pointerY - pressY_);
        if ((resizeEdges_ & KavelWindow::Top) != 0) {
            if (minimum.height() > start.height() - dy)
                dy = static_cast<int>(start.height()) - minimum.height();
            g.setY(start.y() + dy);
            g.setHeight(start.height() - dy);
        }
        if ((resizeEdges_ & KavelWindow::Bottom) != 0)
            g.setHeight(start.y() + start.height() + dy - g.y());
    }
    // Needed for the right and bottom edges, which were not limited above. The origin does not
    // move there, so widening the rectangle again is enough.
    g.setWidth(std::max<qreal>(g.width(), minimum.width()));
    g.setHeight(std::max<qreal>(g.height(), minimum.height()));

    placeWindow(window, snapWindowGeometry(window, start, g));
    // A window still marked as maximised would get the whole workspace again at the next
    // fitWindowsToScene, losing the size set by hand.
    window->setMaximized(false);
    window->setContentProperty(QStringLiteral("shapeText"), window->shapeText());
    window->setContentProperty(QStringLiteral("reshaping"), true);
}

void WindowManager::mouseReleaseEvent(QMouseEvent* /*event*/, const Delivery& deliver)
{
    deliver();
    KavelWindow* window = activeWindow_;
    // Runs after any press on such a window, dragged or not, and must come before endPress, which
    // clears activeWindow_.
    if (window != nullptr && window->hasLayoutItem() && currentLayoutKind_ == 1) {
        qDebug().noquote() << "update shape to layout" << windowTitle(window);
        window->storeRelativeGeometry();
    }
    endPress();
    refreshLayoutIcons();
}

void WindowManager::endPress()
{
    // The window's place and size show only while it is being moved or resized.
    if ((moving_ || resizing_) && activeWindow_ != nullptr && hasWindow(activeWindow_))
        activeWindow_->setContentProperty(QStringLiteral("reshaping"), false);
    menuAreaAboutToBeClicked_ = false;
    moving_ = false;
    resizing_ = false;
    pressX_ = -1;
    pressY_ = -1;
    activeWindow_ = nullptr;
    // A later programmatic move is no resize: it must be kept inside the scene on every side.
    resizeEdges_ = 0;
}

// Qt reports the second press of a double click as this event, so it raises no window and starts
// no move here.
void WindowManager::mouseDoubleClickEvent(QMouseEvent* /*event*/, const Delivery& deliver)
{
    deliver();
}

void WindowManager::keyPressEvent(QKeyEvent* event, const Delivery& deliver)
{
    // Snapping is switched off before the windows and items hear of the key, so a move they make
    // in response already goes unsnapped.
    if (event->key() == Qt::Key_Shift)
        shiftHeld_ = true;
    if (isModifierKey(event->key())) {
        for (KavelWindow* window : std::as_const(gearWindows_))
            window->modifierKeyPressed(event->key());
    }
    deliver();
}

void WindowManager::keyReleaseEvent(QKeyEvent* event, const Delivery& deliver)
{
    if (event->key() == Qt::Key_Shift)
        shiftHeld_ = false;
    if (isModifierKey(event->key())) {
        for (KavelWindow* window : std::as_const(gearWindows_))
            window->modifierKeyReleased(event->key());
    }
    deliver();
}

void WindowManager::wheelEvent(QWheelEvent* event, const Delivery& deliver)
{
    // Taken before the delivery: the items see the event in their own coordinates.
    const QPointF position = event->position();
    deliver();
    // Looked up after the delivery, so a window that an item's handler removed is not found, and
    // neither is one beneath an open menu.
    KavelWindow* window = windowAt(position);
    if (window == nullptr)
        return;
    // The window gets its own copy in its local coordinates, whether or not an item has already
    // handled the turn. sendEvent returns after handling, so the event can live on the stack.
    QWheelEvent local(window->mapFromItem(scene_.get(), position), event->globalPosition(), event->pixelDelta(),
                      event->angleDelta(), event->buttons(), event->modifiers(), event->phase(), event->inverted(),
                      event->source(), event->pointingDevice());
    QCoreApplication::sendEvent(window, &local);
}
