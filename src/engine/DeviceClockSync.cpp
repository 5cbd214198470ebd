/*
 * Keeps the list of device clocks, at most one of them flagged as master, and steers the others
 * toward it. Registration, removal and flag changes run under the list lock and end in an election
 * when no flag is left. A follower's resync copies the master's state under that lock, then works
 * out the drift and corrects its own clock after releasing it.
 */
#include "engine/DeviceClockSync.h"

#include "os/file/LogFile.h"

#include <algorithm>

namespace
{
constexpr const char* kPrefix = "DeviceClockSync";

double millisecondsBetween(const HighResolutionTimestamp& earlier, const HighResolutionTimestamp& later) noexcept
{
    return HighResolutionTimestamp::elapsedMilliseconds(earlier, later);
}
} // namespace

DeviceClockSync::DeviceClockSync(TimeSource now)
    : now_(now)
{}

DeviceClockSync::~DeviceClockSync() = default;

void DeviceClockSync::add(DeviceClock* clock)
{
    os::thread::ScopedCriticalSection lock(lock_);
    clocks_.push_back(clock);
    // With no master present this elects an earlier clock that was updated recently, not the new
    // one; a first clock therefore stays unflagged.
    setMasterFlag(clock, 0);
}

void DeviceClockSync::remove(DeviceClock* clock)
{
    os::thread::ScopedCriticalSection lock(lock_);
    const auto found = std::find(clocks_.begin(), clocks_.end(), clock);
    if (found == clocks_.end())
        return;
    const bool wasMaster = clock->isMaster() == 1;
    clocks_.erase(found);
    // Followers would otherwise have nothing to follow until someone flags a new master.
    if (wasMaster && findMaster(true) == nullptr)
        electOther(nullptr);
}

DeviceClock* DeviceClockSync::findMaster(bool any)
{
    return findMaster(any, nullptr);
}

DeviceClock* DeviceClockSync::findMasterLocked(bool any)
{
    os::thread::ScopedCriticalSection lock(lock_);
    return findMaster(any, nullptr);
}

DeviceClock* DeviceClockSync::findMaster(bool any, DeviceClock::Snapshot* snapshot)
{
    const HighResolutionTimestamp now = now_();
    for (DeviceClock* clock : clocks_) {
        if (clock->isMaster() != 1)
            continue;
        const DeviceClock::Snapshot taken = clock->snapshot();
        if (any || millisecondsBetween(taken.lastUpdate, now) < kLiveMilliseconds) {
            if (snapshot != nullptr)
                *snapshot = taken;
            return clock;
        }
    }
    return nullptr;
}

void DeviceClockSync::setMasterFlag(DeviceClock* clock, int32_t flag)
{
    if (std::find(clocks_.begin(), clocks_.end(), clock) == clocks_.end())
        return;
    if (flag == 1) {
        if (DeviceClock* previous = findMaster(true))
            previous->masterFlag_.store(0, std::memory_order_relaxed);
    }
    clock->masterFlag_.store(flag, std::memory_order_relaxed);
    // The age of the master does not matter here: a flagged clock that has stopped still prevents
    // an election.
    if (findMaster(true) != nullptr)
        return;
    // The clock that just gave up the flag is passed over, so without another recently updated
    // clock there is no master.
    electOther(clock);
}

void DeviceClockSync::setMasterFlagLocked(DeviceClock* clock, int32_t flag)
{
    os::thread::ScopedCriticalSection lock(lock_);
    setMasterFlag(clock, flag);
}

void DeviceClockSync::electOther(const DeviceClock* except)
{
    for (DeviceClock* other : clocks_) {
        if (other == except)
            continue;
        const DeviceClock::Snapshot taken = other->snapshot();
        if (millisecondsBetween(taken.lastUpdate, now_()) < kElectMilliseconds) {
            other->masterFlag_.store(1, std::memory_order_relaxed);
            return;
        }
    }
}

void DeviceClockSync::resyncToMaster(DeviceClock* clock) noexcept
{
    if (clock == nullptr || clock->isMaster() == 1)
        return;
    DeviceClock* master = nullptr;
    DeviceClock::Snapshot masterState;
    {
        // The master's snapshot is taken under this lock: the master cannot be destroyed while it is read.
        os::thread::ScopedCriticalSection lock(lock_);
        master = findMaster(false, &masterState);
    }
    if (master == nullptr || master == clock) {
        clock->approachSpeed(1.0);
        return;
    }
    const HighResolutionTimestamp now = now_();
    const double masterAge = millisecondsBetween(masterState.lastUpdate, now);
    // Time has passed since findMaster() checked the age, so a master that was just under the
    // limit may have crossed it.
    if (masterAge >= kLiveMilliseconds) {
        clock->approachSpeed(1.0);
        return;
    }
    const DeviceClock::Snapshot own = clock->snapshot();
    // The two snapshots stem from different moments, so both positions are projected to the same
    // instant. A master at frame 44100 that was updated 10 ms ago counts as 44541.
    const auto masterNow =
        static_cast<int64_t>(static_cast<double>(masterState.position) + masterAge * kFramesPerMillisecond);
    const auto ownNow = static_cast<int64_t>(static_cast<double>(own.position) +
                                             millisecondsBetween(own.lastUpdate, now) * kFramesPerMillisecond);
    const double drift = static_cast<double>(masterNow - ownNow) / 44100.0;
    // The limit itself does not trigger a jump: 4410 frames are exactly 0.1 s and are still
    // corrected by speed, 4411 frames jump.
    if (drift > kJumpSeconds || drift < -kJumpSeconds) {
        // Jump to where the master is now; the speed stays as it was.
        clock->jumpTo(masterNow, now);
        debugMessage(kPrefix, "SYNC Happened: %lld", static_cast<long long>(now.counter));
        return;
    }
    // A follower 441 frames behind has a drift of 0.01 s and heads for 1.01; one that is ahead
    // gets a target below 1.0.
    clock->approachSpeed(1.0 + drift);
}
