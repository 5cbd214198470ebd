/*
 * Lets a seek through only when two flags are up, one raised by set() and the other by allow(), in
 * either order.
 */
#include "engine/timeline/PendingSeek.h"

namespace engine::timeline
{

void PendingSeek::set(int64_t position, float fadeMilliseconds)
{
    os::thread::ScopedCriticalSection guard(lock_);
    position_ = position;
    fadeMilliseconds_.store(fadeMilliseconds, std::memory_order_relaxed);
    pending_ = true;
}

bool PendingSeek::take(int64_t* position)
{
    os::thread::ScopedCriticalSection guard(lock_);
    if (pending_ && allowed_) {
        pending_ = false;
        // A request set after this one waits for the next allow().
        allowed_ = false;
        last_ = position_;
        *position = position_;
        return true;
    }
    *position = last_;
    return false;
}

void PendingSeek::allow()
{
    os::thread::ScopedCriticalSection guard(lock_);
    // A flag, not a count: repeated calls before a take still let only one through.
    allowed_ = true;
}

bool PendingSeek::isPending() const
{
    os::thread::ScopedCriticalSection guard(lock_);
    return pending_;
}

} // namespace engine::timeline
