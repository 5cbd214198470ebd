/*
 * Keeps queued decode steps in three deques indexed by priority and chooses within a deque only
 * when a task is taken. A task stays in the list of the priority its hotspot had when queued,
 * while its sub-priority is read afresh by each scan that reaches it. beginRemoval and endRemoval
 * bracket a hotspot's deletion; in between, queueTask refuses it.
 */
#include "engine/cache/CacheTaskQueue.h"

#include "engine/cache/Hotspot.h"
#include "os/file/LogFile.h"

#include <algorithm>
#include <cstddef>

namespace engine::cache
{

bool CacheTaskQueue::queueTask(const CacheTask& task, bool requeue)
{
    if (task.hotspot == nullptr || isBeingRemoved(task.hotspot))
        return false;
    // Read once, so that the range check and the list index use the same value.
    const int priority = task.hotspot->priority();
    if (priority < kPriorityHigh || priority > kPriorityLow)
        return false;
    // A task taken but not dispatched returns to the front, so it stays ahead of its equals.
    if (requeue)
        lists_[priority].push_front(task);
    else
        lists_[priority].push_back(task);
    return true;
}

bool CacheTaskQueue::getHighestPriorityTask(CacheTask& task)
{
    for (std::deque<CacheTask>& list : lists_) {
        // One pass, reading each task's sub-priority once: a clip may change it at any moment (its generator hotspot
        // goes from 2 to 0 when the clip is heard), and a task seen at 2 by one look and at 0 by the next must still
        // be taken.
        size_t best = list.size();
        // Starts at 3, so any valid sub-priority beats it; the strict comparison below keeps the
        // earliest of equals: 2, 1, 1 picks index 1.
        int bestSub = kPriorityLow + 1;
        size_t dropped = 0;
        int droppedSub = 0;
        for (size_t i = 0; i < list.size();) {
            const int sub = list[i].hotspot->subPriority();
            if (sub < kPriorityHigh || sub > kPriorityLow) {
                // Only this task goes; the others of the list stay queued.
                list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
                ++dropped;
                droppedSub = sub;
                // The erase moved the next task to index i, so i stays; best is below i and
                // remains valid.
                continue;
            }
            if (sub < bestSub) {
                best = i;
                bestSub = sub;
                if (sub == kPriorityHigh)
                    break;
            }
            ++i;
        }
        if (dropped > 0)
            log_message("",
                        "CacheSystem::getHighestPriorityTask(): dropped %zu task(s) of the impossible sub-priority %d "
                        "(an item can only have high/med/low subpriority); the other tasks stay queued",
                        dropped, droppedSub);
        // With no valid task found, best is still the size before any drops: two tasks, both
        // dropped, leave 2 against 0.
        if (best < list.size()) {
            task = list[best];
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(best));
            return true;
        }
    }
    return false;
}

size_t CacheTaskQueue::beginRemoval(Hotspot* hotspot)
{
    removing_.push_back(hotspot);
    size_t dropped = 0;
    for (std::deque<CacheTask>& list : lists_) {
        const auto end = std::remove_if(list.begin(), list.end(),
                                        [hotspot](const CacheTask& task) { return task.hotspot == hotspot; });
        dropped += static_cast<size_t>(list.end() - end);
        list.erase(end, list.end());
    }
    return dropped;
}

void CacheTaskQueue::endRemoval(Hotspot* hotspot)
{
    // Takes out one entry only: a hotspot entered twice stays refused until the second call.
    const auto found = std::find(removing_.begin(), removing_.end(), hotspot);
    if (found != removing_.end())
        removing_.erase(found);
}

bool CacheTaskQueue::isBeingRemoved(const Hotspot* hotspot) const
{
    return std::find(removing_.begin(), removing_.end(), hotspot) != removing_.end();
}

size_t CacheTaskQueue::count(int priority) const
{
    return priority >= kPriorityHigh && priority <= kPriorityLow ? lists_[priority].size() : 0;
}

void CacheTaskQueue::clear()
{
    for (std::deque<CacheTask>& list : lists_)
        list.clear();
}

} // namespace engine::cache
