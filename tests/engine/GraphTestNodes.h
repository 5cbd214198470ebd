#pragma once

// Synthetic nodes for graph tests: staircase sources, a pass-through mix node, a fake output device with its clock,
// a seekable staircase and a fake time source for device clocks.

#include "engine/DataReadAbs.h"
#include "engine/DataReadSeekableAbs.h"
#include "engine/DeviceClock.h"
#include "engine/DeviceClockSync.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace engine::test
{

// Staircase: frame k of its output (counted from its first process call) holds base + k in channel 0 and
// base + k + 0.25 * c in channel c, so every sample names its frame and channel.
class RampSource : public DataReadAbs
{
  public:
    explicit RampSource(float base = 0.0f, int channels = 2)
        : base_(base)
        , channels_(channels)
    {
        setSourceChannels(channels);
    }
    [[nodiscard]] static float sample(float base, int64_t frame, int channel)
    {
        return base + static_cast<float>(frame) + 0.25f * static_cast<float>(channel);
    }
    int process(float* buffer, int bytes) noexcept override
    {
        const int64_t frames = bytes / 4 / channels_;
        for (int64_t k = 0; k < frames; ++k) {
            for (int c = 0; c < channels_; ++c)
                buffer[k * channels_ + c] = sample(base_, next_ + k, c);
        }
        next_ += frames;
        calls_.fetch_add(1, std::memory_order_relaxed);
        setStreamInfo(info);
        return bytes;
    }
    [[nodiscard]] int calls() const { return calls_.load(); }
    [[nodiscard]] int64_t framesProduced() const { return next_; }

    StreamInfo info; // handed on with every block

  private:
    float base_;
    int channels_;
    int64_t next_ = 0;
    std::atomic<int> calls_{0};
};

// A processing node that only mixes its inputs (the base pull).
class PassNode : public DataReadAbs
{
  public:
    int process(float* buffer, int bytes) noexcept override { return read(buffer, bytes); }
};

// An output device as the engine drives it: one period = read the node into a buffer of its channel width, then
// advance the clock. Allocates nothing per period once the buffer reached its size (call prepare()).
class FakeDevice : public DataReadAbs
{
  public:
    explicit FakeDevice(DeviceClockSync* sync)
        : clock_(sync)
    {
        setDeviceClock(&clock_);
    }
    ~FakeDevice() override { setDeviceClock(nullptr); }
    int process(float*, int) noexcept override { return 0; }

    void prepare(int maxFrames, int maxChannels) { buffer_.assign(static_cast<size_t>(maxFrames * maxChannels), 0.0f); }
    // Pulls `frames` engine frames of the node's width; returns that width.
    int period(int frames, const HighResolutionTimestamp& stamp) noexcept
    {
        const int width = channelCount();
        if (width > 0 && static_cast<size_t>(frames * width) <= buffer_.size())
            read(buffer_.data(), frames * width * 4);
        clock_.advance(frames, frames, stamp);
        return width;
    }
    int period(int frames) noexcept { return period(frames, HighResolutionTimestamp::now()); }
    [[nodiscard]] const std::vector<float>& buffer() const { return buffer_; }
    [[nodiscard]] DeviceClock& clock() { return clock_; }

  private:
    DeviceClock clock_;
    std::vector<float> buffer_;
};

// Seekable staircase: the frame at position p holds base + p (channel 0) and base + p + 0.25 (channel 1).
class SeekableRamp : public DataReadSeekableAbs
{
  public:
    explicit SeekableRamp(float base = 0.0f)
        : base_(base)
    {}
    int process(float* buffer, int bytes, int64_t position) noexcept override
    {
        const int64_t frames = bytes / 8;
        for (int64_t k = 0; k < frames; ++k) {
            buffer[2 * k] = RampSource::sample(base_, position + k, 0);
            buffer[2 * k + 1] = RampSource::sample(base_, position + k, 1);
        }
        setStreamInfo(StreamInfo(info, position));
        return bytes;
    }
    StreamInfo info;

  private:
    float base_;
};

// A time source for DeviceClockSync that tests move by hand.
struct FakeTime
{
    static inline std::atomic<int64_t> nanoseconds{1'000'000'000'000};
    static HighResolutionTimestamp now() noexcept { return {nanoseconds.load(), 1'000'000'000}; }
    static void advanceMs(double ms) { nanoseconds += static_cast<int64_t>(ms * 1e6); }
    static HighResolutionTimestamp at(double msFromNow) noexcept
    {
        return {nanoseconds.load() + static_cast<int64_t>(msFromNow * 1e6), 1'000'000'000};
    }
};

} // namespace engine::test
