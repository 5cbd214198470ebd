#include "workspace/LayoutMiniature.h"

#include "workspace/LayoutItem.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <map>

namespace
{

// Miniature stacking keys never go past this value.
constexpr int kHighestIconKey = 1025;

// A fraction of the workspace as the miniature draws it.
double fraction(double value)
{
    return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
}

} // namespace

QImage drawLayoutMiniature(const QList<LayoutItem*>& items, const QSize& size, bool current)
{
    const QSize extent = size.isEmpty() ? QSize(32, 32)
                                        : QSize(std::min(size.width(), kMaxLayoutMiniatureSide),
                                                std::min(size.height(), kMaxLayoutMiniatureSide));
    QImage image(extent, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    const int alpha = current ? 255 : 150;

    // Stacking keys: an item's z, or the next free value above it; equal z keeps the list order.
    std::multimap<int, const LayoutItem*> stacked;
    for (const LayoutItem* item : items) {
        int key = item->z();
        while (stacked.count(key) != 0 && key < kHighestIconKey)
            ++key;
        stacked.emplace(key, item);
    }

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0, 0, 0, alpha), 1, Qt::SolidLine));
    painter.setBrush(QColor(255, 255, 255, alpha));
    const int w = extent.width();
    const int h = extent.height();
    for (const auto& [key, item] : stacked) {
        if (item->isMaximized()) {
            painter.drawRect(QRect(0, 0, w, h));
            continue;
        }
        // Within 0..w and 0..h once the fractions are bounded. Twice the pen width comes off, so the outlines of
        // neighbours stay apart.
        const int left = static_cast<int>(std::floor(fraction(item->x()) * w));
        const int top = static_cast<int>(std::floor(fraction(item->y()) * h));
        const int rectWidth = std::max(2, static_cast<int>(std::ceil(fraction(item->width()) * w)) - 2);
        const int rectHeight = std::max(2, static_cast<int>(std::ceil(fraction(item->height()) * h)) - 2);
        painter.drawRect(QRect(left, top, rectWidth, rectHeight));
    }
    return image;
}
