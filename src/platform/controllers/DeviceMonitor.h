#pragma once

#include "platform/controllers/HidReports.h"
#include "platform/controllers/MidiPorts.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform::controllers
{

// A controller that came or went. `hid`: a HID controller's node (`path` is what HidDeviceInfo::path holds, e.g.
// "/dev/hidraw3"); else a USB device, a sound card or a MIDI port (`path` is a sysfs path, or for a MIDI port the
// identity that MidiPortInfo::identity gives it, or for an ALSA sequencer port "alsa-seq C:P"). The ids are the USB
// vendor and product ids where the system tells them, else 0.
struct DeviceEvent
{
    enum class Kind
    {
        Arrival,
        Removal,
    };
    Kind kind = Kind::Arrival;
    bool hid = false;
    int vendorId = 0;
    int productId = 0;
    std::string path;
};

// True when a MIDI port's departure event names the port of that identity.
[[nodiscard]] bool eventNamesMidiPort(const DeviceEvent& event, const std::string& identity);

// The machine's hot-plug notifications, read by its owner on one thread (the GUI thread) when one of the descriptors
// turns readable.
class DeviceMonitorIf
{
  public:
    virtual ~DeviceMonitorIf() = default;
    // Begins watching. False when no device monitor can be had here (no udev daemon, as in containers): HID
    // controllers and USB devices are then not announced, and the owner re-enumerates instead. The MIDI port
    // watchers may still work and keep their descriptors.
    virtual bool open() = 0;
    // The descriptors to watch for reading; valid after open().
    [[nodiscard]] virtual std::vector<int> descriptors() const = 0;
    // The events waiting now; never blocks.
    [[nodiscard]] virtual std::vector<DeviceEvent> read() = 0;
};

// udev on the "hidraw", "usb" and "sound" subsystems, JACK MIDI port registrations on the default server and ALSA
// sequencer port announcements.
[[nodiscard]] std::unique_ptr<DeviceMonitorIf> makeSystemDeviceMonitor();

// Where no monitor works: each poll lists the HID nodes and the MIDI inputs and reports what came and went since the
// previous poll (the first poll only takes the picture). Any one thread.
class PollingDeviceMonitor
{
  public:
    PollingDeviceMonitor(MidiBackendIf& midi, HidBackendIf& hid);
    [[nodiscard]] std::vector<DeviceEvent> poll();

  private:
    MidiBackendIf& midi_;
    HidBackendIf& hid_;
    bool primed_ = false;
    std::map<std::string, HidDeviceInfo> hidNodes_;
    std::map<std::string, MidiPortInfo> midiPorts_; // by identity
};

} // namespace platform::controllers
