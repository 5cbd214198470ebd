#pragma once

#include <cstdint>

namespace engine::cache
{

class Hotspot;

// The owner of a hotspot (a cache item, an analysis worker): hears when the hotspot wants decoding work done, when
// its window is decoded and what its decoder learnt about the stream.
//
// Threads: requestDecoding and blockReady are called under the hotspot's notification lock, on the thread that
// repositioned the hotspot or ran its decode step (a cache worker). lengthKnown and durationKnown are called on the
// thread that decoded (a worker, the cache's urgent thread, or a thread that positioned the hotspot or read it off
// the audio thread), never on an audio thread and never while a block operation of that hotspot is under way. An owner
// must not delete the hotspot from inside these calls (hand it to the cache system, which defers the deletion).
class HotspotNotificationIf
{
  public:
    virtual ~HotspotNotificationIf() = default;

    // The hotspot has (or may have) decode requests: have Hotspot::decodePending run on a worker.
    virtual void requestDecoding(Hotspot* hotspot) = 0;
    // A decode step ended with no request left: the window is decoded.
    virtual void blockReady(Hotspot* hotspot) = 0;
    // The decoder reported the stream's length in frames.
    virtual void lengthKnown(Hotspot* hotspot, int64_t* frames) = 0;
    // The decoder reported the stream's duration in frames.
    virtual void durationKnown(Hotspot* hotspot, int64_t* frames) = 0;
    // The cache system is removing the hotspot; nothing more is reported after this call.
    virtual void hotspotRemoved(Hotspot* hotspot) = 0;
};

} // namespace engine::cache
