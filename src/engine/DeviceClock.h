#pragma once

#include "os/thread/CriticalSection.h"
#include "os/thread/HighResolutionTimestamp.h"

#include <atomic>
#include <cstdint>

class DeviceClockSync;

// The clock of one output device: counts the engine frames (44,100 Hz) the device has pulled from the graph while
// playing and when it last did. One clock is the master; every other clock follows it after each of its periods by
// its speed factor, which the device applies to the engine frames it pulls per period (see DeviceClockSync).
//
// Created with its device (registers with the synchroniser) and destroyed with it. advance() runs on the device's
// audio thread; setMaster() and hasOtherLiveMaster() on the GUI thread or the device's command path. Lock order: the
// synchroniser's lock, then a clock's lock.
class DeviceClock
{
  public:
    // {position, last update}, read together under the clock's lock.
    struct Snapshot
    {
        int64_t position = 0;
        HighResolutionTimestamp lastUpdate;
    };

    // Registers with `sync` (the process-wide synchroniser when null). When no clock is master afterwards, the first
    // other clock updated within 500 ms becomes master.
    explicit DeviceClock(DeviceClockSync* sync = nullptr);
    // Unregisters. When this clock was the master, the first remaining clock updated within 500 ms becomes master.
    ~DeviceClock();
    DeviceClock(const DeviceClock&) = delete;
    DeviceClock& operator=(const DeviceClock&) = delete;

    // Audio thread, once per period after the period's engine frames were pulled: adds them to the position, stores
    // the time stamp, then (outside the clock's lock) lets a follower resynchronise to the master. Takes the clock's
    // lock, and for a follower the synchroniser's lock and the master's; allocates nothing.
    void advance(int64_t framesPulled, int deviceFrames, const HighResolutionTimestamp& stamp) noexcept;
    // 1 makes this clock the master (the previous master loses the flag); 0 gives the flag up, which hands it to the
    // first other clock updated within 500 ms.
    void setMaster(int32_t flag);
    // True when another clock is master and was updated less than 200 ms ago.
    [[nodiscard]] bool hasOtherLiveMaster();

    [[nodiscard]] int32_t isMaster() const noexcept { return masterFlag_.load(std::memory_order_relaxed); }
    // The correction factor the device applies to its engine frames per period (1.0 for the master).
    [[nodiscard]] double getSpeed() const noexcept { return speed_.load(std::memory_order_relaxed); }
    [[nodiscard]] Snapshot snapshot() const noexcept;
    // The stream position alone, without the clock's lock (what graph nodes under the device read).
    [[nodiscard]] int64_t position() const noexcept { return position_.load(std::memory_order_relaxed); }
    [[nodiscard]] DeviceClockSync* sync() const noexcept { return sync_; }

  private:
    friend class DeviceClockSync;

    // Moves the speed toward `target` by at most DeviceClockSync::kMaxSpeedStepPerPeriod (the clock's own thread).
    void approachSpeed(double target) noexcept;
    // Sets position and last update together (a follower that drifted too far).
    void jumpTo(int64_t position, const HighResolutionTimestamp& stamp) noexcept;

    std::atomic<int64_t> position_{0};   // written under lock_
    HighResolutionTimestamp lastUpdate_; // lock_
    DeviceClockSync* sync_;
    std::atomic<int32_t> masterFlag_{0}; // written under the synchroniser's lock
    std::atomic<double> speed_{1.0};     // written by the clock's own thread
    mutable os::thread::CriticalSection lock_;
};
