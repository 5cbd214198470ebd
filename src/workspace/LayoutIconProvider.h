#pragma once

#include <QPixmap>
#include <QQuickImageProvider>
#include <QSize>
#include <QString>

class WindowManager;

// The image provider "layouticons": answers "image://layouticons/<kind>/<layout id>/<anything>" with the layout's
// miniature drawn by the window manager. Called on the GUI thread (it reaches the window manager).
class LayoutIconProvider : public QQuickImageProvider
{
  public:
    explicit LayoutIconProvider(WindowManager* windowManager);

    QPixmap requestPixmap(const QString& id, QSize* size, const QSize& requestedSize) override;

  private:
    WindowManager* windowManager_;
};
