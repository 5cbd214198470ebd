#include "engine/output/SoundDevicePeriod.h"

#include "engine/DataReadAbs.h"
#include "engine/DeviceClock.h"
#include "engine/output/LimiterSampleformatConversion.h"
#include "engine/output/ResampleStaging.h"
#include "os/tools/AlignedMemory.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace engine::output
{
namespace
{

constexpr double kEngineRate = 44100.0;
constexpr int32_t kEngineSampleBytes = 4;
constexpr size_t kAlignment = 16;
// Room for the channel set of any device without allocating while it is copied.
constexpr size_t kReservedChannels = 64;

} // namespace

SoundDevicePeriod::SoundDevicePeriod()
{
    channels_.reserve(kReservedChannels);
}

SoundDevicePeriod::~SoundDevicePeriod()
{
    alignedFree(scratch_);
}

int32_t SoundDevicePeriod::run(DataReadAbs& node, DeviceClock& clock, int32_t periodFrames, int32_t deviceRate,
                               const SampleFormat& deviceFormat, const HighResolutionTimestamp& stamp,
                               int32_t channelLimit) noexcept
{
    if (periodFrames <= 0 || deviceRate <= 0)
        return 0;
    const double step = clock.getSpeed() * kEngineRate / deviceRate;

    node.copyChannelSet(channels_);
    // In place, within the copy's capacity: routes the device cannot play are dropped here, the others play.
    channels_.erase(std::remove_if(channels_.begin(), channels_.end(),
                                   [channelLimit](int channel) { return channel < 0 || channel >= channelLimit; }),
                    channels_.end());
    const int32_t width = channels_.empty() ? 0 : *std::max_element(channels_.begin(), channels_.end()) + 1;
    if (width <= 0)
        return 0;

    if (!staging_ || stagingChannels_ != width) {
        // A new channel count: the history of the old width is of no use (graph change, not steady state).
        staging_.reset(new (std::nothrow) ResampleStaging(width, kEngineSampleBytes));
        stagingChannels_ = staging_ ? width : 0;
        if (!staging_)
            return 0;
    }
    const ResampleStaging::Period period = staging_->nextPeriod(periodFrames, step);
    if (period.sourceFrames <= 0)
        return 0;
    const ResampleStaging::Pull pull = staging_->prepareNext(period.sourceFrames);
    if (pull.buffer == nullptr)
        return 0;
    {
        const ReadMissCounter::Scope missScope(&misses_);
        node.read(reinterpret_cast<float*>(pull.buffer + pull.keptBytes), kEngineSampleBytes * pull.frames * width,
                  width);
    }
    clock.advance(pull.frames, periodFrames, stamp);

    // Sizes in whole containers: a 24-bit sample in 32 bits takes 4 bytes.
    const int64_t bytes = static_cast<int64_t>(deviceFormat.bytesPerSample()) * width * periodFrames;
    if (bytes <= 0 || bytes > INT32_MAX)
        return 0;
    if (bytes > scratchBytes_) {
        alignedFree(scratch_);
        scratch_ = static_cast<uint8_t*>(alignedAllocate(static_cast<size_t>(bytes), kAlignment));
        scratchBytes_ = scratch_ != nullptr ? static_cast<int32_t>(bytes) : 0;
        if (scratch_ == nullptr)
            return 0;
        std::memset(scratch_, 0, static_cast<size_t>(bytes));
    }
    LimiterSampleformatConversion(pull.buffer, period.sourceFrames, SampleFormat(PCM_FLOAT), scratch_, periodFrames,
                                  deviceFormat, width, step, period.startPosition, true);
    return static_cast<int32_t>(bytes);
}

} // namespace engine::output
