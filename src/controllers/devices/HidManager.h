#pragma once

#include "controllers/devices/HidDeviceIf.h"
#include "controllers/mapping/DeviceDefinition.h"
#include "os/thread/CriticalSection.h"

#include <vector>

namespace os::hid
{

using HidDeviceId = os::mapping::HidDeviceId;

// Told about the controllers the device manager gains and loses. Listeners are borrowed: each removes itself before
// it is destroyed. Called with the manager's notification lock held; a listener may take its own lock and, holding
// it, call lockDevices (the device list is never locked while listeners run).
class HidNotification
{
  public:
    virtual ~HidNotification() = default;
    // After each hot-plug scan.
    virtual void devicesChanged() = 0;
    // A device added after start.
    virtual void deviceAdded(HidDeviceIf* device) = 0;
    // The device is about to be stopped and deleted: detach from it here.
    virtual void deviceRemoved(HidDeviceIf* device) = 0;
};

// The owner of every controller the program can talk to.
class HidManagerIf
{
  public:
    virtual ~HidManagerIf() = default;
    // Ends the manager's thread, stops and deletes every device.
    virtual void stop() = 0;
    // Around every read of devices(); returns at once when no change of the list is in progress.
    virtual void lockDevices() = 0;
    virtual void unlockDevices() = 0;
    [[nodiscard]] virtual const std::vector<HidDeviceIf*>& devices() = 0;
    virtual void addNotification(HidNotification* listener) = 0;
    // Removes the first entry equal to the listener; one that is not registered changes nothing.
    virtual void removeNotification(HidNotification* listener) = 0;
};

// The listeners and the ids admitted at start.
class HidManagerAbs : public HidManagerIf
{
  public:
    void addNotification(HidNotification* listener) override;
    void removeNotification(HidNotification* listener) override;

  protected:
    void notifyDevicesChanged();
    void notifyDeviceAdded(HidDeviceIf* device);
    void notifyDeviceRemoved(HidDeviceIf* device);

    std::vector<HidNotification*> listeners_;
    os::thread::CriticalSection notificationLock_;
    std::vector<HidDeviceId> accepted_;
};

} // namespace os::hid
