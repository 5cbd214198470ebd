#pragma once

#include <QPixmap>
#include <QQuickImageProvider>
#include <QSize>
#include <QString>

class WindowManager;

// The image provider "layouticons": answers "image://layouticons/<kind>/<layout id>/<anything>" with the layout's
// miniature drawn by the window manager at the requested size (32 x 32 when none is asked). An empty or unreadable
// id gives a transparent 32 x 32 pixmap without asking the window manager. Called on the GUI thread (it reaches the
// window manager); the main window registers it with the window manager's engine.
class LayoutIconProvider : public QQuickImageProvider
{
  public:
    explicit LayoutIconProvider(WindowManager* windowManager);

    QPixmap requestPixmap(const QString& id, QSize* size, const QSize& requestedSize) override;

  private:
    WindowManager* windowManager_;
};
