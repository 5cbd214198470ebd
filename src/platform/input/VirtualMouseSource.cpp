/*
 * Stands in for a mouse while a reader is tested. The test's calls change the state under one
 * mutex and notify after releasing it; waitForMotion() sleeps until that state gives a reason to
 * return, and read() then takes the sum or a planned failure.
 */
#include "platform/input/VirtualMouseSource.h"

namespace platform::input
{

VirtualMouseSource::VirtualMouseSource(bool eventDriven)
    : eventDriven_(eventDriven)
{}

void VirtualMouseSource::addMotion(int32_t dx, int32_t dy)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        dx_ += dx;
        dy_ += dy;
        pending_ = true;
    }
    changed_.notify_all();
}

void VirtualMouseSource::failReads(int count)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        failures_ += count;
    }
    changed_.notify_all();
}

void VirtualMouseSource::loseSource()
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        lost_ = true;
    }
    changed_.notify_all();
}

int VirtualMouseSource::readCount() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return reads_;
}

bool VirtualMouseSource::waitForMotion()
{
    std::unique_lock<std::mutex> guard(lock_);
    // The flags are kept, so a wake() made before the wait is not missed. Only woken_ is cleared
    // here; a pending motion or failure keeps ending waits until read() takes it.
    changed_.wait(guard, [this] { return pending_ || failures_ > 0 || woken_ || lost_; });
    woken_ = false;
    return !lost_;
}

void VirtualMouseSource::wake()
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        woken_ = true;
    }
    changed_.notify_all();
}

bool VirtualMouseSource::read(int32_t& dx, int32_t& dy)
{
    std::lock_guard<std::mutex> guard(lock_);
    ++reads_;
    if (failures_ > 0) {
        --failures_;
        dx = kFailedReadValue;
        dy = kFailedReadValue;
        return false;
    }
    dx = static_cast<int32_t>(dx_);
    dy = static_cast<int32_t>(dy_);
    dx_ = 0;
    dy_ = 0;
    pending_ = false;
    return true;
}

} // namespace platform::input
