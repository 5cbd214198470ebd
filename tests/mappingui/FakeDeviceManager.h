#pragma once

// A device manager that the caller fills: tests add and pull controllers, tools and benchmarks list theirs.

#include "controllers/devices/HidManager.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace kestro::test
{

class FakeDeviceManager : public os::hid::HidManagerIf
{
  public:
    void stop() override {}
    void lockDevices() override { lock_.lock(); }
    void unlockDevices() override { lock_.unlock(); }
    const std::vector<os::hid::HidDeviceIf*>& devices() override { return devices_; }
    void addNotification(os::hid::HidNotification* listener) override { listeners_.push_back(listener); }
    void removeNotification(os::hid::HidNotification* listener) override
    {
        std::erase(listeners_, listener);
    }
    // Listed silently (found at start) or announced (plugged in later), from the calling thread.
    void add(os::hid::HidDeviceIf* device, bool announce)
    {
        {
            std::lock_guard guard(lock_);
            devices_.push_back(device);
        }
        if (announce)
            for (os::hid::HidNotification* l : listeners_)
                l->deviceAdded(device);
    }
    void pull(os::hid::HidDeviceIf* device)
    {
        for (os::hid::HidNotification* l : listeners_)
            l->deviceRemoved(device);
        std::lock_guard guard(lock_);
        std::erase(devices_, device);
    }
    [[nodiscard]] size_t listenerCount() const { return listeners_.size(); }

  private:
    std::recursive_mutex lock_;
    std::vector<os::hid::HidDeviceIf*> devices_;
    std::vector<os::hid::HidNotification*> listeners_;
};

} // namespace kestro::test
