/*
 * Shows a window manager's scene in a Quick widget and sends the widget's input to that manager.
 * Setting a manager hangs its scene item under the Quick window's content item and passes on the
 * current size; later sizes follow through resizeEvent. Without a manager, or after it has been
 * destroyed and the QPointer has gone null, input takes the plain QQuickWidget path.
 */
#include "workspace/WorkspaceView.h"

#include "workspace/WindowManager.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QResizeEvent>

WorkspaceView::WorkspaceView(QWidget* parent)
    : QQuickWidget(parent)
{
    // The skin's ground colour: the workspace shows it wherever no window is.
    setClearColor(QColor(0x12, 0x14, 0x17));
    // Focus comes by Tab or click, so the key handlers below get their events.
    setFocusPolicy(Qt::StrongFocus);
}

WorkspaceView::~WorkspaceView()
{
    // A window manager that outlives the view keeps its scene, off the view.
    if (windowManager_ != nullptr)
        windowManager_->sceneItem()->setParentItem(nullptr);
}

void WorkspaceView::setWindowManager(WindowManager* windowManager)
{
    // The old scene leaves first, so that two managers' scenes do not lie in the view together. A
    // null argument then leaves no scene attached.
    if (windowManager_ != nullptr)
        windowManager_->sceneItem()->setParentItem(nullptr);
    windowManager_ = windowManager;
    if (windowManager_ == nullptr)
        return;
    windowManager_->sceneItem()->setParentItem(quickWindow()->contentItem());
    windowManager_->setSceneSize(size());
}

void WorkspaceView::resizeEvent(QResizeEvent* event)
{
    QQuickWidget::resizeEvent(event);
    if (windowManager_ != nullptr) {
        // Windows placed on the old size (a layout shown before the window reached its screen's size) follow.
        windowManager_->setSceneSize(event->size());
        // Fitting takes no size of its own, so the new one has to be set first.
        windowManager_->fitWindowsToScene();
    }
}

void WorkspaceView::mousePressEvent(QMouseEvent* event)
{
    if (windowManager_ == nullptr)
        return QQuickWidget::mousePressEvent(event);
    // The lambda is the base class's handling, left to the manager to run or skip. It holds the
    // raw event pointer, which is valid only while this handler runs, so it must not be kept; the
    // handlers below work alike.
    windowManager_->mousePressEvent(event, [this, event] { QQuickWidget::mousePressEvent(event); });
}

void WorkspaceView::mouseMoveEvent(QMouseEvent* event)
{
    if (windowManager_ == nullptr)
        return QQuickWidget::mouseMoveEvent(event);
    windowManager_->mouseMoveEvent(event, [this, event] { QQuickWidget::mouseMoveEvent(event); });
}

void WorkspaceView::mouseReleaseEvent(QMouseEvent* event)
{
    if (windowManager_ == nullptr)
        return QQuickWidget::mouseReleaseEvent(event);
    windowManager_->mouseReleaseEvent(event, [this, event] { QQuickWidget::mouseReleaseEvent(event); });
}

void WorkspaceView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (windowManager_ == nullptr)
        return QQuickWidget::mouseDoubleClickEvent(event);
    windowManager_->mouseDoubleClickEvent(event, [this, event] { QQuickWidget::mouseDoubleClickEvent(event); });
}

void WorkspaceView::keyPressEvent(QKeyEvent* event)
{
    if (windowManager_ == nullptr)
        return QQuickWidget::keyPressEvent(event);
    windowManager_->keyPressEvent(event, [this, event] { QQuickWidget::keyPressEvent(event); });
}

void WorkspaceView::keyReleaseEvent(QKeyEvent* event)
{
    if (windowManager_ == nullptr)
        return QQuickWidget::keyReleaseEvent(event);
    windowManager_->keyReleaseEvent(event, [this, event] { QQuickWidget::keyReleaseEvent(event); });
}

void WorkspaceView::wheelEvent(QWheelEvent* event)
{
    if (windowManager_ == nullptr)
        return QQuickWidget::wheelEvent(event);
    windowManager_->wheelEvent(event, [this, event] { QQuickWidget::wheelEvent(event); });
}
