#include "os/thread/Semaphore.h"

#include <chrono>

namespace os::thread
{

Semaphore::Semaphore()
    : systemMaximum_(256)
    , maximum_(-1)
{}

Semaphore::Semaphore(int maximum)
    : systemMaximum_(maximum > 0 ? maximum : 1)
    , maximum_(maximum)
{}

bool Semaphore::release()
{
    // Notify under the lock: a waiter may delete the semaphore as soon as it has taken the count (the owner of a
    // thread waits for its last post, then deletes it), so nothing may touch the object after the mutex is released.
    std::lock_guard<std::mutex> guard(mutex_);
    if (count_ >= systemMaximum_)
        return false;
    ++count_;
    available_.notify_one();
    return true;
}

bool Semaphore::take(unsigned milliseconds)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (milliseconds == 0) {
        available_.wait(lock, [this] { return count_ > 0; });
    } else if (!available_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return count_ > 0; })) {
        return false;
    }
    --count_;
    return true;
}

int Semaphore::post()
{
    if (maximum_ < 0)
        return release() ? 1 : 0;
    // Raise the own count unless it has reached the maximum.
    int own = ownCount_.load(std::memory_order_relaxed);
    do {
        if (own >= maximum_)
            return maximum_;
    } while (!ownCount_.compare_exchange_weak(own, own + 1, std::memory_order_acq_rel));
    release();
    return 1;
}

int Semaphore::wait(unsigned milliseconds)
{
    if (maximum_ < 0)
        return take(milliseconds) ? kWaitTaken : kWaitTimeout;
    take(milliseconds);
    int own = ownCount_.load(std::memory_order_relaxed);
    do {
        if (own <= 0)
            return 0;
    } while (!ownCount_.compare_exchange_weak(own, own - 1, std::memory_order_acq_rel));
    return own - 1;
}

} // namespace os::thread
