#pragma once

#include "engine/cache/CacheTask.h"

#include <cstddef>
#include <deque>
#include <vector>

namespace engine::cache
{

class Hotspot;

// The cache system's queued tasks: one list per priority (high, medium, low) and the hotspots being removed, whose
// tasks are no longer queued.
//
// Not thread-safe: the cache system guards it with its task lock. A queued task's hotspot stays alive while the
// task is queued (removal takes the hotspot's tasks out first).
class CacheTaskQueue
{
  public:
    // Appends a new task at the back of the list of its hotspot's priority, or puts a re-queued one at the front.
    // False (nothing queued) when the hotspot is being removed, or for a priority outside 0 to 2.
    bool queueTask(const CacheTask& task, bool requeue);

    // Takes the next task to run out of its list: in the first non-empty list of high, medium, low, the first task
    // whose hotspot has sub-priority 0, else the first with 1, else the first with 2. Each task's sub-priority is read
    // once per call, so that one changed meanwhile on another thread never hides a task. False when every list is
    // empty. A task of an impossible sub-priority met on the way is dropped alone (one log line per call that drops
    // any); when nothing else is left in its list, the next list is tried.
    bool getHighestPriorityTask(CacheTask& task);

    // From now on no task of `hotspot` is queued; its queued tasks are dropped. Returns how many were dropped.
    size_t beginRemoval(Hotspot* hotspot);
    // The hotspot is gone (or deleted next): it leaves the removal list.
    void endRemoval(Hotspot* hotspot);
    [[nodiscard]] bool isBeingRemoved(const Hotspot* hotspot) const;

    // Queued tasks of a priority (0 to 2; 0 for any other value).
    [[nodiscard]] size_t count(int priority) const;
    // Drops every queued task.
    void clear();

  private:
    std::deque<CacheTask> lists_[3];
    std::vector<Hotspot*> removing_;
};

} // namespace engine::cache
