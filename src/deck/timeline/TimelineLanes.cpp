// The timeline view's effect lanes: for every clip that shows its lanes, one curve per automated parameter in a band
// under the clip's caption, with its points and handles. The curve is built by automation::curvePath, the same path
// the controller's hit test measures.

#include "deck/timeline/Timeline.h"
#include "deck/timeline/TimelineAutomation.h"
#include "prisk/fx/AudioEffectIf.h"
#include "prisk/fx/AutomationCurve.h"

#include <QImage>
#include <QPainter>
#include <QPen>

#include <array>

namespace sw::application
{
namespace
{

// The lane colours, per parameter of an effect in order, cycling.
const std::array<QColor, 3> kLaneColours = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255)};
constexpr double kPointDiameter = 7.4;
constexpr double kHandleDiameter = 6.6;

void drawDot(QPainter& painter, const QPointF& at, double diameter)
{
    painter.drawEllipse(QRectF(at.x() - diameter / 2.0, at.y() - diameter / 2.0, diameter, diameter));
}

void drawCurve(QPainter& painter, const std::vector<CurvePoint>& points, const automation::LaneGeometry& lane,
               double currentValue, const QColor& colour)
{
    const QPainterPath path = automation::curvePath(points, lane, currentValue);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0, 0, 0, 255), 2.2));
    painter.drawPath(path);
    painter.setPen(QPen(colour, 1.5));
    painter.drawPath(path);
    auto at = [&](int64_t position, float value) { return QPointF(lane.xOf(double(position)), lane.yOf(value)); };
    for (const CurvePoint& point : points) {
        if (point.inType != 0)
            painter.drawLine(at(point.position, point.value), at(point.inPosition, point.inValue));
        if (point.outType != 0)
            painter.drawLine(at(point.position, point.value), at(point.outPosition, point.outValue));
    }
    painter.setPen(QPen(QColor(0, 0, 0, 255), 1.0));
    painter.setBrush(colour);
    for (const CurvePoint& point : points) {
        drawDot(painter, at(point.position, point.value), kPointDiameter);
        if (point.inType != 0)
            drawDot(painter, at(point.inPosition, point.inValue), kHandleDiameter);
        if (point.outType != 0)
            drawDot(painter, at(point.outPosition, point.outValue), kHandleDiameter);
    }
}

} // namespace

void Timeline::drawLanes(const FrameContext& frame)
{
    if (!(frame.zoom > 0.0) || !(frame.view.rowsVisible() > 0.0))
        return;
    const ClipViewList::List& views = beginClipViewAccess(false);
    for (ClipView* view : views) {
        prisk::timeline::TimelineItem* item = view->item();
        if (item != nullptr && item->viewFlag(kFlagLanesShown) != 0 && !item->effects().empty())
            drawClipLanes(*view, frame);
    }
    endClipViewAccess(false, false, false);
}

void Timeline::drawClipLanes(ClipView& view, const FrameContext& frame)
{
    prisk::timeline::TimelineItem& item = *view.item();
    const automation::LaneClip clip{view.position(), view.timelineStart(), view.timelineLength(), view.sourceLength(),
                                    view.stretchRatio()};
    const int rowHeight = static_cast<int>(height() / frame.view.rowsVisible());
    const automation::LaneGeometry lane = automation::laneGeometry(
        clip, frame.start, frame.zoom, width(), rowTop(frame.view, view.row()), rowHeight);
    if (!lane.overlapsView() || lane.width() <= 0 || lane.height <= 0)
        return;
    QImage image(lane.width(), lane.height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    bool drawn = false;
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        for (prisk::fx::AudioEffectIf* effect : item.effects()) {
            std::vector<EffectParameter> parameters;
            effect->getParameters(parameters);
            size_t colour = 0;
            for (const EffectParameter& parameter : parameters) {
                const QColor& laneColour = kLaneColours[colour++ % kLaneColours.size()];
                if (!effect->hasAutomation(parameter) || !item.isParameterAutomated(effect->name(), parameter.nameM))
                    continue;
                AutomationCurve* curve = effect->automation(parameter);
                if (curve == nullptr)
                    continue;
                std::vector<CurvePoint> points;
                {
                    AutomationCurve::Reader reader(*curve);
                    points = reader.list();
                }
                drawCurve(painter, points, lane, parameter.storedValue(), laneColour);
                drawn = true;
            }
        }
    }
    if (!drawn)
        return;
    if (view.lanePixmap == nullptr || view.lanePixmap->width() < lane.width()
        || view.lanePixmap->height() < lane.height)
        view.lanePixmap = createPixmap(lane.width(), lane.height);
    if (view.lanePixmap == nullptr)
        return;
    view.lanePixmap->fill(Qt::transparent);
    const QRect whole(0, 0, lane.width(), lane.height);
    view.lanePixmap->drawImage(image, whole, whole);
    drawPixmap(view.lanePixmap.get(), whole, QRect(lane.left, lane.top, lane.width(), lane.height));
}

} // namespace sw::application
