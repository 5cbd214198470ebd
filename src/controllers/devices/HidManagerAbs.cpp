/*
 * Keeps the device manager's listener list and passes each device event to the listeners in the
 * order they were added. One lock covers both the list and the calls, so a removal from another
 * thread waits until a running round is over.
 */
#include "controllers/devices/HidManager.h"

#include <algorithm>
#include <mutex>

namespace os::hid
{

void HidManagerAbs::addNotification(HidNotification* listener)
{
    os::thread::ScopedCriticalSection guard(notificationLock_);
    // Duplicates are not filtered: a listener added twice is called twice and needs two removals.
    listeners_.push_back(listener);
}

void HidManagerAbs::removeNotification(HidNotification* listener)
{
    os::thread::ScopedCriticalSection guard(notificationLock_);
    const auto it = std::find(listeners_.begin(), listeners_.end(), listener);
    if (it != listeners_.end())
        listeners_.erase(it);
}

void HidManagerAbs::notifyDevicesChanged()
{
    os::thread::ScopedCriticalSection guard(notificationLock_);
    // The loop walks the list itself, so a callback must not add or remove listeners.
    for (HidNotification* listener : listeners_)
        listener->devicesChanged();
}

void HidManagerAbs::notifyDeviceAdded(HidDeviceIf* device)
{
    os::thread::ScopedCriticalSection guard(notificationLock_);
    for (HidNotification* listener : listeners_)
        listener->deviceAdded(device);
}

void HidManagerAbs::notifyDeviceRemoved(HidDeviceIf* device)
{
    os::thread::ScopedCriticalSection guard(notificationLock_);
    for (HidNotification* listener : listeners_)
        listener->deviceRemoved(device);
}

} // namespace os::hid
