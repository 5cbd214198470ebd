// HID controllers through hidapi's hidraw backend.

#include "platform/controllers/HidReports.h"

#include <hidapi.h>

#include <fstream>
#include <iterator>
#include <mutex>

namespace platform::controllers
{
namespace
{

// Each character from 0x80 up becomes one '?', so the result is plain ASCII; a null string gives
// an empty one.
std::string narrow(const wchar_t* text)
{
    std::string out;
    for (; text != nullptr && *text != 0; ++text)
        out.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
    return out;
}

// hidapi 0.13 cannot give the report descriptor; sysfs can: /dev/hidrawN -> /sys/class/hidraw/hidrawN/device.
bool numberedReports(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const std::string node = slash == std::string::npos ? path : path.substr(slash + 1);
    std::ifstream in("/sys/class/hidraw/" + node + "/device/report_descriptor", std::ios::binary);
    // A descriptor that cannot be opened yields no bytes, and the device then counts as one
    // without numbered reports.
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return descriptorDeclaresReportIds(bytes.data(), bytes.size());
}

// Owns the hidapi handle and closes it on destruction; copying is deleted because a second owner
// would close it again.
class HidApiPort : public HidPortIf
{
  public:
    HidApiPort(hid_device* device, bool numbered)
        : device_(device)
        , numbered_(numbered)
    {}
    ~HidApiPort() override { hid_close(device_); }
    HidApiPort(const HidApiPort&) = delete;
    HidApiPort& operator=(const HidApiPort&) = delete;
    int read(uint8_t* buffer, size_t capacity, int timeoutMs) override
    {
        // Returns before capacity - 1 below could wrap round to a huge size.
        if (capacity == 0)
            return 0;
        // One byte is kept free for the id of an unnumbered report.
        const size_t room = numbered_ ? capacity : capacity - 1;
        // An unnumbered report is read one byte in, so it already lies where frameReport wants it:
        // 8 bytes read come back as 9, with a 0 in front. A time-out (0) or failure (-1) passes
        // through unchanged.
        const int n = hid_read_timeout(device_, numbered_ ? buffer : buffer + 1, room, timeoutMs);
        return frameReport(numbered_, numbered_ ? buffer : buffer + 1, n, buffer, capacity);
    }

  private:
    hid_device* device_;
    bool numbered_;
};

// The mutex serialises enumerate and open; reads on an open port do not take it, so a waiting read
// holds up neither.
class HidApiBackend : public HidBackendIf
{
  public:
    HidApiBackend() { hid_init(); }
    ~HidApiBackend() override { hid_exit(); }
    HidApiBackend(const HidApiBackend&) = delete;
    HidApiBackend& operator=(const HidApiBackend&) = delete;

    std::vector<HidDeviceInfo> enumerate() override
    {
        std::lock_guard guard(mutex_);
        std::vector<HidDeviceInfo> out;
        // Zero for both ids matches every vendor and product.
        hid_device_info* list = hid_enumerate(0, 0);
        for (hid_device_info* d = list; d != nullptr; d = d->next)
            out.push_back({d->path != nullptr ? d->path : "", d->vendor_id, d->product_id, narrow(d->manufacturer_string),
                           narrow(d->product_string), narrow(d->serial_number)});
        // The entries copied above own their strings, so the list can go.
        hid_free_enumeration(list);
        return out;
    }

    std::unique_ptr<HidPortIf> open(const std::string& path) override
    {
        std::lock_guard guard(mutex_);
        hid_device* device = hid_open_path(path.c_str());
        if (device == nullptr)
            return nullptr;
        return std::make_unique<HidApiPort>(device, numberedReports(path));
    }

  private:
    std::mutex mutex_;
};

} // namespace

HidBackendIf& systemHidBackend()
{
    // Built on the first call, so hid_init runs then, and hid_exit when statics are destroyed at
    // exit.
    static HidApiBackend backend;
    return backend;
}

} // namespace platform::controllers
