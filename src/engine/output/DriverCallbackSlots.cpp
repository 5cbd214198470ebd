/*
 * Hands out numbered slots to devices and builds driver callbacks that carry only a slot number,
 * so the target device is looked up afresh at each driver call. Two records are kept: held_,
 * guarded by lock_, says who owns a slot, and the atomic table_ says which device its callbacks
 * reach. Owning a slot therefore routes nothing until bind() has filled the table entry.
 */
#include "engine/output/DriverCallbackSlots.h"

#include "engine/output/LowLatencyDevice.h"

#include <algorithm>

namespace engine::output
{

using platform::audio::DriverCallbacks;
using platform::audio::DriverTime;

DriverCallbackSlots::DriverCallbackSlots() = default;
DriverCallbackSlots::~DriverCallbackSlots() = default;

int32_t DriverCallbackSlots::acquire(LowLatencyDevice* device)
{
    os::thread::ScopedCriticalSection lock(lock_);
    // The lowest free number wins: with slots 0 and 2 held, the scan finds 0 taken, no entry for
    // 1, and returns 1. Search and insertion share one lock, so two devices cannot get the same
    // slot.
    for (int32_t slot = 0; slot < kSlots; ++slot) {
        const bool taken = std::any_of(held_.begin(), held_.end(), [slot](const auto& h) { return h.second == slot; });
        if (!taken) {
            held_.emplace_back(device, slot);
            return slot;
        }
    }
    return -1;
}

void DriverCallbackSlots::release(int32_t slot)
{
    os::thread::ScopedCriticalSection lock(lock_);
    // The -1 of a failed acquire() changes nothing here: the range check skips the table and no
    // held_ entry carries that number.
    if (slot >= 0 && slot < kSlots)
        table_[slot].store(nullptr, std::memory_order_release);
    held_.erase(std::remove_if(held_.begin(), held_.end(), [slot](const auto& h) { return h.second == slot; }),
                held_.end());
}

bool DriverCallbackSlots::bind(int32_t slot, LowLatencyDevice* device)
{
    // acquire() can hand out 10 to 63, which are refused here, so a successful acquire() does not
    // promise a successful bind().
    if (slot < 0 || slot >= kBindableSlots)
        return false;
    // Pairs with the acquire load in device(): a driver thread that sees the pointer also sees
    // what was written to the device before this store.
    table_[slot].store(device, std::memory_order_release);
    return true;
}

void DriverCallbackSlots::unbind(int32_t slot)
{
    if (slot >= 0 && slot < kSlots)
        table_[slot].store(nullptr, std::memory_order_release);
}

LowLatencyDevice* DriverCallbackSlots::device(int32_t slot) const noexcept
{
    return slot >= 0 && slot < kSlots ? table_[slot].load(std::memory_order_acquire) : nullptr;
}

int32_t DriverCallbackSlots::inUse() const
{
    os::thread::ScopedCriticalSection lock(lock_);
    return static_cast<int32_t>(held_.size());
}

DriverCallbacks DriverCallbackSlots::callbacks(int32_t slot)
{
    // Entry i of each kind: forwards to whatever device table slot i names when the driver calls.
    DriverCallbacks entry;
    entry.bufferSwitch = [this, slot](int32_t index, bool directProcess) {
        // The pointer is loaded once into d, so the null test and the call use the same value even
        // if unbind() runs in between.
        if (LowLatencyDevice* d = device(slot))
            d->bufferSwitch(index, directProcess);
    };
    entry.sampleRateDidChange = [this, slot](double rate) {
        if (LowLatencyDevice* d = device(slot))
            d->sampleRateDidChange(rate);
    };
    entry.driverMessage = [this, slot](int32_t selector, int32_t value) -> int32_t {
        LowLatencyDevice* d = device(slot);
        return d != nullptr ? d->driverMessage(selector, value) : 0;
    };
    entry.bufferSwitchTimeInfo = [this, slot](const DriverTime& time, int32_t index, bool directProcess) {
        if (LowLatencyDevice* d = device(slot))
            d->bufferSwitchTimeInfo(time, index, directProcess);
    };
    return entry;
}

} // namespace engine::output
