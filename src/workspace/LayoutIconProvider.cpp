#include "workspace/LayoutIconProvider.h"

#include "workspace/WindowManager.h"

LayoutIconProvider::LayoutIconProvider(WindowManager* windowManager)
    : QQuickImageProvider(QQuickImageProvider::Pixmap)
    , windowManager_(windowManager)
{}

QPixmap LayoutIconProvider::requestPixmap(const QString& id, QSize* size, const QSize& requestedSize)
{
    // Drawn by the layout-switching work; until then an empty miniature.
    Q_UNUSED(id);
    QPixmap pixmap(requestedSize.isValid() ? requestedSize : QSize(32, 32));
    pixmap.fill(Qt::transparent);
    if (size)
        *size = pixmap.size();
    return pixmap;
}
