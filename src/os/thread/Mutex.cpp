/*
 * Pairs a recursive mutex with an owner name kept under its own small lock.
 */
#include "os/thread/Mutex.h"

namespace os::thread
{

void Mutex::lock()
{
    mutex_.lock();
}

void Mutex::lock(const String& owner)
{
    mutex_.lock();
    std::lock_guard<std::mutex> guard(nameLock_);
    owner_ = owner;
}

void Mutex::unlock()
{
    {
        // Cleared before the release; afterwards it could wipe the next holder's name.
        std::lock_guard<std::mutex> guard(nameLock_);
        owner_ = String("");
    }
    mutex_.unlock();
}

bool Mutex::isLocked()
{
    if (mutex_.try_lock()) {
        mutex_.unlock();
        return false;
    }
    return true;
}

String Mutex::ownerName() const
{
    std::lock_guard<std::mutex> guard(nameLock_);
    return owner_;
}

} // namespace os::thread
