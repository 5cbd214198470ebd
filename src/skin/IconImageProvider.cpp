/*
 * Turns an icon id into a raster image: the id is split into a name and options, the name is
 * checked and mapped to an SVG resource, the SVG is drawn on a transparent canvas, and the grey
 * result is recoloured when a valid colour came with it. The returns before the drawing give a
 * null image and leave the caller's size untouched. The SVG is loaded and parsed anew at each
 * request.
 */
#include "skin/IconImageProvider.h"

#include "skin/ImageRequest.h"
#include "skin/IxoColor.h"

#include <QColor>
#include <QFile>
#include <QPainter>
#include <QSvgRenderer>
#include <QUrl>

namespace sw::application
{

IconImageProvider::IconImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Image)
{}

QString IconImageProvider::pathOf(const QString& name)
{
    if (name.isEmpty())
        return {};
    // Dots and slashes are refused, so a name such as "../x" gives no path at all. The ranges are
    // ASCII only; an accented letter is refused too.
    for (const QChar c : name) {
        const bool allowed =
            (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
            (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_') || c == QLatin1Char('-');
        if (!allowed)
            return {};
    }
    return QStringLiteral(":/data/icons/") + name + QStringLiteral(".svg");
}

QImage IconImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    const ImageRequest request = ImageRequest::parse(id);
    const QString path = pathOf(request.name);
    if (path.isEmpty() || !QFile::exists(path))
        return {};
    QSvgRenderer renderer(path);
    if (!renderer.isValid())
        return {};
    QSize drawSize = renderer.defaultSize();
    if (requestedSize.width() > 0 && requestedSize.height() > 0) {
        drawSize = requestedSize;
    } else if (requestedSize.width() > 0 && drawSize.width() > 0) {
        // Multiplying before dividing keeps the integer ratio: a 24x48 icon asked for at width 12
        // becomes 12 * 48 / 24 = 24 high. A very flat icon can round down to height 0, which the
        // isEmpty() check below catches.
        drawSize = QSize(requestedSize.width(), requestedSize.width() * drawSize.height() / drawSize.width());
    } else if (requestedSize.height() > 0 && drawSize.height() > 0) {
        drawSize = QSize(requestedSize.height() * drawSize.width() / drawSize.height(), requestedSize.height());
    }
    if (drawSize.isEmpty())
        return {};
    QImage image(drawSize, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, and the SVG does not have to cover them all.
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is read or replaced below.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
    }
    const auto colorOption = request.options.constFind(QStringLiteral("color"));
    if (colorOption != request.options.constEnd()) {
        const QColor color = QColor::fromString(QUrl::fromPercentEncoding(colorOption.value().toUtf8()));
        if (color.isValid()) {
            image = sw::tools::IxoColor(color).colorizeImage(image);
        }
    }
    if (size != nullptr)
        *size = image.size();
    return image;
}

} // namespace sw::application
