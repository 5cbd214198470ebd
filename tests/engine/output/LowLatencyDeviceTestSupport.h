#pragma once

// A fixture for low-latency device tests over virtual drivers, a source whose second channel names the frame its
// first came from, and helpers to read what a virtual driver recorded.

#include "DeviceTestSupport.h"
#include "engine/output/LowLatencyDevice.h"
#include "platform/audio/VirtualDriver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace engine::output::test
{

// Channel 0: a sine of amplitude 0.5 at 441 Hz; channel 1: the staircase of StepSource ((k + 1) / 2^20 at frame k).
// At 44,100 Hz the device's conversion passes both through its centre tap, so a recorded channel-1 sample names its
// frame, and the channel-0 sample beside it is sineAt(that frame) to within float rounding.
class SineStepSource : public DataReadAbs
{
  public:
    SineStepSource() { setSourceChannels(2); }
    int process(float* buffer, int bytes) noexcept override;
    [[nodiscard]] static float sineAt(int64_t frame);

  private:
    int64_t next_ = 0;
};

// Counts the buffer switches it is told of.
class CountingListener : public BufferSwitchListener
{
  public:
    void bufferSwitch() noexcept override { calls.fetch_add(1); }
    std::atomic<int> calls{0};
};

// Float samples of a recording.
[[nodiscard]] std::vector<float> floatsOf(const std::vector<unsigned char>& bytes);

// Waits up to 5 s for `condition`.
[[nodiscard]] bool eventually(const std::function<bool()>& condition, int milliseconds = 5000);

// Log lines written while it lives (what the log echoes to standard error).
class LogCapture
{
  public:
    LogCapture();
    ~LogCapture();
    // Ends the capture (once) and returns everything written.
    const std::string& text();

  private:
    bool capturing_ = true;
    std::string text_;
};

// Low-latency devices over named virtual drivers of one backend. Each device has a clock synchroniser of its own, so
// that every device is the master of its clock and converts at speed 1.
class LowLatencyDeviceFixture : public DeviceFixture
{
  protected:
    ~LowLatencyDeviceFixture() override;

    // A device over a new virtual driver `name` with `config`.
    LowLatencyDevice& makeDevice(const std::string& name, platform::audio::VirtualDriverConfig config = {});
    // A device over `entry` of another backend.
    LowLatencyDevice& makeDevice(std::shared_ptr<platform::audio::DriverBackendIf> other,
                                 const platform::audio::DriverEntry& entry);
    // The live virtual driver `name` (null when released).
    [[nodiscard]] platform::audio::VirtualDriver* driver(const std::string& name) const
    {
        return backend->driver(name);
    }
    // Fires `count` buffer switches on the live driver `name`; false when one did not run.
    [[nodiscard]] bool fire(const std::string& name, int count);

    std::shared_ptr<platform::audio::VirtualDriverBackend> backend =
        std::make_shared<platform::audio::VirtualDriverBackend>();

  private:
    std::vector<std::unique_ptr<DeviceClockSync>> lowLatencySyncs_;
    std::vector<std::unique_ptr<LowLatencyDevice>> lowLatencyDevices_;
};

} // namespace engine::output::test
