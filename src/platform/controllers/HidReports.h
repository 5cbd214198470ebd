#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::controllers
{

// One HID controller as enumeration finds it; `path` opens it.
struct HidDeviceInfo
{
    std::string path;
    int vendorId = 0;
    int productId = 0;
    std::string manufacturer;
    std::string product;
    std::string serialNumber;
};

// An open HID device. read gives one input report with the report id in byte 0 (0 for a device without numbered
// reports); 0 when nothing came within the time-out, -1 when the device failed or vanished.
class HidPortIf
{
  public:
    virtual ~HidPortIf() = default;
    virtual int read(uint8_t* buffer, size_t capacity, int timeoutMs) = 0;
};

class HidBackendIf
{
  public:
    virtual ~HidBackendIf() = default;
    [[nodiscard]] virtual std::vector<HidDeviceInfo> enumerate() = 0;
    // Null when the device does not open.
    [[nodiscard]] virtual std::unique_ptr<HidPortIf> open(const std::string& path) = 0;
};

// True when a report descriptor declares report ids (a global Report ID item, prefix 0x85 and its other sizes).
// Long items are skipped; a truncated item ends the walk.
[[nodiscard]] bool descriptorDeclaresReportIds(const uint8_t* descriptor, size_t count);

// A report as the device objects expect it, from one as hidraw delivers it: unchanged for a device with numbered
// reports, else a 0 byte in front (hidraw leaves the id out when there is none). `out` may be `raw`; the result is
// cut to `capacity`. Returns the framed length (count itself when it is 0 or below).
int frameReport(bool numbered, const uint8_t* raw, int count, uint8_t* out, size_t capacity);

// The process-wide backend over hidapi's hidraw devices.
[[nodiscard]] HidBackendIf& systemHidBackend();

} // namespace platform::controllers
