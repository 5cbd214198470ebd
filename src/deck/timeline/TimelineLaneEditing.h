#pragma once

#include "deck/timeline/TimelineAutomationEditor.h"
#include "deck/timeline/TimelineViewport.h"

#include <Qt>

#include <functional>

namespace sw::application
{

class ClipView;
class TimelineControllerCallbackIf;
class TimelineControllerNotificationIf;

// The timeline controller's automation steps for clips that show their lanes, in the controller's press, drag,
// release and hover flow: the lane buttons (add effects, the lane menu, close the lanes), the curve points and
// handles (automation::AutomationEditor), the hover label and the cursor kind.
//
// `lanes` gives the lane button drawn under a point of a clip view (the Timeline's hitTestLaneButtons); without it
// the buttons are measured by automation::laneButtonAt.
//
// GUI thread only.
class TimelineLaneEditing
{
  public:
    using ButtonHit = std::function<int(ClipView&, int, int)>;

    TimelineLaneEditing(TimelineControllerCallbackIf* callbacks, TimelineControllerNotificationIf* notifications)
        : callbacks_(callbacks)
        , notifications_(notifications)
    {
    }
    void setButtonHit(ButtonHit hit) { buttonHit_ = std::move(hit); }

    // Whether the view's clip shows its lanes (and is not in grid-edit mode, whose toolbar takes the strip).
    [[nodiscard]] static bool showsLanes(const ClipView& view);
    // The clip's lane band in the view.
    [[nodiscard]] static automation::LaneGeometry geometry(const ClipView& view, const TimelineViewport& viewport);
    // The clip's source frame under a timeline position, within the source.
    [[nodiscard]] static int64_t sourceAt(const ClipView& view, int64_t timelinePosition);

    // What of the lanes lies under (x, y): a lane button (14-16), the line (17), a point (18) or a handle (19); 0 for
    // nothing. A hit names the curve in the edit state.
    int hitTest(ClipView& view, const TimelineViewport& viewport, int x, int y);
    // A left press on the clip with the hit code `code` (7 for its body); the pointer's timeline position and row
    // value as the view in effect gives them. Returns the drag mode the press leaves (18 move a point, 19 pull a
    // handle), or the code unchanged when the press was a lane button, a delete, or nothing of the lanes.
    int press(ClipView& view, const TimelineViewport& viewport, int code, Qt::KeyboardModifiers modifiers, int x,
              int y, const TimelineViewport::PointerPosition& pointer);
    // One drag step of mode 18 or 19; false when nothing is grabbed.
    bool drag(ClipView& view, const TimelineViewport& viewport, TimelineViewport& live, int mode, int x, int y,
              const TimelineViewport::PointerPosition& pointer);
    // The release: pressed lane buttons come up and act (the effects panel, the lane menu at the pointer).
    void release(ClipView& view, int x, int y);
    // The hover over a clip showing lanes: the cursor kind (automation::Cursor) for the hit code and the keys held;
    // the label shows while the pointer is on a curve, point or handle.
    int hover(ClipView& view, const TimelineViewport& viewport, int x, int y, Qt::KeyboardModifiers modifiers);
    // The cursor for the last hover code with other keys held (Ctrl or Alt pressed while over a point).
    [[nodiscard]] int cursorFor(Qt::KeyboardModifiers modifiers) const;
    // The pointer left the clips that show lanes.
    void clearHover() { hoverCode_ = 0; }
    [[nodiscard]] int hoverCode() const { return hoverCode_; }
    [[nodiscard]] bool overPoint() const { return editor_.overPoint(); }
    [[nodiscard]] automation::AutomationEditor& editor() { return editor_; }

  private:
    TimelineControllerCallbackIf* callbacks_;
    TimelineControllerNotificationIf* notifications_;
    ButtonHit buttonHit_;
    automation::AutomationEditor editor_;
    int hoverCode_ = 0;
};

} // namespace sw::application
