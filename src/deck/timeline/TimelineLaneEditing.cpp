/*
 * Turns pointer events on a clip's automation lanes into edits, for clips whose lanes are shown
 * and which are not in grid-edit mode. A hit test gives a code, press takes that code and returns
 * the drag mode, drag applies each step, and release brings pressed buttons up and runs their
 * actions. Curve work goes to one automation editor, whose state carries over from the hit test to
 * the press and the drag steps, so the calls must come in that order. Button state lives in view
 * flags on the timeline item, and callbacks and notifications may both be null.
 */
#include "deck/timeline/TimelineLaneEditing.h"

#include "deck/timeline/ClipView.h"
#include "deck/timeline/TimelineInterfaces.h"

#include <algorithm>
#include <cmath>

namespace sw::application
{
namespace
{

bool isCurveCode(int code)
{
    return code == automation::kOnCurve || code == automation::kOnPoint || code == automation::kOnHandle;
}

} // namespace

bool TimelineLaneEditing::showsLanes(const ClipView& view)
{
    // A view without an item shows no lanes, so callers that have passed this test may use the
    // item.
    const engine::timeline::TimelineItem* item = view.item();
    return item != nullptr && item->viewFlag(kFlagLanesShown) != 0 && item->viewFlag(kFlagGridEdit) == 0;
}

automation::LaneGeometry TimelineLaneEditing::geometry(const ClipView& view, const TimelineViewport& viewport)
{
    // The band is worked out from the clip's row rectangle, whose top and height are cut to whole
    // pixels. Hit test, press and drag all measure against this one result, so they agree on where
    // a value lies.
    const automation::LaneClip clip{view.position(), view.timelineStart(), view.timelineLength(), view.sourceLength(),
                                    view.stretchRatio()};
    const TimelineViewport::Rect rect = viewport.clipRect(view.timelineStart(), view.timelineLength(), view.row());
    return automation::laneGeometry(clip, viewport.start(), viewport.zoom(), viewport.width(),
                                    static_cast<int>(rect.top), static_cast<int>(rect.bottom - rect.top));
}

int64_t TimelineLaneEditing::sourceAt(const ClipView& view, int64_t timelinePosition)
{
    // The distance from the clip's origin times the stretch ratio gives source frames: with the
    // origin at 1000 and a ratio of 1.5, timeline position 1101 gives 151.5 and so frame 151.
    // Positions before the origin give 0. The inner max keeps the upper bound from falling below
    // the lower one, which std::clamp requires.
    const double source = static_cast<double>(timelinePosition - view.position()) * view.stretchRatio();
    return std::clamp<int64_t>(static_cast<int64_t>(std::trunc(source)), 0, std::max<int64_t>(0, view.sourceLength()));
}

int TimelineLaneEditing::hitTest(ClipView& view, const TimelineViewport& viewport, int x, int y)
{
    engine::timeline::TimelineItem* item = view.item();
    if (item == nullptr || !showsLanes(view))
        return 0;
    // Left empty when no button test is set. A lambda around an empty buttonHit_ would itself
    // count as set and throw when called.
    std::function<int(int, int)> buttons;
    if (buttonHit_)
        buttons = [&](int bx, int by) { return buttonHit_(view, bx, by); };
    return editor_.hitTest(*item, geometry(view, viewport), x, y, buttons);
}

int TimelineLaneEditing::press(ClipView& view, const TimelineViewport& viewport, int code,
                               Qt::KeyboardModifiers modifiers, int x, int y,
                               const TimelineViewport::PointerPosition& pointer)
{
    engine::timeline::TimelineItem* item = view.item();
    if (item == nullptr || !showsLanes(view))
        return code;
    // The first two buttons only go down here and act in release. Closing takes effect at once, so
    // showsLanes is already false when the release comes.
    switch (code) {
    case automation::kAddEffectsButton:
        item->setViewFlag(kFlagAddEffectsPressed, 1);
        return code;
    case automation::kParameterMenuButton:
        item->setViewFlag(kFlagParameterMenuPressed, 1);
        return code;
    case automation::kCloseLanesButton:
        item->setViewFlag(kFlagCloseLanesPressed, 1);
        item->setViewFlag(kFlagLanesShown, 0);
        return code;
    default:
        break;
    }
    // A press off the line, points and handles, such as code 7 for the clip's body, clears the
    // editor before the press reaches it.
    if (!isCurveCode(code))
        editor_.clear();
    const automation::PointerValue value = automation::valueInLane(geometry(view, viewport), pointer.row, y);
    const bool alt = (modifiers & Qt::AltModifier) != 0;
    const bool ctrl = (modifiers & Qt::ControlModifier) != 0;
    const int result = editor_.press(*item, code, alt, ctrl, value, sourceAt(view, pointer.position), x, y);
    if (notifications_ != nullptr) {
        if (result == automation::kOnPoint || result == automation::kOnHandle)
            notifications_->showHoverText(editor_.label());
        else if (result == automation::kDone)
            notifications_->hideHoverText();
    }
    // Code 17 coming back as 18 asks for a repaint; 18 coming back as 18 does not.
    if (result != code && callbacks_ != nullptr)
        callbacks_->requestRepaint();
    return result;
}

bool TimelineLaneEditing::drag(ClipView& view, const TimelineViewport& viewport, TimelineViewport& live, int mode,
                               int x, int y, const TimelineViewport::PointerPosition& pointer)
{
    engine::timeline::TimelineItem* item = view.item();
    if (item == nullptr)
        return false;
    // The step is measured in the given viewport, while the change is marked on the live one
    // further down.
    const automation::PointerValue value = automation::valueInLane(geometry(view, viewport), pointer.row, y);
    if (!editor_.drag(*item, mode, value, sourceAt(view, pointer.position), x))
        return false;
    if (notifications_ != nullptr)
        notifications_->showHoverText(editor_.label());
    live.markChanged();
    if (callbacks_ != nullptr)
        callbacks_->requestRepaint();
    return true;
}

void TimelineLaneEditing::release(ClipView& view, int x, int y)
{
    engine::timeline::TimelineItem* item = view.item();
    if (item == nullptr)
        return;
    // Each flag is lowered before its callback runs, so the callback already finds the button up.
    if (item->viewFlag(kFlagAddEffectsPressed) != 0) {
        item->setViewFlag(kFlagAddEffectsPressed, 0);
        if (callbacks_ != nullptr)
            callbacks_->toggleEffectsPanel(&view);
    }
    if (item->viewFlag(kFlagParameterMenuPressed) != 0) {
        item->setViewFlag(kFlagParameterMenuPressed, 0);
        // The callback gets the addresses of this method's own copies of x and y; changes it makes
        // to them do not reach the caller.
        if (callbacks_ != nullptr)
            callbacks_->onEffectsViewToggle(&view, &x, &y);
    }
    // Lowered without asking showsLanes, which is false after a close press and would leave this
    // flag set.
    item->setViewFlag(kFlagCloseLanesPressed, 0);
}

int TimelineLaneEditing::hover(ClipView& view, const TimelineViewport& viewport, int x, int y,
                               Qt::KeyboardModifiers modifiers)
{
    // Kept so that cursorFor can answer again when a modifier key changes without a pointer move.
    // It becomes 0 when the clip shows no lanes.
    hoverCode_ = hitTest(view, viewport, x, y);
    if (notifications_ != nullptr && isCurveCode(hoverCode_))
        notifications_->showHoverText(editor_.label());
    return cursorFor(modifiers);
}

int TimelineLaneEditing::cursorFor(Qt::KeyboardModifiers modifiers) const
{
    return automation::cursorFor(hoverCode_, (modifiers & Qt::AltModifier) != 0,
                                 (modifiers & Qt::ControlModifier) != 0);
}

} // namespace sw::application
