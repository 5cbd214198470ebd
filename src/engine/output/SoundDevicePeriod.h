#pragma once

#include "engine/ReadMissCounter.h"
#include "engine/SampleFormat.h"
#include "os/thread/HighResolutionTimestamp.h"

#include <cstdint>
#include <memory>
#include <vector>

class DeviceClock;
class ResampleStaging;

namespace engine
{
class DataReadAbs;
}

namespace engine::output
{

// The period procedure of an output device: pulls the device's node for one period of engine frames (44,100 Hz
// float), advances the device's clock and converts the mix to the device's rate and sample format.
//
// Per period, with p device frames at device rate R and the clock's speed s:
// - the engine frames c follow the step r = s x 44100 / R; the fraction of a frame left over is carried into the
//   next period, both in the frame count and in the phase of the resampler, so consecutive periods join without a
//   jump (at 48,000 Hz c is 470 or 471);
// - the node is pulled with the width of its channel set (highest used channel + 1, n). The staging buffer keeps the
//   last 33 frames of each pull for the interpolator, so the first pull is c + 33 frames;
// - the clock advances by the frames pulled;
// - p frames of n channels in the device format are converted (limited to [-1, 1]) into converted().
// A node without channels pulls nothing, advances nothing and converts nothing.
//
// Owned by one device and run on its audio thread (one thread at a time; the device hands it over between its
// threads through the thread's start and end). Takes the node's channel lock while copying its channel set, the
// locks the pull takes, and the clock locks inside DeviceClock::advance. Allocates only when the channel count or the
// period's size grows beyond what an earlier period needed, and when the channel count changes (a new staging buffer).
class SoundDevicePeriod
{
  public:
    SoundDevicePeriod();
    ~SoundDevicePeriod();
    SoundDevicePeriod(const SoundDevicePeriod&) = delete;
    SoundDevicePeriod& operator=(const SoundDevicePeriod&) = delete;

    // Runs one period of `periodFrames` device frames; returns the bytes of converted() (0: nothing this period).
    // `channelLimit` is the number of channels the device plays: a route to a channel at or past it is dropped (and
    // left out of usedChannels()), the others play; so a route past the device never widens the period's buffers.
    [[nodiscard]] int32_t run(DataReadAbs& node, DeviceClock& clock, int32_t periodFrames, int32_t deviceRate,
                              const SampleFormat& deviceFormat, const HighResolutionTimestamp& stamp,
                              int32_t channelLimit = INT32_MAX) noexcept;

    // The last period's device-format samples (valid until the next run).
    [[nodiscard]] const uint8_t* converted() const noexcept { return scratch_; }
    // The node's channel set as the last period copied it, without the channels at or past the limit.
    [[nodiscard]] const std::vector<int>& usedChannels() const noexcept { return channels_; }
    // The track reads of this device's periods that found a block not decoded yet (the pull runs in its scope).
    [[nodiscard]] ReadMissCounter& readMisses() noexcept { return misses_; }

  private:
    std::unique_ptr<ResampleStaging> staging_;
    int32_t stagingChannels_ = 0;
    uint8_t* scratch_ = nullptr; // 16-byte aligned, alignedAllocate
    int32_t scratchBytes_ = 0;
    std::vector<int> channels_;
    ReadMissCounter misses_;
};

} // namespace engine::output
