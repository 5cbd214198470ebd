#pragma once

#include <cstdint>

class String;

namespace engine::timeline
{

// What a deck's timeline tells the deck gear. Implemented by the deck; the timeline never owns it.
//
// Every operation runs on the timeline's notification thread, with this callback's lock held (so the deck may set or
// clear the callback at any time). An implementation must not block on the GUI thread: it queues its UI work to the
// GUI thread and returns. It must not post a removal hand-over (TimelineNotifier::postContentsChanged(true)).
class TimelineContainerStateCallbackIf
{
  public:
    virtual ~TimelineContainerStateCallbackIf() = default;
    // 0 off, 1 master, 2 synced.
    virtual void onBeatSyncStateChange(int state) = 0;
    virtual void onTimelineLoopingChange(bool looping, int64_t loopIn, int64_t loopOut) = 0;
    virtual void onContainerPlayPitchChange(double playbackRate) = 0;
    virtual void onContainerEmpty() = 0;
    virtual void onContainerNotEmpty() = 0;
    virtual void onBpmGridChange(double bpm) = 0;
    // `path` is valid during the call only.
    virtual void onItemBpmChange(double bpm, const String& path) = 0;
    // 0 playing, 1 stopped.
    virtual void onPlayStateChange(int state) = 0;
    // After the position callback's own onTimelinePositionChange. `jumped`: the position follows a seek.
    virtual void onTimelinePositionChange(int64_t position, bool jumped) = 0;
};

} // namespace engine::timeline
