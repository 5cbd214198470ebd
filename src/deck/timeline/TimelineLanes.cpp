// The timeline view's effect lanes: for every clip that shows its lanes, one curve per automated parameter in a band
// under the clip's caption, with its points and handles. The curve is built by automation::curvePath, the same path
// the controller's hit test measures.

#include "deck/timeline/Timeline.h"
#include "deck/timeline/TimelineAutomation.h"
#include "engine/fx/AudioEffectIf.h"
#include "engine/fx/AutomationCurve.h"

#include <QImage>
#include <QPainter>
#include <QPen>

#include <array>
#include <cstring>

namespace sw::application
{
namespace
{

// The lane colours, per parameter of an effect in order, cycling.
const std::array<QColor, 3> kLaneColours = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255)};
constexpr double kPointDiameter = 7.4;
constexpr double kHandleDiameter = 6.6;

// Centres the dot on the point; the current pen draws its rim and the current brush fills it.
void drawDot(QPainter& painter, const QPointF& at, double diameter)
{
    painter.drawEllipse(QRectF(at.x() - diameter / 2.0, at.y() - diameter / 2.0, diameter, diameter));
}

// Paints one curve from back to front: the path, the lines to the handles, then the dots. The dots
// come last so that they cover the ends of the lines.
void drawCurve(QPainter& painter, const std::vector<CurvePoint>& points, const automation::LaneGeometry& lane,
               double currentValue, const QColor& colour)
{
    const QPainterPath path = automation::curvePath(points, lane, currentValue);
    painter.setBrush(Qt::NoBrush);
    // The same path is stroked twice, a wide black line below a narrower coloured one. The widths
    // 2.2 and 1.5 leave a dark rim of 0.35 on either side, which sets the curve off from what lies
    // behind it.
    painter.setPen(QPen(QColor(0, 0, 0, 255), 2.2));
    painter.drawPath(path);
    painter.setPen(QPen(colour, 1.5));
    painter.drawPath(path);
    auto at = [&](int64_t position, float value) { return QPointF(lane.xOf(double(position)), lane.yOf(value)); };
    for (const CurvePoint& point : points) {
        // A type of 0 means that the point has no handle on that side, so neither a line nor a dot
        // is drawn for it.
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

// A fingerprint of what a clip's lanes show: FNV-1a over the values fed in.
class LaneKey
{
  public:
    // Feeds the raw bytes of the value, so it suits plain numbers; a struct with padding could
    // give different keys for equal contents. The order of the calls counts as well as the values.
    template <class T> void add(const T& value)
    {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        for (unsigned char byte : bytes) {
            hash_ ^= byte;
            hash_ *= 1099511628211ULL;
        }
    }
    [[nodiscard]] uint64_t value() const { return hash_; }

  private:
    uint64_t hash_ = 1469598103934665603ULL;
};

// Feeds the point field by field, which keeps padding bytes out of the key. A new field that
// changes the drawing must be added here too, or the old picture stays on screen after it changes.
void addPoint(LaneKey& key, const CurvePoint& point)
{
    key.add(point.value);
    key.add(point.position);
    key.add(point.inType);
    key.add(point.inValue);
    key.add(point.inPosition);
    key.add(point.outType);
    key.add(point.outValue);
    key.add(point.outPosition);
}

} // namespace

void Timeline::drawLanes(const FrameContext& frame)
{
    // Written as negated comparisons so that a NaN is turned away as well as zero and negative
    // values; both numbers are used as divisors or scales further on.
    if (!(frame.zoom > 0.0) || !(frame.view.rowsVisible() > 0.0))
        return;
    // The list may be used only until endClipViewAccess, so the loop must not return early and
    // leave the access open.
    const ClipViewList::List& views = beginClipViewAccess(false);
    for (ClipView* view : views) {
        engine::timeline::TimelineItem* item = view->item();
        if (item != nullptr && item->viewFlag(kFlagLanesShown) != 0 && !item->effects().empty())
            drawClipLanes(*view, frame);
    }
    endClipViewAccess(false, false, false);
}

// Draws the lanes of one clip through a picture cached in its view. The view must have an item,
// which drawLanes has checked.
void Timeline::drawClipLanes(ClipView& view, const FrameContext& frame)
{
    engine::timeline::TimelineItem& item = *view.item();
    const automation::LaneClip clip{view.position(), view.timelineStart(), view.timelineLength(), view.sourceLength(),
                                    view.stretchRatio()};
    const int rowHeight = static_cast<int>(height() / frame.view.rowsVisible());
    const automation::LaneGeometry lane = automation::laneGeometry(
        clip, frame.start, frame.zoom, width(), rowTop(frame.view, view.row()), rowHeight);
    // Leaves before any curve is read when the band is out of view or has no area.
    if (!lane.overlapsView() || lane.width() <= 0 || lane.height <= 0)
        return;

    // The curves are read once; the lanes are drawn again only when a curve, the zoom, the place or the size of the
    // lane changed (a point moved in place shows in its values), else the last picture is copied.
    struct Lane
    {
        std::vector<CurvePoint> points;
        double currentValue;
        size_t colour;
    };
    std::vector<Lane> lanes;
    LaneKey key;
    // The geometry goes into the key first, then each lane's colour, current value and points; a
    // difference in any of them leads to a new picture.
    key.add(lane.left);
    key.add(lane.top);
    key.add(lane.right);
    key.add(lane.height);
    key.add(lane.offset);
    key.add(lane.zoom);
    key.add(lane.ratio);
    key.add(lane.sourceEnd);
    for (engine::fx::AudioEffectIf* effect : item.effects()) {
        std::vector<EffectParameter> parameters;
        effect->getParameters(parameters);
        size_t colour = 0;
        for (const EffectParameter& parameter : parameters) {
            // The colour is counted before the skips below, so it follows the parameter's place in
            // its effect and not the number of lanes shown. The fourth parameter is red again like
            // the first, and the third stays blue when the second has no lane. Each effect starts
            // over at red.
            const size_t laneColour = colour++ % kLaneColours.size();
            if (!effect->hasAutomation(parameter) || !item.isParameterAutomated(effect->name(), parameter.nameM))
                continue;
            AutomationCurve* curve = effect->automation(parameter);
            if (curve == nullptr)
                continue;
            Lane shown{{}, parameter.storedValue(), laneColour};
            {
                // The points are copied in a scope of their own, so the reader is gone before
                // hashing and painting, which work on the copy.
                AutomationCurve::Reader reader(*curve);
                shown.points = reader.list();
            }
            key.add(laneColour);
            key.add(shown.currentValue);
            // The count marks where one curve's points end, so that the points of neighbouring
            // lanes do not run together in the key.
            key.add(shown.points.size());
            for (const CurvePoint& point : shown.points)
                addPoint(key, point);
            lanes.push_back(std::move(shown));
        }
    }
    if (lanes.empty())
        return;
    // The picture has its origin at the band's top left corner; the band's place in the view comes
    // in only with the final drawPixmap.
    const QRect whole(0, 0, lane.width(), lane.height);
    if (view.lanePixmap == nullptr || view.laneKey != key.value() || view.lanePixmap->width() < lane.width() ||
        view.lanePixmap->height() < lane.height) {
        QImage image(lane.width(), lane.height, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The painter's scope ends before the image is copied, so that painting on it has
            // finished.
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            for (const Lane& shown : lanes)
                drawCurve(painter, shown.points, lane, shown.currentValue, kLaneColours[shown.colour]);
        }
        // The pixmap is replaced only when it is too small. A band shrinking from 300 to 200
        // pixels keeps the wider one and uses its left part.
        if (view.lanePixmap == nullptr || view.lanePixmap->width() < lane.width() ||
            view.lanePixmap->height() < lane.height)
            view.lanePixmap = createPixmap(lane.width(), lane.height);
        if (view.lanePixmap == nullptr)
            return;
        // Clears what an earlier, perhaps larger, picture left in a reused pixmap.
        view.lanePixmap->fill(Qt::transparent);
        view.lanePixmap->drawImage(image, whole, whole);
        // Stored only once the picture is complete. If no pixmap could be made, the method has
        // returned above and the next frame tries again.
        view.laneKey = key.value();
        ++laneRenders_;
    }
    drawPixmap(view.lanePixmap.get(), whole, QRect(lane.left, lane.top, lane.width(), lane.height));
}

} // namespace sw::application
