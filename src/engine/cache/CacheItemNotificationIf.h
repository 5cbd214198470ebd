#pragma once

namespace engine::cache
{

class Hotspot;

// The owner of cache items (the cache system; an analysis run for its private item): takes the hotspots of its
// items into scheduling and out of it.
class CacheItemNotificationIf
{
  public:
    virtual ~CacheItemNotificationIf() = default;

    // An item created a hotspot.
    virtual void hotspotCreated(Hotspot* hotspot) = 0;
    // An item gives a hotspot back: take it out of scheduling, delete it and clear the caller's pointer.
    virtual void hotspotRemoved(Hotspot** hotspot) = 0;
    // Queue one decode step (Hotspot::decodePending) of the hotspot.
    virtual void scheduleTask(Hotspot* hotspot) = 0;
};

} // namespace engine::cache
