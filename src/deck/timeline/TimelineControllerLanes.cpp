// The timeline controller's automation steps: the lanes of clips that show them take part in its hit test, press,
// drag, release and hover (TimelineLaneEditing does the work).

#include "deck/timeline/ClipView.h"
#include "deck/timeline/Timeline.h"
#include "deck/timeline/TimelineController.h"
#include "deck/timeline/TimelineInterfaces.h"

namespace sw::application
{

// The editor is built on first use and kept, so all lane steps share one. If timeline_ is not a
// Timeline, the cast gives null and no button hit function is set.
TimelineLaneEditing& TimelineController::lanes()
{
    if (lanes_ == nullptr) {
        lanes_ = std::make_unique<TimelineLaneEditing>(callbacks_, notifications_);
        if (auto* view = qobject_cast<Timeline*>(timeline_))
            lanes_->setButtonHit([view](ClipView& clip, int x, int y) { return view->hitTestLaneButtons(&clip, x, y); });
    }
    return *lanes_;
}

// The caller's code survives when the clip shows no lanes or the lane test gives 0; a lane hit
// overrides it.
int TimelineController::laneHitTest(ClipView& view, double x, double y, int code)
{
    if (!TimelineLaneEditing::showsLanes(view))
        return code;
    // This tests against the live viewport, whereas presses convert with viewInEffect(), which is
    // the target while an animation runs.
    const int lane = lanes().hitTest(view, *viewport_, static_cast<int>(x), static_cast<int>(y));
    return lane != 0 ? lane : code;
}

int TimelineController::lanePress(ClipView& view, int code, double x, double y)
{
    if (!TimelineLaneEditing::showsLanes(view))
        return code;
    return lanes().press(view, viewInEffect(), code, modifiers_, static_cast<int>(x), static_cast<int>(y),
                         pointerToTimeline(x, y, false));
}

// Returns false when the item has no clip view; otherwise the editor's answer is passed on.
bool TimelineController::laneDrag(engine::timeline::TimelineItem* item, int mode, int x, int y)
{
    ClipView* view = viewOf(item);
    return view != nullptr
           && lanes().drag(*view, viewInEffect(), *viewport_, mode, x, y, pointerToTimeline(x, y, false));
}

void TimelineController::laneRelease(engine::timeline::TimelineItem* item, float x, float y)
{
    if (ClipView* view = viewOf(item))
        lanes().release(*view, static_cast<int>(x), static_cast<int>(y));
}

ClipView* TimelineController::viewOf(engine::timeline::TimelineItem* item)
{
    if (notifications_ == nullptr || item == nullptr)
        return nullptr;
    // The walk goes to the end instead of returning at the match, so that each
    // beginClipViewAccess() is paired with its endClipViewAccess().
    ClipView* found = nullptr;
    const ClipViewList::List& views = notifications_->beginClipViewAccess(false);
    for (ClipView* view : views) {
        if (view->item() == item)
            found = view;
    }
    notifications_->endClipViewAccess(false, false, false);
    return found;
}

} // namespace sw::application
