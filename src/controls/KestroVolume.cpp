/*
 * Paints a vertical level bar from four stacked scene-graph nodes. The setters other than
 * setBlockHeight() store their value and emit invalidateSignal, whose queued slot calls update();
 * the scene graph then calls updatePaintNode(). That makes an image into a texture only when its
 * key no longer matches, and takes the split between lit and unlit and the peak's place from
 * layout(). The lit and unlit images hold the same grid of blocks, so moving the split needs no
 * drawing.
 */
#include "controls/KestroVolume.h"

#include "controls/SceneTextures.h"
#include "os/file/LogFile.h"

#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRectangleNode>

#include <cmath>

namespace sw::application
{

namespace
{

// The bar's nodes, bottom to top: the black ground, the unlit and the lit part of the blocks, the peak block; with
// the textures they show.
struct VolumeNode : QSGNode
{
    // The textures belong to this node and go with it. The child nodes below are plain pointers
    // because a scene-graph parent deletes its children.
    std::unique_ptr<QSGTexture> unlitTexture;
    std::unique_ptr<QSGTexture> litTexture;
    std::unique_ptr<QSGTexture> peakTexture;
    QSGRectangleNode* ground = nullptr;
    QSGImageNode* unlit = nullptr;
    QSGImageNode* lit = nullptr;
    QSGImageNode* peak = nullptr;
};

// 0..1; a NaN counts as 0.
double unit(double value)
{
    // The negated comparison sends a NaN here along with the negatives; layout() casts values
    // derived from the result to int, which is undefined for a NaN.
    if (!(value >= 0.0))
        return 0.0;
    return value > 1.0 ? 1.0 : value;
}

} // namespace

KestroVolume::KestroVolume(QQuickItem* parent)
    : QQuickItem(parent)
{
    // Queued, so a setter returns before these slots run. volumeValueChangeSignal takes two turns:
    // its slot emits invalidateSignal, whose slot calls update().
    const auto queued = [this](auto signal, auto slot, const char* failure) {
        if (!connect(this, signal, this, slot, Qt::QueuedConnection))
            debugMessage("", "%s", failure);
    };
    queued(&KestroVolume::invalidateSignal, &KestroVolume::invalidateSlot,
           "Could not connect volume invalidate signal");
    queued(&KestroVolume::volumeValueChangeSignal, &KestroVolume::volumeValueChangeSlot,
           "Could not connect volume value change signal");
    queued(&KestroVolume::volumeColorChangeSignal, &KestroVolume::volumeColorChangeSlot,
           "Could not connect volume color change signal");
    setFlag(ItemHasContents, true);
    setImplicitSize(kDefaultWidth, kDefaultHeight);
    // It takes the three buttons but handles none of them: a press goes on to what lies below.
    setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton | Qt::MiddleButton);
}

void KestroVolume::setVolumeValue(double value)
{
    volume_ = value;
    emit invalidateSignal();
}

void KestroVolume::setPeakValue(double value)
{
    peak_ = value;
    emit invalidateSignal();
}

void KestroVolume::setVolumeColor(const QColor& color)
{
    volumeColor_ = color;
    emit invalidateSignal();
}

void KestroVolume::setPeakColor(const QColor& color)
{
    peakColor_ = color;
    emit invalidateSignal();
}

void KestroVolume::setBlockHeight(float height)
{
    blockHeight_ = height;
}

void KestroVolume::invalidateSlot()
{
    update();
}

void KestroVolume::volumeValueChangeSlot()
{
    emit invalidateSignal();
}

void KestroVolume::volumeColorChangeSlot()
{
    emit invalidateSignal();
}

KestroVolume::Layout KestroVolume::layout() const
{
    const double w = width();
    const double h = height();
    const double bh = drawnBlockHeight();
    const double a = unit(volume_);
    const double b = unit(peak_);
    Layout result;
    result.blocks = static_cast<int>(h / (bh + 1.0));
    result.litTop = static_cast<int>(h * (1.0 - a));
    // With a height of 152, a block height of 3 and a peak of 0.25 there are 38 blocks and peakY
    // is 152 - 38 * 0.25 * 4 = 114. A peak of 0 gives 152, below the last row, so the clipped
    // rectangle is empty.
    const int peakY = static_cast<int>(h - result.blocks * b * (bh + 1.0));
    result.peak = QRect(0, peakY, static_cast<int>(w), static_cast<int>(bh))
                      .intersected(QRect(0, 0, static_cast<int>(w), static_cast<int>(h)));
    return result;
}

QImage KestroVolume::blocks(QSize size, QColor color) const
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // The gaps stay transparent and let the black ground node show through.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const double bh = drawnBlockHeight();
    const int n = static_cast<int>(height() / (bh + 1.0));
    // Each block is bh rows high (its outline row included), followed by a 1 row gap.
    const int rows = static_cast<int>(bh - 1.0) + 1;
    for (int i = 0; i < n; ++i)
        painter.fillRect(QRect(0, static_cast<int>((bh + 1.0) * i), size.width(), rows), color);
    return image;
}

// Runs while the GUI thread is blocked, so the members can be read and the keys written here
// without a lock.
QSGNode* KestroVolume::updatePaintNode(QSGNode* old, UpdatePaintNodeData* /*data*/)
{
    const QSize size(static_cast<int>(width()), static_cast<int>(height()));
    if (size.width() <= 0 || size.height() <= 0 || window() == nullptr) {
        delete old;
        unlitKey_ = litKey_ = peakKey_ = {};
        return nullptr;
    }
    auto* node = static_cast<VolumeNode*>(old);
    if (node == nullptr) {
        node = new VolumeNode;
        node->ground = window()->createRectangleNode();
        node->ground->setColor(Qt::black);
        node->unlit = window()->createImageNode();
        node->lit = window()->createImageNode();
        node->peak = window()->createImageNode();
        for (QSGNode* child : {static_cast<QSGNode*>(node->ground), static_cast<QSGNode*>(node->unlit),
                               static_cast<QSGNode*>(node->lit), static_cast<QSGNode*>(node->peak)})
            node->appendChildNode(child);
        // A new node has no textures yet. The cleared keys hold an invalid size, which no drawn
        // size equals, so the three checks below fill them all.
        unlitKey_ = litKey_ = peakKey_ = {};
    }
    // The drawn height goes into the keys, so a written 0 and a written 1 share one texture.
    const float bh = drawnBlockHeight();
    if (const Key key{size, bh, QColor::fromRgba(kUnlit)}; !(key == unlitKey_)) {
        showImage(*window(), *node->unlit, node->unlitTexture, blocks(size, key.color));
        unlitKey_ = key;
        ++builds_.unlit;
    }
    if (const Key key{size, bh, volumeColor_}; !(key == litKey_)) {
        showImage(*window(), *node->lit, node->litTexture, blocks(size, key.color));
        litKey_ = key;
        ++builds_.lit;
    }
    if (const Key key{size, bh, peakColor_}; !(key == peakKey_)) {
        QImage peak(size.width(), static_cast<int>(bh), QImage::Format_ARGB32_Premultiplied);
        peak.fill(peakColor_);
        showImage(*window(), *node->peak, node->peakTexture, peak);
        peakKey_ = key;
        ++builds_.peak;
    }

    const Layout l = layout();
    const int w = size.width();
    node->ground->setRect(QRectF(0, 0, width(), height()));
    // Target and source are the same rows, so blocks keep their place while the split moves. With
    // blocks 3 high, a split at row 114 cuts the block on rows 112 to 114: two rows grey, one lit.
    const QRectF above(0, 0, w, l.litTop);
    node->unlit->setRect(above);
    node->unlit->setSourceRect(above);
    const QRectF below(0, l.litTop, w, size.height() - l.litTop);
    node->lit->setRect(below);
    node->lit->setSourceRect(below);
    node->peak->setRect(QRectF(l.peak));
    node->peak->setSourceRect(QRectF(0, 0, l.peak.width(), l.peak.height()));
    return node;
}

} // namespace sw::application
