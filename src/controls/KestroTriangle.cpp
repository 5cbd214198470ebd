/*
 * Draws a filled triangle into a painted item, working out its three corners from the item's
 * current size at each paint, so a resize needs no stored geometry to be updated.
 */
#include "controls/KestroTriangle.h"

#include <QPainter>
#include <QPoint>

namespace sw::application
{

KestroTriangle::KestroTriangle(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setFlag(ItemHasContents, true);
    setAntialiasing(true);
}

void KestroTriangle::setOrientation(Qt::Orientation orientation)
{
    orientation_ = orientation;
}

void KestroTriangle::setColor(const QColor& color)
{
    color_ = color;
}

void KestroTriangle::paint(QPainter* painter)
{
    const int w = static_cast<int>(width());
    const int h = static_cast<int>(height());
    QPoint corners[3];
    // An item 10 wide and 6 high gets its tip at (5, 0) and its base from (10, 6) to (0, 6).
    if (orientation_ == Qt::Vertical) {
        corners[0] = QPoint(w / 2, 0);
        corners[1] = QPoint(w, h);
        corners[2] = QPoint(0, h);
    } else {
        corners[0] = QPoint(0, h / 2);
        corners[1] = QPoint(w, 0);
        corners[2] = QPoint(w, h);
    }
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(color_);
    painter->setBrush(color_);
    painter->drawPolygon(corners, 3, Qt::OddEvenFill);
}

} // namespace sw::application
