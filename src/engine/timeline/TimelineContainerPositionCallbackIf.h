#pragma once

#include <cstdint>

namespace engine::timeline
{

// The play position of a deck's timeline, for the deck window. Implemented by the deck; the timeline never owns it.
//
// Runs on the timeline's notification thread with this callback's lock held, at most once per pass of the
// notification loop (positions that queued up meanwhile are coalesced to the newest). It must not block on the GUI
// thread: it queues its UI work and returns. `jumped` is true when a seek happened since the last call.
class TimelineContainerPositionCallbackIf
{
  public:
    virtual ~TimelineContainerPositionCallbackIf() = default;
    virtual void onTimelinePositionChange(int64_t position, bool jumped) = 0;
};

} // namespace engine::timeline
