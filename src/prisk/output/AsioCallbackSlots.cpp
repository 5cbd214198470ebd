/*
 * Hands out numbered slots and forwards driver callbacks to the device bound to each slot. A
 * device's slot is reserved with acquire() and filled with bind(); unbind() empties it and
 * release() gives it up. held_ records who owns a slot and is guarded by lock_, while table_ holds
 * the bound devices as atomics, so callbacks look them up without a lock.
 */
#include "prisk/output/AsioCallbackSlots.h"

#include "prisk/output/WindowsAsioDevice.h"

#include <algorithm>

namespace prisk::output
{

using platform::audio::AsioCallbacks;
using platform::audio::ASIOTime;

AsioCallbackSlots::AsioCallbackSlots() = default;
AsioCallbackSlots::~AsioCallbackSlots() = default;

// Gives the lowest free number: with 0 and 2 held it returns 1, and -1 when all are taken. The
// slot forwards nothing until bind().
int32_t AsioCallbackSlots::acquire(WindowsAsioDevice* device)
{
    os::thread::ScopedCriticalSection lock(lock_);
    for (int32_t slot = 0; slot < kSlots; ++slot) {
        const bool taken = std::any_of(held_.begin(), held_.end(), [slot](const auto& h) { return h.second == slot; });
        if (!taken) {
            held_.emplace_back(device, slot);
            return slot;
        }
    }
    return -1;
}

void AsioCallbackSlots::release(int32_t slot)
{
    os::thread::ScopedCriticalSection lock(lock_);
    if (slot >= 0 && slot < kSlots)
        table_[slot].store(nullptr, std::memory_order_release);
    held_.erase(std::remove_if(held_.begin(), held_.end(), [slot](const auto& h) { return h.second == slot; }),
                held_.end());
}

// Has an upper bound of its own, so check the result even for a slot that acquire() gave.
bool AsioCallbackSlots::bind(int32_t slot, WindowsAsioDevice* device)
{
    if (slot < 0 || slot >= kBindableSlots)
        return false;
    table_[slot].store(device, std::memory_order_release);
    return true;
}

// The slot stays held; release() is what frees it for others.
void AsioCallbackSlots::unbind(int32_t slot)
{
    if (slot >= 0 && slot < kSlots)
        table_[slot].store(nullptr, std::memory_order_release);
}

WindowsAsioDevice* AsioCallbackSlots::device(int32_t slot) const noexcept
{
    return slot >= 0 && slot < kSlots ? table_[slot].load(std::memory_order_acquire) : nullptr;
}

int32_t AsioCallbackSlots::inUse() const
{
    os::thread::ScopedCriticalSection lock(lock_);
    return static_cast<int32_t>(held_.size());
}

// The closures capture this, so the object must outlive their use. An empty slot ignores buffer
// and rate calls and answers messages with 0.
AsioCallbacks AsioCallbackSlots::callbacks(int32_t slot)
{
    // Entry i of each kind: forwards to whatever device table slot i names when the driver calls.
    AsioCallbacks entry;
    entry.bufferSwitch = [this, slot](int32_t index, bool directProcess) {
        if (WindowsAsioDevice* d = device(slot))
            d->bufferSwitch(index, directProcess);
    };
    entry.sampleRateDidChange = [this, slot](double rate) {
        if (WindowsAsioDevice* d = device(slot))
            d->sampleRateDidChange(rate);
    };
    entry.asioMessage = [this, slot](int32_t selector, int32_t value) -> int32_t {
        WindowsAsioDevice* d = device(slot);
        return d != nullptr ? d->asioMessage(selector, value) : 0;
    };
    entry.bufferSwitchTimeInfo = [this, slot](const ASIOTime& time, int32_t index, bool directProcess) {
        if (WindowsAsioDevice* d = device(slot))
            d->bufferSwitchTimeInfo(time, index, directProcess);
    };
    return entry;
}

} // namespace prisk::output
