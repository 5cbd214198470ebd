/*
 * Counts the frames a device has pulled and adjusts its speed toward the master clock. Each
 * advance() first updates position and time stamp together, then either resynchronises through
 * DeviceClockSync or eases back to normal speed. The synchroniser calls back into snapshot(),
 * approachSpeed() and jumpTo() to do so.
 */
#include "engine/DeviceClock.h"

#include "engine/DeviceClockSync.h"

#include <algorithm>

DeviceClock::DeviceClock(DeviceClockSync* sync)
    : sync_(sync != nullptr ? sync : DeviceClockSync::instance())
{
    // Set before registering, since other threads can read the stamp as soon as the clock is in
    // the list.
    lastUpdate_ = sync_->now();
    sync_->add(this);
}

DeviceClock::~DeviceClock()
{
    sync_->remove(this);
}

void DeviceClock::advance(int64_t framesPulled, int /*deviceFrames*/, const HighResolutionTimestamp& stamp) noexcept
{
    {
        // The scope ends before the resync, which takes the synchroniser's lock; still holding
        // this one would reverse the lock order and could deadlock.
        os::thread::ScopedCriticalSection lock(lock_);
        position_.store(position_.load(std::memory_order_relaxed) + framesPulled, std::memory_order_relaxed);
        lastUpdate_ = stamp;
    }
    if (isMaster() == 0)
        sync_->resyncToMaster(this);
    else
        approachSpeed(1.0);
}

void DeviceClock::setMaster(int32_t flag)
{
    sync_->setMasterFlagLocked(this, flag);
}

bool DeviceClock::hasOtherLiveMaster()
{
    os::thread::ScopedCriticalSection lock(sync_->lock());
    const HighResolutionTimestamp now = sync_->now();
    for (DeviceClock* clock : sync_->clocks_) {
        if (clock == this || clock->isMaster() != 1)
            continue;
        if (HighResolutionTimestamp::elapsedMilliseconds(clock->snapshot().lastUpdate, now) <
            DeviceClockSync::kLiveMilliseconds)
            return true;
    }
    return false;
}

DeviceClock::Snapshot DeviceClock::snapshot() const noexcept
{
    os::thread::ScopedCriticalSection lock(lock_);
    return {position_.load(std::memory_order_relaxed), lastUpdate_};
}

void DeviceClock::approachSpeed(double target) noexcept
{
    const double speed = speed_.load(std::memory_order_relaxed);
    const double step = DeviceClockSync::kMaxSpeedStepPerPeriod;
    // From 1.0 with target 1.01 one call gives 1.0001; a target within one step is reached
    // exactly.
    speed_.store(std::clamp(target, speed - step, speed + step), std::memory_order_relaxed);
}

void DeviceClock::jumpTo(int64_t position, const HighResolutionTimestamp& stamp) noexcept
{
    os::thread::ScopedCriticalSection lock(lock_);
    position_.store(position, std::memory_order_relaxed);
    lastUpdate_ = stamp;
}
