#pragma once

#include <cstdint>

namespace engine::cache
{

class Hotspot;

// A client of a cache item (a clip, an analysis run): hears about the item's analysis and about the hotspots the
// item made for it.
//
// Threads: called under the item's client lock, on the thread that fed the generators or decoded (a cache worker, an
// analysis worker, or the audio thread after a high-priority read found a block missing, for lengthKnown). A client
// must not call back into the item's addNotification/removeNotification from here.
class CacheNotification
{
  public:
    virtual ~CacheNotification() = default;

    // The analysis of the track is complete (also told at once to a client registered after that).
    virtual void analysisFinished() = 0;
    // New analysis data for `frames` frames from frame `start`.
    virtual void analysisProgress(int64_t start, int64_t frames) = 0;
    // A hotspot of this item (not the generator hotspot) has its window decoded.
    virtual void blockReady(Hotspot* hotspot) = 0;
    // The decoder found the stream's length in frames.
    virtual void lengthKnown(Hotspot* hotspot, int64_t* frames) = 0;
    // The cache system is removing a hotspot of this item.
    virtual void hotspotRemoved(Hotspot* hotspot) = 0;
};

} // namespace engine::cache
