// The painting of KestroKnob: the cached groove and cap, then the value arc, the pointer, the caption and the button.
#include "controls/KestroKnob.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sw::application
{

namespace
{

const QColor kGrooveEdge(20, 20, 20, 255);
const QColor kGroove(66, 66, 66, 255);
const QColor kPointerShadow(10, 10, 10, 255);

// Degrees as QPainter's arc angles (sixteenths of a degree, truncated). Out-of-range and NaN angles, which only an
// unclamped property write can produce, are bounded so the conversion stays defined; a span beyond a full turn
// draws the full circle either way.
int sixteenths(double degrees)
{
    if (!std::isfinite(degrees))
        return 0;
    return static_cast<int>(std::clamp(degrees, -1.0e6, 1.0e6) * 16.0);
}

QPen arcPen(const QColor& color, int width, Qt::PenCapStyle cap)
{
    return QPen(QBrush(color), width, Qt::SolidLine, cap, Qt::RoundJoin);
}

} // namespace

const QImage& KestroKnob::base(int width, int height, int cx, int cy)
{
    const BaseKey key{width, height, cx, cy, curveThickness_, deadzone_, location_, buttonDown_};
    if (key == baseKey_ && !base_.isNull())
        return base_;
    baseKey_ = key;
    base_ = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    base_.fill(Qt::transparent);

    QPainter painter(&base_);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const int bw = background_.width() + 2;
    const int bh = background_.height() + 2;
    const QRectF track(cx - bw / 2, cy - bh / 2, bw, bh);
    // The groove round everything but the dead zone: a dark edge, then the grey groove inside it.
    const int start = sixteenths(static_cast<double>(location_) + 180.0 - deadzone_ / 2.0);
    const int span = sixteenths(-(360.0 - deadzone_));
    painter.setPen(arcPen(kGrooveEdge, static_cast<int>(curveThickness_ + 3.0F), Qt::SquareCap));
    painter.drawArc(track, start, span);
    painter.setPen(arcPen(kGroove, static_cast<int>(curveThickness_ + 1.5F), Qt::SquareCap));
    painter.drawArc(track, start, span);

    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setOpacity(buttonDown_ ? 0.5 : 1.0);
    painter.drawImage(QPoint(cx - background_.width() / 2, cy - background_.height() / 2), background_);
    return base_;
}

void KestroKnob::paint(QPainter* painter)
{
    const double w = width();
    const double h = height();
    if (static_cast<int>(w) <= 0 || static_cast<int>(h) <= 0)
        return;
    const bool captioned = !text_.isEmpty();
    // The knob sits 5 px above the middle, so that a caption under it fits; a knob with neither caption nor button
    // is centred, so its ring is never cut at the top.
    const int cx = static_cast<int>(w / 2.0);
    const int cy = static_cast<int>(captioned || buttonEnabled_ ? h / 2.0 - 5.0 : h / 2.0);
    painter->drawImage(QPoint(0, 0), base(static_cast<int>(w), static_cast<int>(h), cx, cy));
    painter->setRenderHint(QPainter::Antialiasing, true);

    const int bw = background_.width() + 2;
    const int bh = background_.height() + 2;
    const QRectF track(cx - bw / 2, cy - bh / 2, bw, bh);
    const auto pointerLength = static_cast<float>(bw / 2);
    QColor knob = color_;
    if (buttonDown_)
        knob.setAlpha(128);
    const QColor white(255, 255, 255, buttonDown_ ? 128 : 255);
    const float v = value_;
    const float sweep = 360.0F - deadzone_;

    if (std::isfinite(v) && type_ >= KNOB_CENTER_ALIGNED && type_ <= KNOB_LEFT_ALIGNED) {
        QColor pointer = white;
        if (type_ == KNOB_CENTER_ALIGNED) {
            const float c = 2.0F * v - 1.0F;
            if (c == 0.0F) {
                pointer = knob;
            } else {
                painter->setPen(arcPen(knob, static_cast<int>(curveThickness_), Qt::SquareCap));
                painter->drawArc(track, sixteenths(location_), sixteenths(-c * sweep / 2.0F));
            }
        } else {
            painter->setPen(arcPen(knob, static_cast<int>(curveThickness_), Qt::RoundCap));
            painter->drawArc(track, sixteenths(static_cast<double>(location_) + 180.0 - deadzone_ / 2.0),
                             sixteenths(-sweep * v));
            if (v == 0.0F)
                pointer = knob;
        }
        // The pointer's bearing, clockwise from 12 o'clock.
        const float bearing = sweep * v - (180.0F - deadzone_ / 2.0F) - (location_ - 90.0F);
        const float radians = bearing * (2.0F * std::numbers::pi_v<float>) / 360.0F;
        const QPointF from(cx + 0.5, cy);
        const QPointF to(from.x() + pointerLength * std::sin(radians), cy - pointerLength * std::cos(radians));
        painter->setPen(arcPen(kPointerShadow, static_cast<int>(lineThickness_ + 2.0F), Qt::RoundCap));
        painter->drawLine(from, to);
        painter->setPen(arcPen(pointer, static_cast<int>(lineThickness_), Qt::RoundCap));
        painter->drawLine(from, to);
    }

    const int below = static_cast<int>(static_cast<float>(background_.width()) + 2.0F * curveThickness_);
    int tx = 0;
    if (captioned) {
        const QString shown = shownCaption();
        const int tw = metrics_.horizontalAdvance(shown);
        tx = static_cast<int>(w / 2.0 - tw / 2 + textHPos_);
        const int ty = below + textVPos_;
        painter->setFont(font_);
        painter->setPen(textColor_);
        painter->drawText(QRect(tx, ty, tw, metrics_.height()), Qt::AlignCenter, shown);
    }
    // A hidden button cannot be pressed: its rectangle is the one this paint drew, or none.
    buttonRect_ = QRectF();
    if (buttonEnabled_) {
        const int bx = captioned ? tx - button_.width() - 2 : 0;
        const int by = captioned ? below + textVPos_ : below;
        buttonRect_ = QRectF(bx + buttonHPos_, by + buttonVPos_, button_.width(), button_.height());
        painter->drawImage(buttonRect_, buttonDown_ ? buttonLight_ : button_);
    }
}

} // namespace sw::application
