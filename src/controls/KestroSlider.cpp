/*
 * A Qt Quick slider that draws a wedge-shaped track with a handle over it and turns pointer
 * positions into values. Value and colour setters store their input and emit a queued signal,
 * whose slot calls update(); the scene graph then calls updatePaintNode(). There the track is
 * redrawn only when its key differs, while the handle is placed anew at each paint. Pointer input
 * takes the same route and also emits the value-change signal.
 */
#include "controls/KestroSlider.h"

#include "controls/SceneTextures.h"
#include "os/file/LogFile.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace sw::application
{

namespace
{

// The slider's nodes: the track and the handle over it, with the textures they show.
struct SliderNode : QSGNode
{
    // The node owns the textures, so they last as long as the image nodes need them and go when it
    // is deleted.
    std::unique_ptr<QSGTexture> trackTexture;
    std::unique_ptr<QSGTexture> handleTexture;
    // Not owning: both are child nodes, deleted through the node tree.
    QSGImageNode* track = nullptr;
    QSGImageNode* handle = nullptr;
};

// `value` limited to lo..hi, a NaN to lo (the limits are checked in this order so that a NaN never reaches an integer
// conversion).
double limited(double value, double lo, double hi)
{
    if (!(value >= lo))
        return lo;
    return value > hi ? hi : value;
}

} // namespace

KestroSlider::KestroSlider(QQuickItem* parent)
    : QQuickItem(parent)
    , verticalHandle_(QString::fromLatin1(kVerticalHandleImage))
    , horizontalHandle_(QString::fromLatin1(kHorizontalHandleImage))
{
    // Queued connections run the slots from the event loop, after the emitting call has returned.
    // A failed connection is reported and construction goes on.
    const auto queued = [this](auto signal, auto slot, const char* failure) {
        if (!connect(this, signal, this, slot, Qt::QueuedConnection))
            debugMessage("", "%s", failure);
    };
    queued(&KestroSlider::invalidateSignal, &KestroSlider::invalidateSlot,
           "Could not connect slider invalidate signal");
    queued(&KestroSlider::sliderValueChangeSignal, &KestroSlider::sliderValueChangeSlot,
           "Could not connect slider value change signal");
    queued(&KestroSlider::sliderColorChangeSignal, &KestroSlider::sliderColorChangeSlot,
           "Could not connect slider color change signal");
    // Without this flag the scene graph does not call updatePaintNode().
    setFlag(ItemHasContents, true);
    setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton | Qt::MiddleButton);
    // Without a size from QML a slider takes its vertical handle's size (which makes it a horizontal one).
    setImplicitSize(verticalHandle_.width(), verticalHandle_.height());
}

// The value is stored as given, even outside the minimum and maximum; handlePosition() limits just
// the drawn place. Unlike setFromPointer(), this does not emit sliderValueChangeSignal.
void KestroSlider::setSliderValue(float value)
{
    value_ = value;
    emit invalidateSignal();
}

void KestroSlider::setSliderBackgroundWidth(float width)
{
    backgroundWidth_ = width;
}

void KestroSlider::setSliderColor(const QColor& color)
{
    color_ = color;
    emit invalidateSignal();
}

void KestroSlider::setMaximumValue(float value)
{
    maximum_ = value;
    emit maximumValueChanged();
}

void KestroSlider::setMinimumValue(float value)
{
    minimum_ = value;
    emit minimumValueChanged();
}

void KestroSlider::invalidateSlot()
{
    update();
}

void KestroSlider::sliderValueChangeSlot()
{
    emit invalidateSignal();
}

void KestroSlider::sliderColorChangeSlot()
{
    emit invalidateSignal();
}

// Top left corner of the handle in item coordinates. f is the distance from the maximum end as a
// share of the range: with 0..100 and value 25 it is 0.75.
QPoint KestroSlider::handlePosition() const
{
    const QImage& k = handleImage();
    const double w = width();
    const double h = height();
    // With equal ends the handle sits at the minimum end.
    const float f = maximum_ == minimum_ ? 1.0F : 1.0F - (value_ - minimum_) / (maximum_ - minimum_);
    if (vertical_) {
        // The maximum is at the top. For h = 200, a handle 20 high and f = 0.75 this gives 150 -
        // 10 = 140 before the limits, which let the handle pass the item's ends by
        // kHandleOvershoot.
        const double y = limited(std::trunc(h * f - k.height() / 2), -kHandleOvershoot,
                                 std::floor(h + kHandleOvershoot - k.height() + 0.5));
        return {static_cast<int>((w - k.width()) / 2), static_cast<int>(y)};
    }
    // The minimum is at the left, so the share is turned round: w = 200, a handle 20 wide and f =
    // 0.75 give 50 - 10 = 40.
    const double x = limited(std::trunc(w * (1.0F - f) - k.width() / 2), -kHandleOvershoot,
                             std::floor(w + kHandleOvershoot - k.width() + 0.5));
    return {static_cast<int>(x), static_cast<int>((h - k.height()) / 2)};
}

// The wedge is backgroundWidth_ across at the maximum end and runs to a point at the minimum end.
// A vertical track with w = 30 and backgroundWidth_ = 10 has g = 10 and corners (10, 0), (20, 0)
// and (15, h).
QImage KestroSlider::drawTrack(QSize size) const
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color_, 1));
    painter.setBrush(color_);
    const double w = width();
    const double h = height();
    QPolygon wedge;
    if (vertical_) {
        const double g = (w - backgroundWidth_) / 2;
        wedge << QPoint(static_cast<int>(g), 0) << QPoint(static_cast<int>(w - g), 0)
              << QPoint(static_cast<int>(w / 2), static_cast<int>(h));
    } else {
        const double g = (h - backgroundWidth_) / 2;
        wedge << QPoint(0, static_cast<int>(h / 2)) << QPoint(static_cast<int>(w), static_cast<int>(g))
              << QPoint(static_cast<int>(w), static_cast<int>(h - g));
    }
    painter.drawPolygon(wedge, Qt::OddEvenFill);
    return image;
}

QSGNode* KestroSlider::updatePaintNode(QSGNode* old, UpdatePaintNodeData* /*data*/)
{
    // Rounded up so that the image covers a fractional size: 20.3 becomes 21.
    const QSize size(static_cast<int>(std::ceil(width())), static_cast<int>(std::ceil(height())));
    if (size.width() <= 0 || size.height() <= 0 || window() == nullptr) {
        // Returning null leaves the item without a node, so the old one is deleted here and the
        // key reset with it.
        delete old;
        trackKey_ = {};
        return nullptr;
    }
    auto* node = static_cast<SliderNode*>(old);
    if (node == nullptr) {
        node = new SliderNode;
        node->track = window()->createImageNode();
        node->handle = window()->createImageNode();
        // Children are drawn in the order they are appended, which puts the handle over the track.
        node->appendChildNode(node->track);
        node->appendChildNode(node->handle);
        // A new node has no textures yet, so both images must be marked as outdated whatever was
        // drawn for an earlier node.
        trackKey_ = {};
        handleChanged_ = true;
    }
    // The key holds what the track image depends on. The value is not part of it, so a drag moves
    // the handle without redrawing the track; any new input to drawTrack() must be added here.
    const TrackKey key{size, vertical_, color_, backgroundWidth_};
    if (!(key == trackKey_)) {
        showImage(*window(), *node->track, node->trackTexture, drawTrack(size));
        node->track->setRect(QRectF(QPointF(0, 0), QSizeF(size)));
        trackKey_ = key;
        ++trackDrawings_;
    }
    if (handleChanged_) {
        showImage(*window(), *node->handle, node->handleTexture, handleImage());
        handleChanged_ = false;
    }
    node->handle->setRect(QRectF(handlePosition(), QSizeF(handleImage().size())));
    return node;
}

void KestroSlider::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // A square item counts as vertical. When the orientation flips, the handle image has to be
    // uploaded again.
    const bool vertical = newGeometry.height() >= newGeometry.width();
    if (vertical != vertical_) {
        vertical_ = vertical;
        handleChanged_ = true;
    }
    update();
}

// The inverse of handlePosition(), for the pointer itself: in 0..100 on a length of 200, position
// 50 gives 75 on a vertical slider and 25 on a horizontal one. A drag beyond the item stops at the
// end values, and equal ends give the minimum.
void KestroSlider::setFromPointer(QPointF at)
{
    double v = minimum_;
    if (maximum_ != minimum_) {
        const double range = static_cast<double>(maximum_) - minimum_;
        v = vertical_ ? maximum_ - at.y() / height() * range : minimum_ + at.x() / width() * range;
        v = std::max(std::min(v, static_cast<double>(maximum_)), static_cast<double>(minimum_));
    }
    // Stored before the signals, so that a directly connected receiver already reads the new
    // value.
    value_ = static_cast<float>(v);
    emit invalidateSignal();
    emit sliderValueChangeSignal();
}

void KestroSlider::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    // The drag keeps the mouse: a Flickable or another item below never takes it over.
    setKeepMouseGrab(true);
    // A press anywhere on the item moves the value there at once; the handle need not be hit.
    setFromPointer(event->position());
}

void KestroSlider::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    setFromPointer(event->position());
}

void KestroSlider::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    // The release position still counts as the last value before the grab is given up.
    setFromPointer(event->position());
    setKeepMouseGrab(false);
}

void KestroSlider::wheelEvent(QWheelEvent* event)
{
    // Accepted but otherwise unused: the wheel neither changes the value nor scrolls an item
    // below.
    event->accept();
}

} // namespace sw::application
