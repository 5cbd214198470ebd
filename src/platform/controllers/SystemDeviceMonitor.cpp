// Hot-plug on Linux: a udev monitor for HID nodes, USB devices and sound cards; JACK MIDI port registrations; ALSA
// sequencer port announcements. JACK reports on its own notification thread: those events wait in a queue and a
// pipe wakes the reader.

#include "platform/audio/JackLibrary.h"
#include "platform/controllers/DeviceMonitor.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <libudev.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace platform::controllers
{
namespace
{

// Both JACK message hooks point here, so the library's error and info text is dropped.
void quietJack(const char* /*message*/) {}

int hexAt(const char* text)
{
    // Base 16 without a prefix, as sysfs writes ids: "1a2b" gives 6699. A missing attribute or
    // text without hex digits gives 0.
    return text != nullptr ? static_cast<int>(std::strtol(text, nullptr, 16)) : 0;
}

// USB ids of a udev device: a HID node's from its "hid" parent ("HID_ID=0003:0000VVVV:0000PPPP"), a USB device's
// from its own attributes.
void udevIds(udev_device* device, bool hidNode, int& vendorId, int& productId)
{
    // Zero stands for unknown: a missing parent, property or attribute leaves it in place.
    vendorId = productId = 0;
    if (hidNode)
    {
        // The parent is borrowed from the device and is released with it, so it gets no unref of
        // its own.
        udev_device* parent = udev_device_get_parent_with_subsystem_devtype(device, "hid", nullptr);
        const char* id = parent != nullptr ? udev_device_get_property_value(parent, "HID_ID") : nullptr;
        unsigned bus = 0;
        unsigned vendor = 0;
        unsigned product = 0;
        // All three fields must parse or both ids stay 0. "0003:00001234:0000ABCD" gives vendor
        // 0x1234 and product 0xABCD; the bus is read only to get past it.
        if (id != nullptr && std::sscanf(id, "%x:%x:%x", &bus, &vendor, &product) == 3)
        {
            vendorId = static_cast<int>(vendor);
            productId = static_cast<int>(product);
        }
        return;
    }
    vendorId = hexAt(udev_device_get_sysattr_value(device, "idVendor"));
    productId = hexAt(udev_device_get_sysattr_value(device, "idProduct"));
}

// Joins three independent sources behind one list of descriptors. A source that could not be
// opened keeps a null handle and is skipped. Call open() once, poll descriptors(), then call
// read() when one of them is readable.
class SystemDeviceMonitor : public DeviceMonitorIf
{
  public:
    ~SystemDeviceMonitor() override
    {
        (void)platform::audio::closeJackClient(jack_); // no callback runs after this returns
        if (seq_ != nullptr)
            snd_seq_close(seq_);
        if (monitor_ != nullptr)
            udev_monitor_unref(monitor_);
        if (udev_ != nullptr)
            udev_unref(udev_);
        for (int fd : wake_)
            if (fd >= 0)
                ::close(fd);
    }

    // The result speaks for udev alone. After false, JACK and the sequencer may still be running,
    // and descriptors() still lists them.
    bool open() override
    {
        openJack();
        openSequencer();
        return openUdev();
    }

    // The descriptors stay owned by this object: callers poll them but must not close them.
    [[nodiscard]] std::vector<int> descriptors() const override
    {
        std::vector<int> out;
        if (monitor_ != nullptr)
            out.push_back(udev_monitor_get_fd(monitor_));
        if (wake_[0] >= 0)
            out.push_back(wake_[0]);
        out.insert(out.end(), seqFds_.begin(), seqFds_.end());
        return out;
    }

    // Empties the sources one after another, so the result is grouped by source (udev, sequencer,
    // JACK) and not in order of time.
    [[nodiscard]] std::vector<DeviceEvent> read() override
    {
        std::vector<DeviceEvent> out;
        readUdev(out);
        readSequencer(out);
        if (wake_[0] >= 0)
        {
            char drain[64];
            // Drain the pipe before taking the queue. jackPort queues first and writes second, so
            // an event that lands after the drain leaves a byte behind and wakes the reader again.
            // In the opposite order its byte could be swallowed while the event stayed queued.
            // O_NONBLOCK ends the loop once the pipe is empty.
            while (::read(wake_[0], drain, sizeof drain) > 0)
            {
            }
            std::lock_guard guard(jackMutex_);
            out.insert(out.end(), jackEvents_.begin(), jackEvents_.end());
            jackEvents_.clear();
        }
        return out;
    }

  private:
    bool openUdev()
    {
        // Without the daemon the socket opens but nothing ever arrives on it.
        if (access("/run/udev/control", F_OK) != 0)
            return false;
        udev_ = udev_new();
        if (udev_ == nullptr)
            return false;
        // The "udev" source delivers events after the daemon has processed its rules, unlike the
        // raw "kernel" source.
        monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
        if (monitor_ == nullptr)
            return false;
        // A device passes if it matches one of these filters. They are added before receiving is
        // enabled, which installs them on the socket. "usb_device" lets whole devices through and
        // keeps out their interfaces.
        udev_monitor_filter_add_match_subsystem_devtype(monitor_, "hidraw", nullptr);
        udev_monitor_filter_add_match_subsystem_devtype(monitor_, "usb", "usb_device");
        udev_monitor_filter_add_match_subsystem_devtype(monitor_, "sound", nullptr);
        if (udev_monitor_enable_receiving(monitor_) < 0)
        {
            // A null monitor_ makes descriptors() and readUdev() skip this source; udev_ is left
            // for the destructor.
            udev_monitor_unref(monitor_);
            monitor_ = nullptr;
            return false;
        }
        return true;
    }

    void readUdev(std::vector<DeviceEvent>& out)
    {
        if (monitor_ == nullptr)
            return;
        while (udev_device* device = udev_monitor_receive_device(monitor_))
        {
            const char* action = udev_device_get_action(device);
            const char* subsystem = udev_device_get_subsystem(device);
            // Other actions, such as "change" or "bind", produce no event, but their device is
            // still released below.
            const bool add = action != nullptr && std::strcmp(action, "add") == 0;
            const bool remove = action != nullptr && std::strcmp(action, "remove") == 0;
            if ((add || remove) && subsystem != nullptr)
            {
                DeviceEvent event;
                event.kind = add ? DeviceEvent::Kind::Arrival : DeviceEvent::Kind::Removal;
                event.hid = std::strcmp(subsystem, "hidraw") == 0;
                const char* node = udev_device_get_devnode(device);
                const char* sys = udev_device_get_syspath(device);
                // HID nodes are identified by device node, such as "/dev/hidraw3", the rest by
                // sysfs path. A HID event without a node also falls back to the sysfs path.
                event.path = event.hid && node != nullptr ? node : (sys != nullptr ? sys : "");
                udevIds(device, event.hid, event.vendorId, event.productId);
                out.push_back(std::move(event));
            }
            // We own the received reference. The strings fetched above belong to the device and
            // must not be used after this.
            udev_device_unref(device);
        }
    }

    void openJack()
    {
        // The hooks are set before the client is opened, so messages from a failed connection are
        // dropped too.
        jack_set_error_function(quietJack);
        jack_set_info_function(quietJack);
        jack_ = platform::audio::openDefaultJackClient("Kestro watch");
        if (jack_ == nullptr)
            return;
        // The order matters: the pipe must exist before a callback can write to it, and JACK wants
        // callbacks set before activation. If a step fails, the client is closed and this source
        // stays silent.
        if (::pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0 ||
            jack_set_port_registration_callback(jack_, &SystemDeviceMonitor::jackPort, this) != 0 ||
            jack_activate(jack_) != 0)
        {
            (void)platform::audio::closeJackClient(jack_);
            jack_ = nullptr;
        }
    }

    // On JACK's notification thread.
    static void jackPort(jack_port_id_t id, int registered, void* self)
    {
        auto* monitor = static_cast<SystemDeviceMonitor*>(self);
        // Ports that can't be looked up, or that don't carry MIDI, are ignored.
        jack_port_t* port = jack_port_by_id(monitor->jack_, id);
        if (port == nullptr)
            return;
        const char* type = jack_port_type(port);
        const char* name = jack_port_name(port);
        if (type == nullptr || std::strcmp(type, JACK_DEFAULT_MIDI_TYPE) != 0 || name == nullptr)
            return;
        // Our own ports come and go with every device we open.
        if (isOwnPortName(name))
            return;
        DeviceEvent event;
        event.kind = registered != 0 ? DeviceEvent::Kind::Arrival : DeviceEvent::Kind::Removal;
        event.path = std::string("jack:") + name;
        {
            // The lock ends before the write, so a reader woken by the byte does not have to wait
            // for it.
            std::lock_guard guard(monitor->jackMutex_);
            monitor->jackEvents_.push_back(std::move(event));
        }
        const char byte = 1;
        // The result can be ignored: the write fails without blocking when the pipe is full, and a
        // full pipe already wakes the reader.
        [[maybe_unused]] const ssize_t n = ::write(monitor->wake_[1], &byte, 1);
    }

    void openSequencer()
    {
        if (access("/dev/snd/seq", R_OK | W_OK) != 0)
            return;
        // Non-blocking mode is what lets the loop in readSequencer() end when no event is left.
        if (snd_seq_open(&seq_, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK) < 0)
        {
            seq_ = nullptr;
            return;
        }
        snd_seq_set_client_name(seq_, "Kestro watch");
        // The port is writable because the system announcer sends into it; NO_EXPORT keeps other
        // clients from routing to it.
        const int port = snd_seq_create_simple_port(seq_, "announcements",
                                                    SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
                                                    SND_SEQ_PORT_TYPE_APPLICATION);
        if (port < 0 || snd_seq_connect_from(seq_, port, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE) < 0)
        {
            snd_seq_close(seq_);
            seq_ = nullptr;
            return;
        }
        // An error count is treated as zero, which leaves seqFds_ empty.
        const int count = snd_seq_poll_descriptors_count(seq_, POLLIN);
        std::vector<pollfd> fds(static_cast<size_t>(count > 0 ? count : 0));
        snd_seq_poll_descriptors(seq_, fds.data(), static_cast<unsigned>(fds.size()), POLLIN);
        for (const pollfd& p : fds)
            seqFds_.push_back(p.fd);
        ownClient_ = snd_seq_client_id(seq_);
    }

    void readSequencer(std::vector<DeviceEvent>& out)
    {
        if (seq_ == nullptr)
            return;
        snd_seq_event_t* event = nullptr;
        // Events live in the sequencer's own input buffer, so they are not freed here. A negative
        // result, including "nothing pending", ends the loop.
        while (snd_seq_event_input(seq_, &event) >= 0 && event != nullptr)
        {
            const bool start = event->type == SND_SEQ_EVENT_PORT_START;
            // Only port start and exit count; other announcements and this client's own ports are
            // passed over.
            if ((start || event->type == SND_SEQ_EVENT_PORT_EXIT) && event->data.addr.client != ownClient_)
            {
                DeviceEvent e;
                e.kind = start ? DeviceEvent::Kind::Arrival : DeviceEvent::Kind::Removal;
                // Client 20, port 0 becomes "alsa-seq 20:0", the same text on arrival and on
                // removal, so the two can be matched.
                e.path = "alsa-seq " + std::to_string(event->data.addr.client) + ":" +
                         std::to_string(event->data.addr.port);
                out.push_back(std::move(e));
            }
            event = nullptr;
        }
    }

    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    jack_client_t* jack_ = nullptr;
    // Read end first, write end second; -1 means not created.
    int wake_[2] = {-1, -1};
    // Guards jackEvents_, which jackPort fills on JACK's thread and read() empties.
    std::mutex jackMutex_;
    std::vector<DeviceEvent> jackEvents_;
    snd_seq_t* seq_ = nullptr;
    int ownClient_ = -1;
    // Owned by seq_ and closed with it, so the destructor does not close them itself.
    std::vector<int> seqFds_;
};

} // namespace

// Nothing is opened here; the monitor has no descriptors until open() is called.
std::unique_ptr<DeviceMonitorIf> makeSystemDeviceMonitor()
{
    return std::make_unique<SystemDeviceMonitor>();
}

} // namespace platform::controllers
