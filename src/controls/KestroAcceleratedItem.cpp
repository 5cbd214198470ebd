#include "controls/KestroAcceleratedItem.h"

#include "controls/PaintRoutines.h"
#include "os/file/LogFile.h"

#include <QColor>

#include <algorithm>
#include <cmath>

namespace sw::application
{

namespace
{
// True when the two values differ by more than 1e-12 of the smaller magnitude.
bool differs(double a, double b)
{
    return std::abs(a - b) > 1e-12 * std::min(std::abs(a), std::abs(b));
}
} // namespace

KestroAcceleratedItem::KestroAcceleratedItem(QQuickItem* parent)
    : QQuickPaintedItem(parent)
    , accelerationMode_(KestroPixmap::accelerationMode())
{
    setFlag(ItemHasContents, true);
    if (!connect(this, &KestroAcceleratedItem::updateGraphicsSignal, this, &KestroAcceleratedItem::updateGraphicsCall,
                 Qt::QueuedConnection))
        debugMessage("", "Could not connect KestroAcceleratedItem signals");
}

KestroAcceleratedItem::~KestroAcceleratedItem() = default;

void KestroAcceleratedItem::paint(QPainter* painter)
{
    painter_ = painter;
    render();
    painter_ = nullptr;
}

void KestroAcceleratedItem::render() {}

void KestroAcceleratedItem::drawPixmap(const KestroPixmap* surface, const QRect& source, const QRect& target)
{
    drawKestroPixmap(surface, source, target, nullptr, painter_);
}

void KestroAcceleratedItem::clipRects(QRect& source, QRect& target, const QRect& clip)
{
    tools::clipRectPair(source, target, clip);
}

void KestroAcceleratedItem::drawBorderPixmap(const KestroPixmap* surface, const QRect& inner, const QRect& target,
                                             const QRect& clip)
{
    drawBorderKestroPixmap(surface, inner, target, clip, nullptr, painter_);
}

std::unique_ptr<KestroPixmap> KestroAcceleratedItem::loadPixmap(const String& path) const
{
    return KestroPixmap::create(path, 0, 0, QColor(0, 0, 0, 0), false, KestroPixmap::kTypeQPixmap);
}

std::unique_ptr<KestroPixmap> KestroAcceleratedItem::createPixmap(int width, int height) const
{
    return KestroPixmap::create(String(""), width, height, QColor(0, 0, 0, 0), false, KestroPixmap::kTypeQPixmap);
}

void KestroAcceleratedItem::updateGraphicsCall()
{
    update();
}

bool KestroAcceleratedItem::isSizeChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    if (newGeometry.width() <= 0.0 || newGeometry.height() <= 0.0)
        return false;
    return differs(newGeometry.width(), oldGeometry.width()) || differs(newGeometry.height(), oldGeometry.height());
}

} // namespace sw::application
