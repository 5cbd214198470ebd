#pragma once

#include "base/primitives/String.h"
#include "engine/fx/CurvePoint.h"
#include "engine/fx/EffectParameter.h"

#include <QPainterPath>

#include <cstdint>
#include <vector>

class AutomationCurve;

namespace engine::fx
{
class AudioEffectIf;
}
namespace engine::timeline
{
class TimelineItem;
}

namespace sw::application::automation
{

// Codes of what the pointer is over on a clip that shows its automation lanes: the three lane buttons, the curve
// line, a point, a handle; kDone ends a press that already did its work (a delete or a handle reset).
enum Code : int
{
    kAddEffectsButton = 14,
    kParameterMenuButton = 15,
    kCloseLanesButton = 16,
    kOnCurve = 17,
    kOnPoint = 18,
    kOnHandle = 19,
    kDone = 20,
};

// Cursor kinds for the lanes: the arrow, or one of the skin's three images.
enum Cursor : int
{
    kArrowCursor = -1,
    kAddPointCursor = 0,
    kDeletePointCursor = 1,
    kHandleToolCursor = 2,
};

// The lane band of one clip in view pixels. Curve point (position p, value v) lies at x = p / ratio / zoom - offset,
// y = (1 - v) * height, relative to (left, top).
struct LaneGeometry
{
    int clipLeft = 0;  // the clip's first column in the view (may be negative)
    int clipRight = 0; // its last column
    int rowTop = 0;    // the top of the clip's row
    int left = 0;      // the lane's first column: max(0, clipLeft)
    int right = 0;     // its last column: min(clipRight, view width)
    int top = 0;       // below the caption strip: rowTop + 21
    int height = 0;
    double offset = 0.0; // pixels from source frame 0 to `left`
    double zoom = 1.0;
    double ratio = 1.0;
    double sourceEnd = 0.0; // the clip's source end in lane pixels (before the offset)
    double viewWidth = 0.0;

    [[nodiscard]] bool overlapsView() const { return clipRight >= 0 && clipLeft < viewWidth; }
    [[nodiscard]] int width() const { return right - left + 1; }
    [[nodiscard]] double xOf(double position) const { return position / ratio / zoom - offset; }
    [[nodiscard]] double yOf(double value) const { return (1.0 - value) * height; }
};

// The clip facts the geometry needs; the row top and height come from the viewport.
struct LaneClip
{
    int64_t position = 0;      // where source frame 0 lies on the timeline
    int64_t timelineStart = 0; // the cut-in on the timeline
    int64_t timelineLength = 0;
    int64_t sourceLength = 0;
    double ratio = 1.0;
};

[[nodiscard]] LaneGeometry laneGeometry(const LaneClip& clip, double viewStart, double zoom, double viewWidth,
                                        int rowTop, int rowHeight);

// The curve as the lanes draw it and the hit test measures it: from the lane's left edge level with the first point,
// through the points (a segment is a cubic Bezier when the earlier point's out handle or the later point's in handle
// is set, a handle that is not set standing at its own point; else a straight line), stopping after the first point
// beyond the view's right edge, and on level to the clip's source end (limited to the view) when the last point drawn
// lies inside the view. Without points, a level line at `currentValue` over the same span.
[[nodiscard]] QPainterPath curvePath(const std::vector<CurvePoint>& points, const LaneGeometry& lane,
                                     double currentValue);

// What of one curve lies under lane pixel (lx, ly): a point (kOnPoint) or a handle (kOnHandle, `handleIsIn` telling
// which) closer than 5 pixels on both axes, tested point by point (point, in handle, out handle); else the line
// stroked 10 pixels wide (kOnCurve, index 0); else 0.
struct CurveHit
{
    int code = 0;
    int index = 0;
    bool handleIsIn = false;
    double value = 0.0; // the point's value, or the value under the pointer on the line
};
[[nodiscard]] CurveHit hitTestCurve(const std::vector<CurvePoint>& points, const LaneGeometry& lane,
                                    double currentValue, int lx, int ly);

// The lane button under (x, y) while the clip shows its lanes: kAddEffectsButton, kParameterMenuButton,
// kCloseLanesButton, or 0. Three buttons of 73 x 19 pixels, 4 pixels apart, centred in the clip's top strip between
// 16 pixels from each edge.
[[nodiscard]] int laneButtonAt(const LaneGeometry& lane, int x, int y);

// The value under the pointer from the viewport's row value (whole part: the row; fraction: down the row), clamped
// to 0..1, and the row.
struct PointerValue
{
    int row = 0;
    double value = 0.0;
};
[[nodiscard]] PointerValue valueAtRow(double rowValue);
// The same with the value read off the lane band (1 at its top, 0 at its bottom), so that a point lands under the
// pointer: the caption strip above the band counts as the top.
[[nodiscard]] PointerValue valueInLane(const LaneGeometry& lane, double rowValue, double y);
// A drag's value: 0 when the pointer's row lies below the row of the press, 1 above it, else the value.
[[nodiscard]] double pinnedValue(const PointerValue& pointer, int pressRow);

// ---- curve edits: each edits a copy of the point list and commits it whole, so that a reader (the audio thread)
// sees the list before or after the edit, never a half-written point. GUI thread. --------------------------------

// Inserts before the first point lying after the new one; returns its index.
int insertPoint(AutomationCurve& curve, const CurvePoint& point);
// Moves the point to (position, value); the position stops at the neighbours' positions, set handles move with it.
// False when the index is outside the list.
bool movePoint(AutomationCurve& curve, int index, int64_t position, float value);
// Removes the point; returns the number of points left (-1 when the index is outside the list).
int removePoint(AutomationCurve& curve, int index);
// Sets the in (side -1) or out (side +1) handle to (position, value).
bool setHandle(AutomationCurve& curve, int index, int side, int64_t position, float value);
// Clears the in or out handle.
bool clearHandle(AutomationCurve& curve, int index, bool in);

// The side a handle pulled from a point goes to: +1 when the pointer went right of the press, -1 when it went left
// and the point is not the first, else 0 (still undecided).
[[nodiscard]] int decideHandleSide(int pointerX, int pressX, bool firstPoint);

// "FX: <effect>, PARAM: <parameter>, VAL: <value>".
[[nodiscard]] String labelText(const String& effect, const String& parameter, double value);

// The cursor over the lanes for a hover code with the modifiers held.
[[nodiscard]] int cursorFor(int code, bool alt, bool ctrl);

// Whether a parameter is offered in the lane menu: neither its group marker nor its not-automatable mark is set.
[[nodiscard]] bool listedInMenu(const EffectParameter& parameter);

} // namespace sw::application::automation
