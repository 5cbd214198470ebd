/*
 * Plays HID devices from memory: a delivered report is queued on its device, and a blocked read
 * wakes, takes the oldest one and frames it. One mutex guards the devices and their queues, and
 * one condition variable serves all ports. Ports of the same device share its queue, so a report
 * goes to whichever reads first. Ports refer back to the backend and must not outlive it.
 */
#include "platform/controllers/VirtualHidBackend.h"

#include <chrono>

namespace platform::controllers
{

class VirtualHidBackend::Port : public HidPortIf
{
  public:
    Port(VirtualHidBackend& owner, Device& device)
        : owner_(owner)
        , device_(device)
    {}
    ~Port() override
    {
        std::lock_guard guard(owner_.mutex_);
        --device_.open;
    }
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

    int read(uint8_t* buffer, size_t capacity, int timeoutMs) override
    {
        std::unique_lock guard(owner_.mutex_);
        // Waiting releases the mutex, so deliver() and remove() can get in. The condition is
        // rechecked on each wake because a notification may be for another device.
        owner_.arrived_.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                 [this] { return device_.gone || !device_.reports.empty(); });
        // Checked before the queue: reports still waiting on a removed device are not handed out.
        if (device_.gone)
            return -1;
        if (device_.reports.empty())
            return 0;
        std::vector<uint8_t> raw = std::move(device_.reports.front());
        device_.reports.pop_front();
        return frameReport(device_.numbered, raw.data(), static_cast<int>(raw.size()), buffer, capacity);
    }

  private:
    VirtualHidBackend& owner_;
    Device& device_;
};

std::string VirtualHidBackend::addDevice(HidDeviceInfo info, std::vector<uint8_t> descriptor)
{
    std::lock_guard guard(mutex_);
    Device device;
    // Replaces whatever path the caller put in info; the first device gets "virtual:hid:0".
    info.path = "virtual:hid:" + std::to_string(next_++);
    device.info = info;
    device.numbered = descriptorDeclaresReportIds(descriptor.data(), descriptor.size());
    devices_.push_back(std::move(device));
    return info.path;
}

// The caller must hold mutex_. Removed devices are not found.
VirtualHidBackend::Device* VirtualHidBackend::find(const std::string& path)
{
    for (Device& d : devices_)
        if (d.info.path == path && !d.gone)
            return &d;
    return nullptr;
}

void VirtualHidBackend::remove(const std::string& path)
{
    std::lock_guard guard(mutex_);
    if (Device* d = find(path))
        d->gone = true;
    arrived_.notify_all();
}

bool VirtualHidBackend::deliver(const std::string& path, std::vector<uint8_t> report)
{
    std::lock_guard guard(mutex_);
    Device* d = find(path);
    if (d == nullptr)
        return false;
    // With no port open the report is discarded, yet the result is still true because the device
    // exists.
    if (d->open > 0)
        d->reports.push_back(std::move(report));
    arrived_.notify_all();
    return true;
}

int VirtualHidBackend::openCount(const std::string& path)
{
    std::lock_guard guard(mutex_);
    Device* d = find(path);
    // A removed device counts as 0 even while ports on it remain.
    return d == nullptr ? 0 : d->open;
}

std::vector<HidDeviceInfo> VirtualHidBackend::enumerate()
{
    std::lock_guard guard(mutex_);
    std::vector<HidDeviceInfo> out;
    for (const Device& d : devices_)
        if (!d.gone)
            out.push_back(d.info);
    return out;
}

std::unique_ptr<HidPortIf> VirtualHidBackend::open(const std::string& path)
{
    std::lock_guard guard(mutex_);
    Device* d = find(path);
    if (d == nullptr)
        return nullptr;
    ++d->open;
    return std::make_unique<Port>(*this, *d);
}

} // namespace platform::controllers
