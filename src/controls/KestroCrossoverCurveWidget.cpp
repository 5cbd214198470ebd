/*
 * Samples the engine's crossfade law once per pixel column and paints the two resulting gain
 * curves. A write through setValue only stores the limited number and schedules a repaint; paint
 * then recomputes both curves from value_ and the item's current size, so no curve is kept between
 * paints. The sampling uses no widget state, only its arguments.
 */
#include "controls/KestroCrossoverCurveWidget.h"

#include "engine/fx/CrossFader.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace
{
const QColor kAreaShade(255, 255, 255, 62);
} // namespace

KestroCrossoverCurveWidget::KestroCrossoverCurveWidget(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setFlag(ItemHasContents, true);
    setAntialiasing(true);
}

void KestroCrossoverCurveWidget::setValue(double value)
{
    // A NaN would pass both the clamp and the equality test below, since its comparisons are
    // false.
    if (std::isnan(value))
        return;
    value = std::clamp(value, 0.0, 1.0);
    if (value == value_)
        return;
    value_ = value;
    update();
    emit valueChanged();
}

KestroCrossoverCurveWidget::Curves KestroCrossoverCurveWidget::curves(qreal width, qreal height, double value)
{
    Curves result;
    const qreal plotWidth = width - 2.0;
    const qreal plotHeight = height - 2.0;
    // Each column's position is its index over the last column's: that needs two columns.
    if (plotWidth < 2.0)
        return result;
    for (int i = 0; i < plotWidth; ++i) {
        // With width 102, plotWidth is 100: i runs from 0 to 99 and t from 0 to 99 / 99 = 1.
        const qreal t = i / (plotWidth - 1.0);
        const engine::fx::CrossfadeGains gains =
            engine::fx::crossfadeGains(static_cast<float>(t), static_cast<float>(value));
        // y grows downwards: at height 52 a gain of 1 gives y = 1 and a gain of 0 gives y = 51.
        result.a.append(QPointF(i + 1, plotHeight - gains.a * plotHeight + 1.0));
        result.b.append(QPointF(i + 1, std::trunc(plotHeight - gains.b * plotHeight + 1.0)));
    }
    return result;
}

void KestroCrossoverCurveWidget::paint(QPainter* painter)
{
    const qreal w = width();
    const qreal h = height();
    // The frame: black inside a one-pixel grey line along the item's edges.
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->fillRect(QRectF(0.0, 0.0, w, h), QColor("black"));
    painter->setPen(QColor("#565656"));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(QRectF(0.0, 0.0, std::max(0.0, std::trunc(w) - 1.0), std::max(0.0, std::trunc(h) - 1.0)));

    Curves plot = curves(w, h, value_);
    if (plot.a.isEmpty())
        return;
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(QColor("white"));
    painter->drawPolyline(plot.b.constData(), static_cast<int>(plot.b.size()));
    painter->drawPolyline(plot.a.constData(), static_cast<int>(plot.a.size()));

    // A bottom corner closes each curve into an area. It is added after the lines are drawn, or it
    // would be stroked too.
    plot.a.append(QPointF(1.0, std::trunc(h)));
    plot.b.append(QPointF(std::trunc(w), std::trunc(h)));
    painter->setPen(Qt::NoPen);
    painter->setBrush(kAreaShade);
    painter->drawPolygon(plot.a.constData(), static_cast<int>(plot.a.size()), Qt::OddEvenFill);
    painter->drawPolygon(plot.b.constData(), static_cast<int>(plot.b.size()), Qt::OddEvenFill);
}
