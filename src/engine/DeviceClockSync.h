#pragma once

#include "engine/DeviceClock.h"
#include "os/patterns/Singleton.h"
#include "os/thread/CriticalSection.h"
#include "os/thread/HighResolutionTimestamp.h"

#include <vector>

// Keeps the device clocks of the process and elects their master.
//
// A follower compares itself with the master after each of its periods (resyncToMaster): when it is more than a
// tenth of a second off it jumps to the master's position; otherwise its speed heads for 1 + drift in seconds (a
// follower behind the master pulls faster). The speed moves by at most kMaxSpeedStepPerPeriod per period: the drift
// estimate carries the jitter of both devices' wake-up times (a millisecond of jitter is 0.1 % of speed), and a
// speed that followed it period by period would wobble the pitch audibly. 1e-4 (0.17 cent) per period is far below
// audible pitch modulation, larger than the whole drift between two sound cards (well under 1e-4), and brings a
// 1 % correction within 100 periods (about 1.2 s at 512 frames). Without a live master (none flagged, or the master
// not updated for 200 ms) a follower heads back to speed 1.0 the same way, and so does a clock that becomes master.
//
// Threads: resyncToMaster() runs on each follower's audio thread and holds the lock only to find the master and read
// its snapshot. Flag changes come from the GUI thread, a device's command path or the connection manager. Lock
// order: this lock, then a clock's lock.
//
// The process uses instance(); tests make their own with an injected time source.
class DeviceClockSync : public os::patterns::Singleton<DeviceClockSync>
{
  public:
    using TimeSource = HighResolutionTimestamp (*)() noexcept;

    static constexpr double kLiveMilliseconds = 200.0;  // a master older than this is not followed
    static constexpr double kElectMilliseconds = 500.0; // an elected clock was updated within this
    static constexpr double kJumpSeconds = 0.1;         // a larger drift makes a follower jump
    static constexpr double kFramesPerMillisecond = 44.1;
    static constexpr double kMaxSpeedStepPerPeriod = 0.0001;

    explicit DeviceClockSync(TimeSource now = &HighResolutionTimestamp::now);
    ~DeviceClockSync();
    DeviceClockSync(const DeviceClockSync&) = delete;
    DeviceClockSync& operator=(const DeviceClockSync&) = delete;

    // The first flagged clock in creation order; with `any` false only one updated less than 200 ms ago. Null when
    // none qualifies. The caller holds lock().
    [[nodiscard]] DeviceClock* findMaster(bool any);
    [[nodiscard]] DeviceClock* findMasterLocked(bool any);
    // Stores `flag` in `clock` (a new master clears the old one's flag); when no clock is flagged afterwards, the
    // first other clock updated within 500 ms becomes master. A clock not registered here is left unchanged. The
    // caller holds lock().
    void setMasterFlag(DeviceClock* clock, int32_t flag);
    void setMasterFlagLocked(DeviceClock* clock, int32_t flag);
    // A follower's step after its period (its own audio thread); see the class comment.
    void resyncToMaster(DeviceClock* clock) noexcept;

    [[nodiscard]] os::thread::CriticalSectionIf& lock() noexcept { return lock_; }
    [[nodiscard]] HighResolutionTimestamp now() const noexcept { return now_(); }

  private:
    friend class DeviceClock;

    void add(DeviceClock* clock);
    void remove(DeviceClock* clock);
    // findMaster that also hands out the master's snapshot. Caller holds lock_.
    DeviceClock* findMaster(bool any, DeviceClock::Snapshot* snapshot);
    // Flags the first clock other than `except` updated within 500 ms. Caller holds lock_.
    void electOther(const DeviceClock* except);

    std::vector<DeviceClock*> clocks_; // lock_; creation order, borrowed
    os::thread::CriticalSection lock_;
    TimeSource now_;
};
