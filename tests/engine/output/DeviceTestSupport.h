#pragma once

// Sources, a fixture and consumers for sound-device tests: exact staircase and sine sources, a fixture with its own
// connection manager, clock synchroniser and virtual outputs, and helpers that play a virtual output on demand and
// decode what it recorded.

#include "engine/ConnectionManager.h"
#include "engine/DataReadAbs.h"
#include "engine/DeviceClockSync.h"
#include "engine/output/BufferedDevice.h"
#include "platform/audio/VirtualOutput.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace engine::output::test
{

// Exact staircase: frame k (counted from the first pull) holds (k + 1) / 2^20 in channel 0 and its negative in
// channel 1. Every value is exact in float below 2^20 frames, and conversion to float at 44,100 Hz (step 1, phase 0)
// passes it unchanged, so a recorded sample names the frame it came from. Records the frames of each pull (up to
// 4096 pulls, without allocating).
class StepSource : public DataReadAbs
{
  public:
    static constexpr double kScale = 1.0 / 1048576.0;

    StepSource();
    int process(float* buffer, int bytes) noexcept override;
    [[nodiscard]] static float value(int64_t frame) { return static_cast<float>((frame + 1) * kScale); }
    // The source frame a recorded channel-0 value came from (-1 for silence).
    [[nodiscard]] static int64_t frameOf(float v) { return static_cast<int64_t>(v / kScale + 0.5) - 1; }

    [[nodiscard]] int calls() const { return calls_.load(); }
    [[nodiscard]] int64_t framesProduced() const { return next_.load(); }
    // Frames asked for by each pull, in order (at most 4096 pulls are kept).
    [[nodiscard]] std::vector<int> pulls() const;

  private:
    std::atomic<int64_t> next_{0};
    std::atomic<int> calls_{0};
    std::vector<int> pulls_; // capacity reserved; written by the pulling thread only
};

// Stereo sine: amplitude x sin(radiansPerFrame x k) in channel 0, its negative in channel 1.
class SineSource : public DataReadAbs
{
  public:
    SineSource(double frequency, double amplitude);
    int process(float* buffer, int bytes) noexcept override;
    [[nodiscard]] double radiansPerFrame() const { return radiansPerFrame_; }
    [[nodiscard]] double amplitude() const { return amplitude_; }

  private:
    double radiansPerFrame_;
    double amplitude_;
    int64_t next_ = 0;
};

// Interleaved samples of a recording as doubles in [-1, 1] (PCM_S16, PCM_S24, PCM_S32, PCM_FLOAT).
[[nodiscard]] std::vector<double> decode(const std::vector<unsigned char>& bytes, SampleFormatType format);

// Plays `output` on demand until it has recorded at least `frames` frames: takes what is queued, never more, so it
// never runs the output dry. False when the device stops delivering for `timeoutMs`.
[[nodiscard]] bool playFrames(platform::audio::VirtualOutput& output, int64_t frames, int timeoutMs = 10000);

// A connection manager and a clock synchroniser of the test's own, virtual outputs, and the devices made on them.
// Devices and sources are destroyed (devices first) before the manager and the synchroniser.
class DeviceFixture : public ::testing::Test
{
  protected:
    ~DeviceFixture() override;

    // A device over a new virtual output of `channels` channels (reached through output(device)). Each device made
    // here has a clock synchroniser of its own: the tests play faster than real time, and a device that played just
    // before would otherwise stay a live master for the next one.
    BufferedDevice& makeDevice(int channels = 2);
    BufferedDevice& makeDevice(std::unique_ptr<platform::audio::BufferedOutputIf> output, const char* name);
    // The virtual output behind a device made by makeDevice(channels).
    [[nodiscard]] platform::audio::VirtualOutput& output(const BufferedDevice& device);

    // A source registered with output only.
    template <class Node, class... Args> Node& source(Args&&... args)
    {
        auto node = std::make_unique<Node>(std::forward<Args>(args)...);
        Node& made = *node;
        EXPECT_TRUE(manager.registerItem(this, &made, false, true, "source", kUserEffect, 0, 2));
        sources_.push_back(std::move(node));
        return made;
    }

    DeviceClockSync clocks;
    ConnectionManager manager;

  private:
    std::vector<std::unique_ptr<DataReadAbs>> sources_;
    std::vector<std::pair<BufferedDevice*, platform::audio::VirtualOutput*>> outputs_;
    std::vector<std::unique_ptr<DeviceClockSync>> syncs_;
    std::vector<std::unique_ptr<BufferedDevice>> devices_;
};

} // namespace engine::output::test
