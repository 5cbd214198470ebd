#include "engine/cache/CacheTaskQueue.h"

#include "engine/cache/Hotspot.h"
#include "os/file/LogFile.h"

#include <algorithm>

namespace engine::cache
{

bool CacheTaskQueue::queueTask(const CacheTask& task, bool requeue)
{
    if (task.hotspot == nullptr || isBeingRemoved(task.hotspot))
        return false;
    const int priority = task.hotspot->priority();
    if (priority < kPriorityHigh || priority > kPriorityLow)
        return false;
    if (requeue)
        lists_[priority].push_front(task);
    else
        lists_[priority].push_back(task);
    return true;
}

bool CacheTaskQueue::getHighestPriorityTask(CacheTask& task)
{
    for (std::deque<CacheTask>& list : lists_) {
        if (list.empty())
            continue;
        for (int sub = kPriorityHigh; sub <= kPriorityLow; ++sub) {
            const auto found = std::find_if(list.begin(), list.end(), [sub](const CacheTask& queued) {
                return queued.hotspot->subPriority() == sub;
            });
            if (found != list.end()) {
                task = *found;
                list.erase(found);
                return true;
            }
        }
        log_message("", "CacheSystem::getHighestPriorityTask(): This will never happen as the item can only have "
                        "high/med/low subpriority");
        list.clear();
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
