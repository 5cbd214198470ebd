#pragma once

#include "os/patterns/Singleton.h"
#include "os/thread/CriticalSection.h"
#include "platform/audio/LowLatencyDriverIf.h"

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

namespace engine::output
{

class LowLatencyDevice;

// The process-wide callback slots of the low-latency devices: a table of 64 device pointers and, for each slot i, the
// four driver callbacks that forward to the device in table slot i. A device acquires the smallest free slot when it
// opens, writes itself into the table before it hands the slot's callbacks to its driver, and clears the table entry
// after the driver has disposed its buffers (no callback of that driver runs afterwards). Only slots 0 to 9 can be
// bound: at most ten devices are open at a time.
//
// Threads: acquire/release and bind/unbind come from the devices' command threads, under the registry's lock (taken
// after a device's own lock, never before). The callbacks run on the driver's threads and read the table without a
// lock.
class DriverCallbackSlots : public os::patterns::Singleton<DriverCallbackSlots>
{
  public:
    static constexpr int32_t kSlots = 64;
    static constexpr int32_t kBindableSlots = 10;

    DriverCallbackSlots();
    ~DriverCallbackSlots();
    DriverCallbackSlots(const DriverCallbackSlots&) = delete;
    DriverCallbackSlots& operator=(const DriverCallbackSlots&) = delete;

    // The smallest slot index not in use, now held by `device`; -1 when all 64 are in use.
    [[nodiscard]] int32_t acquire(LowLatencyDevice* device);
    // Frees the slot (clearing its table entry).
    void release(int32_t slot);
    // Writes `device` into table slot `slot`; false for a slot outside 0..kBindableSlots - 1.
    [[nodiscard]] bool bind(int32_t slot, LowLatencyDevice* device);
    // Clears table slot `slot`: its callbacks reach no device afterwards.
    void unbind(int32_t slot);
    // The four callbacks of slot `slot`, for createBuffers.
    [[nodiscard]] platform::audio::DriverCallbacks callbacks(int32_t slot);
    // The device bound to a slot (null when none); lock-free.
    [[nodiscard]] LowLatencyDevice* device(int32_t slot) const noexcept;
    // Slots held now.
    [[nodiscard]] int32_t inUse() const;

  private:
    std::atomic<LowLatencyDevice*> table_[kSlots] = {};
    std::vector<std::pair<LowLatencyDevice*, int32_t>> held_; // lock_
    mutable os::thread::CriticalSection lock_;
};

} // namespace engine::output
