#include "engine/output/LowLatencyDevice.h"

#include "engine/output/DriverSampleTypes.h"
#include "engine/output/FlushToZero.h"
#include "os/file/LogFile.h"
#include "os/thread/AudioThreadScope.h"

#include <algorithm>
#include <chrono>
#include <cstring>

// The driver's side of the device: the buffer switch and what it writes (the driver's audio thread), and the
// driver's messages (its notification thread).

namespace engine::output
{

using namespace platform::audio;

uint8_t* LowLatencyDevice::outputHalf(int32_t channel, int32_t half) const noexcept
{
    return static_cast<uint8_t*>(infos_[outputEntries_[channel]].buffers[half]);
}

void LowLatencyDevice::bufferSwitch(int32_t index, bool directProcess) noexcept
{
    bufferSwitchTimeInfo(DriverTime{}, index, directProcess);
}

void LowLatencyDevice::bufferSwitchTimeInfo(const DriverTime&, int32_t index, bool) noexcept
{
    os::thread::AudioThreadScope audioThread;
    enableFlushToZero();
    callbackSeen_.store(true, std::memory_order_release);
    half_.store(index & 1, std::memory_order_relaxed);
    if (clearRequested_.exchange(false, std::memory_order_acq_rel))
        clearHalves();
    runListener();
    if (!hasInput())
        return;

    const int32_t frames = bufferFrames_.load(std::memory_order_relaxed);
    const auto rate = static_cast<int32_t>(sampleRate_.load(std::memory_order_relaxed));
    // Routes past the driver's outputs are dropped by the period; the outputs the driver has play.
    const int32_t bytes = period_.run(*this, *clock_, frames, rate, SampleFormat(periodFormat_),
                                      HighResolutionTimestamp::now(), outputCount_);
    if (bytes <= 0)
        return;
    const void* data = period_.converted();
    if (outputType_ == kSampleInt32LSB24) {
        // 24 valid bits in the low bits of each 32-bit container, sign included: the period made full-scale 32-bit.
        if (static_cast<size_t>(bytes) > repacked_.size())
            return;
        const auto* in = reinterpret_cast<const int32_t*>(period_.converted());
        auto* out = reinterpret_cast<int32_t*>(repacked_.data());
        for (int32_t i = 0; i < bytes / 4; ++i)
            out[i] = in[i] >> 8;
        data = repacked_.data();
    }
    writeConverted(data, bytes, period_.usedChannels());
}

void LowLatencyDevice::runListener() noexcept
{
    // Never waits: while the listener is being replaced, this switch goes without it.
    if (!listenerLock_.tryEnter())
        return;
    if (BufferSwitchListener* listener = listener_.load(std::memory_order_acquire))
        listener->bufferSwitch();
    listenerLock_.leave();
}

void LowLatencyDevice::writeConverted(const void* data, int32_t bytes, const std::vector<int>& usedChannels) noexcept
{
    if (changeCountdown_ == -1 && usedChannels != previousChannels_)
        changeCountdown_ = 2;
    int highest = 0;
    for (int channel : usedChannels)
        highest = std::max(highest, channel);

    if (state() == 2 && data != nullptr) {
        const int32_t frames = bufferFrames_.load(std::memory_order_relaxed);
        const int32_t size = driverWrittenSampleBytes(outputType_);
        const int64_t stride = static_cast<int64_t>(highest + 1) * size;
        if (size > 0 && frames > 0 && stride * frames <= bytes) {
            const int32_t half = half_.load(std::memory_order_relaxed);
            if (changeCountdown_ > 0) {
                for (int channel : previousChannels_) {
                    if (channel >= 0 && channel < outputCount_)
                        std::memset(outputHalf(channel, half), 0, static_cast<size_t>(frames) * size);
                }
            }
            const auto* source = static_cast<const uint8_t*>(data);
            for (int channel : usedChannels) {
                if (channel < 0 || channel >= outputCount_)
                    continue; // a channel the driver does not have: only its route is dropped
                uint8_t* out = outputHalf(channel, half);
                const uint8_t* in = source + static_cast<int64_t>(channel) * size;
                for (int32_t f = 0; f < frames; ++f)
                    std::memcpy(out + static_cast<int64_t>(f) * size, in + f * stride, static_cast<size_t>(size));
            }
        }
    }

    if (changeCountdown_ > 0 && --changeCountdown_ == 0) {
        previousChannels_ = usedChannels; // within the reserved capacity: at most one entry per output
        changeCountdown_ = -1;
    }
}

void LowLatencyDevice::writeRaw(const void* data, int32_t bytes) noexcept
{
    if (state() != 2 || data == nullptr)
        return;
    const int32_t frames = bufferFrames_.load(std::memory_order_relaxed);
    const int32_t channels = outputCount_;
    if (frames <= 0 || channels <= 0 || static_cast<int64_t>(frames) * channels * 2 > bytes)
        return;
    int32_t pad = 0; // zero low bytes added below each 16-bit sample
    if (outputType_ == kSampleInt24LSB)
        pad = 1;
    else if (outputType_ == kSampleInt32LSB)
        pad = 2;
    else if (outputType_ != kSampleInt16LSB)
        return;
    const int32_t size = 2 + pad;
    const int32_t half = half_.load(std::memory_order_relaxed);
    const auto* in = static_cast<const uint8_t*>(data);
    for (int32_t channel = 0; channel < channels; ++channel) {
        uint8_t* out = outputHalf(channel, half);
        for (int32_t f = 0; f < frames; ++f) {
            uint8_t* sample = out + static_cast<int64_t>(f) * size;
            std::memset(sample, 0, static_cast<size_t>(pad));
            std::memcpy(sample + pad, in + (static_cast<int64_t>(f) * channels + channel) * 2, 2);
        }
    }
}

void LowLatencyDevice::clearHalves() noexcept
{
    if (state() != 2)
        return;
    const int32_t size = driverClearedSampleBytes(outputType_);
    const int32_t frames = bufferFrames_.load(std::memory_order_relaxed);
    if (size <= 0 || frames <= 0)
        return;
    for (int32_t channel = 0; channel < std::min(outputCount_, 2); ++channel) {
        for (int32_t half = 0; half < 2; ++half)
            std::memset(outputHalf(channel, half), 0, static_cast<size_t>(frames) * size);
    }
}

void LowLatencyDevice::sampleRateDidChange(double) noexcept {}

int32_t LowLatencyDevice::driverMessage(int32_t selector, int32_t value)
{
    switch (selector) {
    case kDriverSelectorSupported:
        switch (value) {
        case 2:
        case 3:
        case 5:
        case 6:
        case 7:
        case 8:
        case 10:
            return 1;
        default:
            return 0;
        }
    case kDriverEngineVersion:
        return 2;
    case kDriverResetRequest:
        resetRequested_.store(true, std::memory_order_release);
        resetWake_.post();
        return 1;
    case kDriverResyncRequest:
    case kDriverLatenciesChanged:
    case kDriverSupportsTimeInfo:
        return 1;
    case kDriverOverload:
        countUnderruns(value);
        return 1;
    default:
        return 0;
    }
}

void LowLatencyDevice::countUnderruns(int32_t late)
{
    const uint64_t total = underruns_.fetch_add(static_cast<uint64_t>(std::max(late, 1))) + std::max(late, 1);
    // The first line at once, then at most one per interval with the running count (a busy machine reports late
    // periods every few seconds; the log is read by users). The device is named as the device list names it.
    const int64_t now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    int64_t logged = underrunLogged_.load(std::memory_order_relaxed);
    if ((logged == 0 || now - logged >= underrunLogIntervalMs()) &&
        underrunLogged_.compare_exchange_strong(logged, now, std::memory_order_relaxed))
        log_message("", "JACK (%s): late periods (xruns) so far: %llu; playing on", entry_.description.c_str(),
                    static_cast<unsigned long long>(total));
}

} // namespace engine::output
