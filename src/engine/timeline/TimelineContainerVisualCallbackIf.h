#pragma once

#include <cstdint>

namespace engine::timeline
{

class TimelineItem;

// What a deck's timeline tells its timeline view. Implemented by the deck; the timeline never owns it.
//
// Every operation runs on the timeline's notification thread with this callback's lock held. An implementation must
// not block on the GUI thread: it queues its UI work and returns. onContentsChanged(true) is the exception to "queue
// and return" in one respect: the clips being removed are destroyed as soon as it returns, so it must drop every
// reference the view holds to them before returning (without waiting for the GUI thread, which may be the thread
// that is removing them).
class TimelineContainerVisualCallbackIf
{
  public:
    virtual ~TimelineContainerVisualCallbackIf() = default;
    // 0..1.
    virtual void onExportProgressChange(float progress) = 0;
    virtual void onExportProgressVisibleChange(bool visible) = 0;
    // 0..1.
    virtual void onExportAnalyzeProgressChange(float progress) = 0;
    virtual void onExportAnalyzeProgressVisibleChange(bool visible) = 0;
    virtual void onContentsChanged(bool removing) = 0;
    virtual void onRefresh() = 0;
    // The clip's waveform changed over source frames [position, position + frameCount); a frame count of 0: anywhere
    // (the reader was made, or an earlier notice was dropped).
    virtual void onItemWaveformChanged(TimelineItem* item, int64_t position, int64_t frameCount) = 0;
};

} // namespace engine::timeline
