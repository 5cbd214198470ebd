#pragma once

#include "platform/audio/LowLatencyDriverIf.h"

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace kestro::test
{

// The host side of a low-latency driver, as the output device will be: it describes output channels, and at every
// buffer switch writes 32-bit float frames into the half it is told: a 441 Hz sine on channel 0 and a staircase on
// channel 1 (frame k holds k + 1, so silence is told apart from frame 0). Its frame count runs on across drivers, so
// a reopened driver continues the same signal. It checks on the audio thread what a device relies on: switches off
// the host's own thread, alternating halves, time info that matches the frames played; and it counts reset requests.
class DriverTestHost
{
  public:
    explicit DriverTestHost(int outputs = 2, bool timeInfo = true);

    // Describes the outputs and creates the driver's buffers of `frames` frames with this host's callbacks.
    int32_t createBuffers(platform::audio::LowLatencyDriverIf& driver, int32_t frames);

    [[nodiscard]] static float sineAt(int64_t frame);
    [[nodiscard]] static float stairAt(int64_t frame) { return static_cast<float>(frame + 1); }

    [[nodiscard]] int64_t switches() const { return switches_.load(); }
    [[nodiscard]] int resetRequests() const { return resets_.load(); }
    // Late periods the driver reported (the sum of its kDriverOverload values).
    [[nodiscard]] int64_t overloads() const { return overloads_.load(); }
    // Waits (up to `milliseconds`) until the switch count reaches `count` / a reset request has come.
    [[nodiscard]] bool waitForSwitches(int64_t count, int milliseconds = 3000) const;
    [[nodiscard]] bool waitForResetRequest(int milliseconds = 3000) const;
    // Faults seen on the audio thread: a switch on the host's thread, a half that did not alternate, time info that
    // disagreed with the frames switched since start, a switch that arrived while another was running.
    [[nodiscard]] int faults() const { return faults_.load(); }
    [[nodiscard]] bool timeInfoSeen() const { return timeInfoSeen_.load(); }
    const std::vector<platform::audio::DriverBufferInfo>& infos() const { return infos_; }

  private:
    void onSwitch(const platform::audio::DriverTime* time, int32_t index);

    int outputs_;
    bool timeInfo_;
    std::thread::id hostThread_;
    std::vector<platform::audio::DriverBufferInfo> infos_;
    int32_t frames_ = 0;
    // Audio thread only.
    int64_t written_ = 0;     // frames written since this host began (across drivers)
    int64_t sinceCreate_ = 0; // frames switched since the last createBuffers
    int32_t lastIndex_ = -1;

    std::atomic<int64_t> switches_{0};
    std::atomic<int> resets_{0};
    std::atomic<int64_t> overloads_{0};
    std::atomic<int> faults_{0};
    std::atomic<bool> inSwitch_{false};
    std::atomic<bool> timeInfoSeen_{false};
};

} // namespace kestro::test
