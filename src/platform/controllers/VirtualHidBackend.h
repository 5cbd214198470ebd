#pragma once

#include "platform/controllers/HidReports.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace platform::controllers
{

// HID devices inside the process, for tests. Each has a report descriptor and takes reports as hidraw would deliver
// them (no id byte when the descriptor declares no report ids); reads frame them as the real backend does. A removed
// device fails every read of its open ports. Any thread.
class VirtualHidBackend : public HidBackendIf
{
  public:
    // Returns the path of the new device.
    std::string addDevice(HidDeviceInfo info, std::vector<uint8_t> descriptor);
    void remove(const std::string& path);
    // Queues one report for the device's open ports; false when the device is gone.
    bool deliver(const std::string& path, std::vector<uint8_t> report);
    // Ports of the device open now.
    [[nodiscard]] int openCount(const std::string& path);

    [[nodiscard]] std::vector<HidDeviceInfo> enumerate() override;
    [[nodiscard]] std::unique_ptr<HidPortIf> open(const std::string& path) override;

  private:
    struct Device
    {
        HidDeviceInfo info;
        bool numbered = false;
        bool gone = false;
        int open = 0;
        std::deque<std::vector<uint8_t>> reports;
    };
    class Port;

    Device* find(const std::string& path);

    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Device> devices_; // stable addresses; removed devices stay, marked gone
    int next_ = 0;
};

} // namespace platform::controllers
