/*
 * Plays the host's part for a driver: it describes the channels, supplies the callbacks and fills
 * one buffer half at each switch. createBuffers() resets the counters of the current buffers
 * before the driver can call back, and onSwitch() then works on the audio thread. The test thread
 * follows progress through atomics, which the wait methods poll.
 */
#include "platform/audio/DriverTestHost.h"

#include <chrono>
#include <cmath>

namespace kestro::test
{

using namespace platform::audio;

// The constructing thread is taken as the host's own, and onSwitch() counts a fault for a switch
// that arrives on it.
DriverTestHost::DriverTestHost(int outputs, bool timeInfo)
    : outputs_(outputs)
    , timeInfo_(timeInfo)
    , hostThread_(std::this_thread::get_id())
{}

float DriverTestHost::sineAt(int64_t frame)
{
    // The sine repeats every 100 frames and 44100 is a multiple of that, so the remainder keeps
    // the argument small without a jump. Frame 25 is a quarter of a cycle and gives 0.5.
    const double phase = 2.0 * M_PI * 441.0 * static_cast<double>(frame % 44100) / 44100.0;
    return static_cast<float>(0.5 * std::sin(phase));
}

int32_t DriverTestHost::createBuffers(LowLatencyDriverIf& driver, int32_t frames)
{
    // The array gets its final size before its address goes to the driver, and onSwitch() later
    // reads the buffer pointers from it.
    infos_.assign(static_cast<size_t>(outputs_), DriverBufferInfo{});
    for (int i = 0; i < outputs_; ++i)
        infos_[static_cast<size_t>(i)].channelNum = i;
    frames_ = frames;
    // Nothing switches now: the driver is stopped, and starting it publishes what is written here.
    sinceCreate_ = 0;
    // With -1 the first switch may bring either half. written_ is left alone, so the signal
    // continues.
    lastIndex_ = -1;
    DriverCallbacks callbacks;
    callbacks.bufferSwitch = [this](int32_t index, bool) { onSwitch(nullptr, index); };
    callbacks.bufferSwitchTimeInfo = [this](const DriverTime& time, int32_t index, bool) { onSwitch(&time, index); };
    callbacks.driverMessage = [this](int32_t selector, int32_t value) -> int32_t {
        // This answer tells the driver which of the two switch callbacks the host wants.
        if (selector == kDriverSupportsTimeInfo)
            return timeInfo_ ? 1 : 0;
        if (selector == kDriverOverload) {
            overloads_.fetch_add(value);
            return 1;
        }
        if (selector == kDriverResetRequest) {
            resets_.fetch_add(1);
            return 1;
        }
        return 0;
    };
    return driver.createBuffers(infos_.data(), outputs_, frames, callbacks);
}

void DriverTestHost::onSwitch(const DriverTime* time, int32_t index)
{
    // exchange() returns the old value: true means that another switch is still inside.
    if (inSwitch_.exchange(true))
        faults_.fetch_add(1);
    if (std::this_thread::get_id() == hostThread_ || (index != 0 && index != 1) ||
        (lastIndex_ != -1 && index == lastIndex_))
        faults_.fetch_add(1);
    if (time != nullptr) {
        timeInfoSeen_.store(true);
        // The position must equal the frames switched before this half. With 256 frames the
        // switches expect 0, 256, 512 and so on.
        if ((time->flags & DriverTime::kSamplePositionValid) == 0 || time->samplePosition != sinceCreate_ ||
            (time->flags & DriverTime::kSampleRateValid) == 0 || time->sampleRate <= 0)
            faults_.fetch_add(1);
    }
    lastIndex_ = index;
    // Channels beyond the second are left unwritten.
    for (int c = 0; c < outputs_ && c < 2; ++c) {
        auto* half = static_cast<float*>(infos_[static_cast<size_t>(c)].buffers[index]);
        for (int32_t i = 0; i < frames_; ++i)
            half[i] = c == 0 ? sineAt(written_ + i) : stairAt(written_ + i);
    }
    written_ += frames_;
    sinceCreate_ += frames_;
    inSwitch_.store(false);
    // Counted last, so a thread that sees the new count knows that the half is filled and the
    // switch is over.
    switches_.fetch_add(1);
}

// count is a total since the host was constructed, across all its drivers. To wait for new
// switches, callers add to switches().
bool DriverTestHost::waitForSwitches(int64_t count, int milliseconds) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (switches_.load() < count) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool DriverTestHost::waitForResetRequest(int milliseconds) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // Requests are counted and not reset, so after an earlier one this returns at once.
    while (resets_.load() == 0) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace kestro::test
