/*
 * Answers image requests from QML by splitting the id into a kind and a layout id and passing both
 * to the window manager, which supplies the pixmap.
 */
#include "workspace/LayoutIconProvider.h"

#include "workspace/WindowManager.h"

#include <QStringList>
#include <QUrl>

namespace
{
constexpr int kIconSide = 32;
}

LayoutIconProvider::LayoutIconProvider(WindowManager* windowManager)
    : QQuickImageProvider(QQuickImageProvider::Pixmap)
    , windowManager_(windowManager)
{}

QPixmap LayoutIconProvider::requestPixmap(const QString& id, QSize* size, const QSize& requestedSize)
{
    // Covers the early returns below; a drawn icon replaces it with its real size.
    if (size != nullptr)
        *size = QSize(kIconSide, kIconSide);
    QPixmap empty(kIconSide, kIconSide);
    empty.fill(Qt::transparent);
    if (id.isEmpty() || windowManager_ == nullptr)
        return empty;
    // The toolkit may hand the braces of the layout's uuid over percent-encoded.
    const QStringList parts = QUrl::fromPercentEncoding(id.toUtf8()).split(QLatin1Char('/'));
    // "1/%7Babc%7D/7" decodes to "1", "{abc}" and "7"; the third part is not used, and a kind that
    // is no number counts as 0.
    if (parts.size() < 2)
        return empty;
    const int kind = parts.at(0).toInt();
    QPixmap icon = windowManager_->layoutIcon(parts.at(1), kind, requestedSize);
    if (size != nullptr)
        *size = icon.size();
    return icon;
}
