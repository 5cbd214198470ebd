#pragma once

#include <cstdint>

namespace engine::timeline
{

class TimelineItem;

// The owner of a deck's clips (the deck's TimelineContainer), as the clips see it: placement on the tempo grid, tempo
// matching, and the clip's reports. The container sets itself as a clip's owner when it adds the clip and clears it
// when it removes it.
//
// Threads: the placement and tempo operations run on the GUI or a controller thread; itemReady and refreshItem on
// cache and generator threads (or the thread that adds the clip); itemCreated on the thread that copies a clip. None
// runs on the audio thread.
class TimelineItemRequest
{
  public:
    virtual ~TimelineItemRequest() = default;

    // A timeline position snapped to the grid (the view's zoom arguments `a` and `b` choose the step); unchanged while
    // the grid is off.
    [[nodiscard]] virtual int64_t snapPosition(int64_t position, double a, double b) = 0;
    // A timeline position rounded to the nearest beat of the grid; unchanged while the grid is off.
    [[nodiscard]] virtual int64_t quantizePosition(int64_t position) = 0;
    // As snapPosition, for the clip's position; the clip's timeline-scope hot cues keep their timeline points.
    [[nodiscard]] virtual int64_t snapItemPosition(TimelineItem* item, int64_t position, double a, double b) = 0;
    // As quantizePosition, for the clip's position.
    [[nodiscard]] virtual int64_t quantizeItemPosition(TimelineItem* item, int64_t position) = 0;
    virtual void syncItemTempo(TimelineItem* item, bool force) = 0;
    // The clip's track analysis has finished (beats, tempo and waveform are known).
    virtual void itemReady(TimelineItem* item) = 0;
    // New analysis data for the clip over `frames` frames from `start`.
    virtual void refreshItem(TimelineItem* item, int64_t start, int64_t frames) = 0;
    [[nodiscard]] virtual bool isItemOnGrid(TimelineItem* item) = 0;
    // A clip was copied from another of this owner's clips.
    virtual void itemCreated(TimelineItem* item) = 0;
    virtual void snapItemToBeat(TimelineItem* item) = 0;
    virtual void resetItemTempo(TimelineItem* item) = 0;
};

} // namespace engine::timeline
