/*
 * Lets a Qt Quick item draw itself from pixmap surfaces, with a cache for layers that stay the
 * same. paint() holds the painter in a member while render() runs, and the drawing calls use that
 * member. Between beginKeptLayers() and endKeptLayers() the same calls are only recorded; the end
 * call compares the record with the previous paint's and then draws it directly, draws it into a
 * picture or copies that picture. updatePaintNode() sets the flag without which the picture is not
 * used.
 */
#include "controls/KestroAcceleratedItem.h"

#include "controls/PaintRoutines.h"
#include "os/file/LogFile.h"

#include <QColor>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace sw::application
{

namespace
{
// True when the two values differ by more than 1e-12 of the smaller magnitude.
bool differs(double a, double b)
{
    // Scaling by the smaller magnitude means that when one value is 0 the tolerance is 0 too, so a
    // change from 0 to anything counts.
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
    if (keeping_) {
        // The revision noted here makes a surface that was redrawn between two paints compare
        // unequal, even though its pointer and rectangles are the same.
        if (surface != nullptr)
            keptDraws_.push_back(KeptDraw{surface, surface->revision(), source, target, QRect(), false});
        return;
    }
    drawKestroPixmap(surface, source, target, nullptr, painter_);
}

void KestroAcceleratedItem::clipRects(QRect& source, QRect& target, const QRect& clip)
{
    tools::clipRectPair(source, target, clip);
}

void KestroAcceleratedItem::drawBorderPixmap(const KestroPixmap* surface, const QRect& inner, const QRect& target,
                                             const QRect& clip)
{
    if (keeping_) {
        if (surface != nullptr)
            keptDraws_.push_back(KeptDraw{surface, surface->revision(), inner, target, clip, true});
        return;
    }
    drawBorderKestroPixmap(surface, inner, target, clip, nullptr, painter_);
}

QSGNode* KestroAcceleratedItem::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data)
{
    // The painter node fills its target with the fill colour and calls paint() from here.
    scenePaint_ = true;
    QSGNode* node = QQuickPaintedItem::updatePaintNode(oldNode, data);
    scenePaint_ = false;
    return node;
}

void KestroAcceleratedItem::beginKeptLayers()
{
    keptDraws_.clear();
    // Without a painter nothing is recorded, and endKeptLayers() returns at once instead of using
    // a null painter.
    keeping_ = painter_ != nullptr;
}

void KestroAcceleratedItem::endKeptLayers()
{
    if (!keeping_)
        return;
    keeping_ = false;
    QPaintDevice* device = painter_->device();
    // The picture drawn on the scene graph's target, just cleared to a transparent fill, gives the very pixels the
    // calls give; over other pixels, under a transform, an opacity or another composition it would not.
    const bool pictureFits = scenePaint_ && device != nullptr && fillColor().alpha() == 0 &&
                             painter_->combinedTransform().type() == QTransform::TxNone && painter_->opacity() == 1.0 &&
                             painter_->compositionMode() == QPainter::CompositionMode_SourceOver;
    const QSize size = device != nullptr ? QSize(device->width(), device->height()) : QSize();
    // The last paint's entries are only compared and their surface pointers not followed, so those
    // surfaces may be gone by now. With unchanged calls, the first paint draws directly, the
    // second fills the picture and the third copies it.
    const bool repeated = pictureFits && keptDraws_ == lastKeptDraws_;
    if (repeated && keptPictureValid_ && keptPicture_.size() == size && keptHints_ == painter_->renderHints()) {
        painter_->drawPixmap(0, 0, keptPicture_);
    } else if (repeated) {
        if (keptPicture_.size() != size)
            keptPicture_ = QPixmap(size);
        keptPicture_.fill(Qt::transparent);
        keptHints_ = painter_->renderHints();
        {
            // The inner scope ends this painter before the picture is drawn onto the item; a
            // pixmap should not be read while a painter is still active on it.
            QPainter picture(&keptPicture_);
            picture.setRenderHints(keptHints_);
            drawKept(keptDraws_, &picture);
        }
        keptPictureValid_ = true;
        ++keptLayerDraws_;
        painter_->drawPixmap(0, 0, keptPicture_);
    } else {
        // Direct drawing leaves the picture as it was while the record below moves on, so the
        // picture has to be filled again before it may be copied.
        keptPictureValid_ = false;
        ++keptLayerDraws_;
        drawKept(keptDraws_, painter_);
    }
    // Makes this paint's calls the reference for the next one. Swapping reuses the memory of both
    // lists, and beginKeptLayers() clears the old entries.
    keptDraws_.swap(lastKeptDraws_);
}

void KestroAcceleratedItem::drawKept(const std::vector<KeptDraw>& draws, QPainter* painter) const
{
    for (const KeptDraw& draw : draws) {
        // Drawn into after it was noted: the calls would show its new pixels, not the ones they were made for.
        Q_ASSERT(draw.surface->revision() == draw.revision);
        if (draw.border)
            drawBorderKestroPixmap(draw.surface, draw.source, draw.target, draw.clip, nullptr, painter);
        else
            drawKestroPixmap(draw.surface, draw.source, draw.target, nullptr, painter);
    }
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
