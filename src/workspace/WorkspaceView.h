#pragma once

#include <QPointer>
#include <QQuickWidget>

class WindowManager;

// The main window's central widget: a Quick view whose only root item is the window manager's scene. The scene
// takes the view's size, and the view's mouse, key and wheel events pass through the window manager, which hands
// them on to the scene's items (before, after or instead of its own handling).
//
// Create the view first, then the window manager on the view's engine (engine()), then setWindowManager(); destroy
// the window manager before the view. GUI thread only.
class WorkspaceView : public QQuickWidget
{
    Q_OBJECT

  public:
    explicit WorkspaceView(QWidget* parent = nullptr);
    ~WorkspaceView() override;

    // Shows the window manager's scene and gives it the view's size.
    void setWindowManager(WindowManager* windowManager);
    [[nodiscard]] WindowManager* windowManager() const { return windowManager_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    QPointer<WindowManager> windowManager_;
};
