/*
 * Locks one mutex and keeps the holder's name under a second, so the name can be read while the
 * lock is held.
 */
#include "os/thread/WindowsMutex.h"

namespace os::thread
{

void WindowsMutex::lock()
{
    mutex_.lock();
}

void WindowsMutex::lock(const String& owner)
{
    mutex_.lock();
    std::lock_guard<std::mutex> guard(nameLock_);
    owner_ = owner;
}

void WindowsMutex::unlock()
{
    {
        std::lock_guard<std::mutex> guard(nameLock_);
        // Cleared before unlocking, so the next holder's name is not wiped.
        owner_ = String("");
    }
    mutex_.unlock();
}

bool WindowsMutex::isLocked()
{
    if (mutex_.try_lock()) {
        mutex_.unlock();
        return false;
    }
    return true;
}

String WindowsMutex::ownerName() const
{
    std::lock_guard<std::mutex> guard(nameLock_);
    return owner_;
}

} // namespace os::thread
