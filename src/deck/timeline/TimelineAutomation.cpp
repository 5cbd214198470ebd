/*
 * Places an automation lane and its curve on screen, tells what the pointer is over, and applies
 * edits to the curve's points. The LaneGeometry filled by laneGeometry is the shared input: the
 * path, the hit tests and the lane value all read it, so it has to be built first. hitTestCurve
 * strokes the very path curvePath builds, which keeps the clickable line and the path in step. The
 * editing functions rely on points being sorted by position, and each makes its change between
 * beginEdit and commit. Nothing is remembered here between calls.
 */
#include "deck/timeline/TimelineAutomation.h"

#include "engine/fx/AutomationCurve.h"

#include <QPainterPathStroker>
#include <QPointF>

#include <algorithm>
#include <cmath>

namespace sw::application::automation
{
namespace
{

constexpr int kCaptionHeight = 21;
constexpr int kButtonInset = 16;
constexpr int kButtonWidth = 73;
constexpr int kButtonHeight = 19;
constexpr int kButtonGap = 4;
// Used only to centre the group; the buttons themselves advance by kButtonWidth plus kButtonGap.
constexpr int kButtonGroupWidth = 224; // the three buttons with the gaps the group is centred by
constexpr double kPointRadius = 5.0;
constexpr double kLineHitWidth = 10.0;

QPointF pointAt(const LaneGeometry& lane, int64_t position, float value)
{
    return {lane.xOf(static_cast<double>(position)), lane.yOf(value)};
}

// The hit area is a square, not a circle, and its edge is excluded: a point at x 100 is hit from
// 96 to 104 by whole pixels.
bool near(const QPointF& at, int lx, int ly)
{
    return std::abs(at.x() - lx) < kPointRadius && std::abs(at.y() - ly) < kPointRadius;
}

} // namespace

// Dividing by zoom turns timeline units into pixels. A zoom or ratio that is zero or negative
// falls back to 1, so the divisions below stay defined.
LaneGeometry laneGeometry(const LaneClip& clip, double viewStart, double zoom, double viewWidth, int rowTop,
                          int rowHeight)
{
    LaneGeometry lane;
    lane.zoom = zoom > 0.0 ? zoom : 1.0;
    lane.ratio = clip.ratio > 0.0 ? clip.ratio : 1.0;
    lane.viewWidth = viewWidth;
    // Each term is truncated before subtracting, so the clip edge lands on whole pixels. With a
    // start of 1050, a view start of 99 and a zoom of 10 this gives 105 - 9 = 96, where truncating
    // the difference would give 95.
    lane.clipLeft = static_cast<int>(std::trunc(static_cast<double>(clip.timelineStart) / lane.zoom))
                    - static_cast<int>(std::trunc(viewStart / lane.zoom));
    // The right edge is inclusive, hence the -1: a left edge of 96 and a width of 200 pixels end
    // at 295.
    lane.clipRight = lane.clipLeft + static_cast<int>(std::trunc(static_cast<double>(clip.timelineLength) / lane.zoom))
                     - 1;
    lane.rowTop = rowTop;
    lane.left = std::max(0, lane.clipLeft);
    lane.right = std::min(lane.clipRight, static_cast<int>(viewWidth));
    lane.top = rowTop + kCaptionHeight;
    // Works out to rowHeight less the caption, so a row no taller than the caption gives zero or
    // less. Code dividing by height must check for that.
    lane.height = rowTop + rowHeight - 1 - lane.top + 1;
    lane.offset = std::trunc(static_cast<double>(clip.timelineStart - clip.position) / lane.zoom);
    // Lane x starts at the visible left edge, so the part of the clip scrolled out of view is
    // added to the offset. With clipLeft at -30, an offset of 12 becomes 42 and the curve starts
    // at x -42.
    if (lane.clipLeft < 0)
        lane.offset -= lane.clipLeft;
    lane.sourceEnd = static_cast<double>(clip.sourceLength) / lane.ratio / lane.zoom;
    return lane;
}

QPainterPath curvePath(const std::vector<CurvePoint>& points, const LaneGeometry& lane, double currentValue)
{
    QPainterPath path;
    const double right = lane.viewWidth;
    const double end = std::min(lane.sourceEnd - lane.offset, right);
    // Without points the lane shows a flat line at the current value.
    if (points.empty()) {
        const double y = lane.yOf(currentValue);
        path.moveTo(-lane.offset, y);
        path.lineTo(end, y);
        return path;
    }
    QPointF last = pointAt(lane, points.front().position, points.front().value);
    path.moveTo(-lane.offset, last.y());
    path.lineTo(last);
    // The test looks at the previous point, so the segment that crosses the right edge is still
    // added whole, and only those after it are skipped.
    for (size_t i = 1; i < points.size() && last.x() <= right; ++i) {
        const CurvePoint& before = points[i - 1];
        const CurvePoint& next = points[i];
        const QPointF to = pointAt(lane, next.position, next.value);
        const bool out = before.outType != 0;
        const bool in = next.inType != 0;
        if (out || in) {
            // A side without a handle uses its own end point as the control point, so one handle
            // is enough to bend the segment.
            const QPointF first = out ? pointAt(lane, before.outPosition, before.outValue) : last;
            const QPointF second = in ? pointAt(lane, next.inPosition, next.inValue) : to;
            path.cubicTo(first, second, to);
        } else {
            path.lineTo(to);
        }
        last = to;
    }
    // The last value is held until the source or the view ends, unless the last point already lies
    // past that.
    if (last.x() <= right && end > last.x())
        path.lineTo(end, last.y());
    return path;
}

// Points are tried in order, each before its own handles, and the line comes last. Where targets
// overlap the earlier one wins, so a point stays reachable under a handle lying on it.
CurveHit hitTestCurve(const std::vector<CurvePoint>& points, const LaneGeometry& lane, double currentValue, int lx,
                      int ly)
{
    CurveHit hit;
    for (size_t i = 0; i < points.size(); ++i) {
        const CurvePoint& point = points[i];
        hit.index = static_cast<int>(i);
        hit.value = point.value;
        if (near(pointAt(lane, point.position, point.value), lx, ly)) {
            hit.code = kOnPoint;
            return hit;
        }
        if (point.inType != 0 && near(pointAt(lane, point.inPosition, point.inValue), lx, ly)) {
            hit.code = kOnHandle;
            hit.handleIsIn = true;
            return hit;
        }
        if (point.outType != 0 && near(pointAt(lane, point.outPosition, point.outValue), lx, ly)) {
            hit.code = kOnHandle;
            hit.handleIsIn = false;
            return hit;
        }
    }
    QPainterPathStroker stroker;
    stroker.setWidth(kLineHitWidth);
    if (lane.height > 0 && stroker.createStroke(curvePath(points, lane, currentValue)).contains(QPointF(lx, ly))) {
        hit.code = kOnCurve;
        hit.index = 0;
        // Here ly counts from the top of the lane: at height 100, an ly of 25 gives 0.75.
        hit.value = 1.0 - static_cast<double>(ly) / lane.height;
        return hit;
    }
    // A fresh result is needed because hit still carries the index and value of the last point
    // tried.
    return CurveHit{};
}

// Returns 0 when no button is hit, including in the gaps. For clipLeft 0, clipRight 499 and a
// wider view, the span is 16 to 483, the offset is 234 - 112 = 122, and the buttons cover 138 to
// 210, 215 to 287 and 292 to 364.
int laneButtonAt(const LaneGeometry& lane, int x, int y)
{
    if (y < lane.rowTop + 1 || y > lane.rowTop + kButtonHeight)
        return 0;
    const int spanLeft = lane.clipLeft + kButtonInset;
    const int spanRight = lane.clipRight - kButtonInset;
    const int visibleLeft = std::max(spanLeft, 0);
    const int visibleRight = std::min(spanRight, static_cast<int>(lane.viewWidth));
    if (visibleRight < visibleLeft)
        return 0;
    const int spanWidth = visibleRight - visibleLeft + 1;
    const int offset = (spanWidth + 1) / 2 - (kButtonGroupWidth + 1) / 2;
    // Cancels a negative spanLeft, so the group is centred in the visible part of the clip and
    // moves as the clip scrolls.
    int buttonLeft = spanLeft + offset + (spanLeft < 0 ? -spanLeft : 0);
    for (int code : {kAddEffectsButton, kParameterMenuButton, kCloseLanesButton}) {
        const int buttonRight = buttonLeft + kButtonWidth - 1;
        if (x >= buttonLeft && x <= buttonRight)
            return code;
        buttonLeft = buttonRight + 1 + kButtonGap;
    }
    return 0;
}

// The whole part is the row and the fraction runs downward, so 2.25 means row 2 with value 0.75.
PointerValue valueAtRow(double rowValue)
{
    PointerValue pointer;
    pointer.row = static_cast<int>(std::trunc(rowValue));
    pointer.value = std::clamp(1.0 - (rowValue - pointer.row), 0.0, 1.0);
    return pointer;
}

// Unlike ly in hitTestCurve, y shares the frame of lane.top. A lane without height keeps the value
// derived from the row.
PointerValue valueInLane(const LaneGeometry& lane, double rowValue, double y)
{
    PointerValue pointer = valueAtRow(rowValue);
    if (lane.height > 0)
        pointer.value = std::clamp(1.0 - (y - lane.top) / lane.height, 0.0, 1.0);
    return pointer;
}

double pinnedValue(const PointerValue& pointer, int pressRow)
{
    // Rows grow downward: a row number above the press row lies below it on screen.
    if (pointer.row > pressRow)
        return 0.0;
    if (pointer.row < pressRow)
        return 1.0;
    return pointer.value;
}

int insertPoint(AutomationCurve& curve, const CurvePoint& point)
{
    std::vector<CurvePoint>& points = curve.beginEdit();
    // Searching for the first strictly later position puts a new point after those at the same
    // position: adding 20 to 10, 20, 30 returns index 2.
    const auto at = std::find_if(points.begin(), points.end(),
                                 [&](const CurvePoint& each) { return each.position > point.position; });
    // Taken before the insert, which may reallocate and invalidate the iterator.
    const int index = static_cast<int>(at - points.begin());
    points.insert(at, point);
    curve.commit();
    return index;
}

bool movePoint(AutomationCurve& curve, int index, int64_t position, float value)
{
    std::vector<CurvePoint>& points = curve.beginEdit();
    const bool inside = index >= 0 && index < static_cast<int>(points.size());
    if (inside) {
        // Clamping to the neighbours keeps the points sorted, so an index held during a drag stays
        // valid. Between 100 and 200, a request for 250 ends at 200; sharing a position is
        // allowed.
        if (index > 0)
            position = std::max(position, points[index - 1].position);
        if (index + 1 < static_cast<int>(points.size()))
            position = std::min(position, points[index + 1].position);
        CurvePoint& point = points[index];
        // The deltas must be taken before the point is overwritten; they carry its handles along
        // so the shape around it is kept.
        const int64_t dPosition = position - point.position;
        const float dValue = value - point.value;
        point.position = position;
        point.value = value;
        if (point.inType != 0) {
            point.inPosition += dPosition;
            point.inValue += dValue;
        }
        if (point.outType != 0) {
            point.outPosition += dPosition;
            point.outValue += dValue;
        }
    }
    curve.commit();
    return inside;
}

// Returns how many points remain, so 0 means the last one went, while -1 means the index was out
// of range.
int removePoint(AutomationCurve& curve, int index)
{
    std::vector<CurvePoint>& points = curve.beginEdit();
    const bool inside = index >= 0 && index < static_cast<int>(points.size());
    if (inside)
        points.erase(points.begin() + index);
    const int left = static_cast<int>(points.size());
    curve.commit();
    return inside ? left : -1;
}

// Side is -1 for the incoming handle and 1 for the outgoing one; anything else, such as the
// undecided 0 from decideHandleSide, changes no point and returns false.
bool setHandle(AutomationCurve& curve, int index, int side, int64_t position, float value)
{
    std::vector<CurvePoint>& points = curve.beginEdit();
    const bool inside = index >= 0 && index < static_cast<int>(points.size()) && (side == -1 || side == 1);
    if (inside) {
        CurvePoint& point = points[index];
        if (side < 0) {
            point.inType = 1;
            point.inValue = value;
            point.inPosition = position;
        } else {
            point.outType = 1;
            point.outValue = value;
            point.outPosition = position;
        }
    }
    curve.commit();
    return inside;
}

// Only the type is zeroed. The old handle coordinates stay behind, but drawing, hit testing and
// moving check the type before using them.
bool clearHandle(AutomationCurve& curve, int index, bool in)
{
    std::vector<CurvePoint>& points = curve.beginEdit();
    const bool inside = index >= 0 && index < static_cast<int>(points.size());
    if (inside)
        (in ? points[index].inType : points[index].outType) = 0;
    curve.commit();
    return inside;
}

// Returns 0 while the direction is still open. The first point never gets -1, as no segment leads
// into it.
int decideHandleSide(int pointerX, int pressX, bool firstPoint)
{
    if (pointerX > pressX)
        return 1;
    if (pointerX < pressX && !firstPoint)
        return -1;
    return 0;
}

String labelText(const String& effect, const String& parameter, double value)
{
    String text("FX: ");
    text += effect;
    text += ", PARAM: ";
    text += parameter;
    text += ", VAL: ";
    text += value;
    return text;
}

int cursorFor(int code, bool alt, bool ctrl)
{
    switch (code) {
    case kOnCurve:
        return kAddPointCursor;
    // Alt takes precedence over ctrl, and both matter only on a point.
    case kOnPoint:
        if (alt)
            return kDeletePointCursor;
        return ctrl ? kHandleToolCursor : kArrowCursor;
    case kOnHandle:
        return kHandleToolCursor;
    default:
        return kArrowCursor;
    }
}

bool listedInMenu(const EffectParameter& parameter)
{
    return parameter.groupKindM == 0 && parameter.notAutomatableM == 0;
}

} // namespace sw::application::automation
