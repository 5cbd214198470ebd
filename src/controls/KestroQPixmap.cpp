/*
 * Holds a surface's pixels in a QPixmap and carries out the drawing operations on it. The public
 * constructor first builds the pixmap, from a file or blank, and the private one takes the
 * surface's size from it. An operation checks its input, paints, then calls changed(), so a call
 * that returns early leaves the revision as it was.
 */
#include "controls/KestroQPixmap.h"

#include <QPainter>
#include <QTextOption>

#include <algorithm>
#include <array>
#include <cstdint>

namespace sw::application
{

namespace
{
QString toQString(const String& text)
{
    return QString::fromUtf16(text.toWideChar());
}

// A path wins over the size, which is then ignored. Failure gives a null pixmap, which the drawing
// operations test for.
QPixmap makePixmap(const String& path, int width, int height)
{
    if (!path.isEmpty()) {
        QPixmap loaded;
        if (!loaded.load(toQString(path)))
            return QPixmap();
        return loaded;
    }
    if (width <= 0 || height <= 0)
        return QPixmap();
    // A new QPixmap has undefined content until it is filled.
    QPixmap blank(width, height);
    blank.fill(Qt::transparent);
    return blank;
}

bool isEmptyRect(const QRectF& rect)
{
    // Written as a negated test so that a NaN width or height also counts as empty.
    return !(rect.width() > 0.0 && rect.height() > 0.0);
}
} // namespace

KestroQPixmap::KestroQPixmap(const String& path, int width, int height)
    : KestroQPixmap(makePixmap(path, width, height), path)
{}

// The base class is initialised before the members, so width() and height() are read before the
// pixmap is moved from.
KestroQPixmap::KestroQPixmap(QPixmap pixmap, const String& path)
    : KestroPixmap(pixmap.width(), pixmap.height(), kTypeQPixmap)
    , pixmap_(std::move(pixmap))
    , path_(path)
{}

void KestroQPixmap::drawPixmap(const KestroPixmap* source, const QRectF& sourceRect, const QRectF& targetRect)
{
    const auto* from = dynamic_cast<const KestroQPixmap*>(source);
    // QPainter reads an empty source rectangle as "to the pixmap's edge": nothing is drawn for one instead.
    if (from == nullptr || from->pixmap_.isNull() || pixmap_.isNull() || isEmptyRect(sourceRect) ||
        isEmptyRect(targetRect))
        return;
    {
        // The inner block destroys the painter, and so finishes the drawing, before the revision
        // changes.
        QPainter painter(&pixmap_);
        painter.drawPixmap(targetRect, from->pixmap_, sourceRect);
    }
    changed();
}

void KestroQPixmap::drawPixmap(const KestroPixmap* source, const QRect& sourceRect, const QRect& targetRect)
{
    drawPixmap(source, QRectF(sourceRect), QRectF(targetRect));
}

void KestroQPixmap::drawImage(const QImage& image, const QRect& sourceRect, const QRect& targetRect)
{
    if (image.isNull() || pixmap_.isNull() || sourceRect.isEmpty() || targetRect.isEmpty())
        return;
    {
        QPainter painter(&pixmap_);
        painter.drawImage(targetRect, image, sourceRect);
    }
    changed();
}

void KestroQPixmap::drawLines(const QPoint& offset, const QPen& pen, const std::vector<QLine>& lines, int count)
{
    const auto available = static_cast<int>(std::min<std::size_t>(lines.size(), INT32_MAX));
    // With 5 lines, -1 gives 5, 8 gives 5 and -3 gives 0, so the painter never reads past the
    // vector.
    const int drawn = count == -1 ? available : std::clamp(count, 0, available);
    if (drawn == 0 || pixmap_.isNull())
        return;
    {
        QPainter painter(&pixmap_);
        painter.setPen(pen);
        painter.translate(offset);
        painter.drawLines(lines.data(), drawn);
    }
    changed();
}

void KestroQPixmap::fill(const QColor& color)
{
    if (pixmap_.isNull())
        return;
    pixmap_.fill(color);
    changed();
}

void KestroQPixmap::drawText(const QRectF& rect, const QFont& font, const QColor& color, const String& text)
{
    if (pixmap_.isNull())
        return;
    pixmap_.fill(Qt::transparent);
    {
        QPainter painter(&pixmap_);
        painter.setPen(color);
        painter.setFont(font);
        painter.drawText(rect, toQString(text), QTextOption());
    }
    changed();
}

void KestroQPixmap::colorize(const tools::IxoColor& color)
{
    if (pixmap_.isNull())
        return;
    // Shades are computed once per level, not per pixel.
    std::array<QRgb, 256> shades{};
    for (int level = 0; level < 256; ++level)
        shades[static_cast<std::size_t>(level)] = color.shade(level).rgba();

    QImage image = pixmap_.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = line[x];
            // The blue byte picks the shade. The shade's own alpha is masked off and the pixel's
            // put in its place: shade 0xff336699 with pixel alpha 0x80 gives 0x80336699.
            line[x] = (shades[qBlue(pixel)] & 0x00ffffffu) | (static_cast<QRgb>(qAlpha(pixel)) << 24);
        }
    }
    pixmap_.fill(Qt::transparent);
    {
        QPainter painter(&pixmap_);
        // Source mode copies the pixels, alpha included, instead of blending them with what the
        // pixmap holds.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, image);
    }
    changed();
}

} // namespace sw::application
