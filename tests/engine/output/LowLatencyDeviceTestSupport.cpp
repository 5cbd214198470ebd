/*
 * Generates a test signal, waits on conditions, captures log output, and builds and drives
 * low-latency devices over virtual drivers. A test makes a device by driver name, connects a
 * source, then fires buffer switches by that same name. The fixture owns every device and its
 * clock synchroniser until it is destroyed, so the references it hands out last for the whole
 * test.
 */
#include "LowLatencyDeviceTestSupport.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace engine::output::test
{

float SineStepSource::sineAt(int64_t frame)
{
    // 441 / 44100 is 1/100, so one cycle takes 100 frames and frame 25 holds the peak, 0.5.
    // Working from the absolute frame keeps rounding errors from adding up.
    return static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 441.0 / 44100.0 * static_cast<double>(frame)));
}

int SineStepSource::process(float* buffer, int bytes) noexcept
{
    // A frame is two floats, 8 bytes: 4096 bytes make 512 frames.
    const int frames = bytes / 8;
    for (int k = 0; k < frames; ++k) {
        buffer[2 * k] = sineAt(next_ + k);
        buffer[2 * k + 1] = StepSource::value(next_ + k);
    }
    next_ += frames;
    return bytes;
}

std::vector<float> floatsOf(const std::vector<unsigned char>& bytes)
{
    // The division drops a tail shorter than one float.
    std::vector<float> out(bytes.size() / sizeof(float));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
    return out;
}

bool eventually(const std::function<bool()>& condition, int milliseconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // The condition is tested before the clock, so it runs at least once even with a wait of 0 ms.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

LogCapture::LogCapture()
{
    testing::internal::CaptureStderr();
}

LogCapture::~LogCapture()
{
    // Ends a capture the test never read, since Google Test allows only one stderr capture at a
    // time.
    text();
}

const std::string& LogCapture::text()
{
    // A capture can be fetched only once, so later calls return the stored text.
    if (capturing_) {
        capturing_ = false;
        text_ = testing::internal::GetCapturedStderr();
    }
    return text_;
}

LowLatencyDeviceFixture::~LowLatencyDeviceFixture()
{
    lowLatencyDevices_.clear(); // unregisters each device, which stops and closes it
}

LowLatencyDevice& LowLatencyDeviceFixture::makeDevice(const std::string& name,
                                                      platform::audio::VirtualDriverConfig config)
{
    backend->addDriver(name, std::move(config));
    for (const platform::audio::DriverEntry& entry : backend->drivers()) {
        if (entry.id == name)
            return makeDevice(backend, entry);
    }
    throw std::logic_error("the backend lost a driver");
}

LowLatencyDevice& LowLatencyDeviceFixture::makeDevice(std::shared_ptr<platform::audio::DriverBackendIf> other,
                                                      const platform::audio::DriverEntry& entry)
{
    // The device gets a raw pointer to its synchroniser, so that is made first. Both sit behind
    // unique_ptr, so their addresses hold when the vectors grow.
    lowLatencySyncs_.push_back(std::make_unique<DeviceClockSync>());
    lowLatencyDevices_.push_back(
        std::make_unique<LowLatencyDevice>(std::move(other), entry, &manager, lowLatencySyncs_.back().get()));
    return *lowLatencyDevices_.back();
}

bool LowLatencyDeviceFixture::fire(const std::string& name, int count)
{
    platform::audio::VirtualDriver* live = driver(name);
    if (live == nullptr)
        return false;
    // Stops at the first switch that does not run, so a false result may follow some that did.
    for (int i = 0; i < count; ++i) {
        if (!live->fireBufferSwitch())
            return false;
    }
    return true;
}

} // namespace engine::output::test
