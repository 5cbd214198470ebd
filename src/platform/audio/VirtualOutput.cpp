/*
 * Moves audio frames from a writer to a consumer through an in-memory ring and keeps a byte copy
 * of what was consumed, zero padding included. open() sizes the ring, start() lets write() and
 * consume() move frames, and stop() drops what is queued. Two frame counters that only grow while
 * the output stays open link both sides: their difference is the queue length, and their remainder
 * by the ring size gives the slot. Frames are consumed by direct calls or by a clock thread, and a
 * small backend creates outputs by device name.
 */
#include "platform/audio/VirtualOutput.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace platform::audio
{

VirtualOutput::VirtualOutput(int channels)
    : channels_(channels)
{
}

VirtualOutput::~VirtualOutput()
{
    stopClock();
}

int VirtualOutput::maxChannels(PcmEncoding, int sampleRate)
{
    return sampleRate >= 8000 && sampleRate <= 192000 ? channels_ : 0;
}

bool VirtualOutput::open(const OutputConfig& config)
{
    // An output that is already open keeps its current config and ring, and a pending
    // failNextOpen() is not used up.
    if (open_.load())
        return true;
    if (failNextOpen_.exchange(false))
        return false;
    // A rate outside 8000 to 192000 Hz is refused here because maxChannels() gives 0 for it.
    // bufferFrames must be positive since write() and consume() take remainders by it.
    if (config.channels < 1 || config.channels > channels_ || maxChannels(config.encoding, config.sampleRate) == 0 ||
        config.bufferFrames <= 0)
        return false;
    config_ = config;
    ring_.assign(static_cast<size_t>(config.bufferFrames) * config.frameBytes(), 0);
    writeIndex_ = 0;
    readIndex_ = 0;
    open_ = true;
    return true;
}

void VirtualOutput::close()
{
    stop();
    open_ = false;
}

bool VirtualOutput::start()
{
    if (!open_.load())
        return false;
    playing_ = true;
    return true;
}

void VirtualOutput::stop()
{
    playing_ = false;
    clear();
}

void VirtualOutput::clear()
{
    // Only the counter moves; the ring's bytes stay until write() overwrites them.
    readIndex_.store(writeIndex_.load());
}

bool VirtualOutput::queuedFrames(int64_t& frames)
{
    frames = 0;
    if (!playing_.load())
        return false;
    frames = writeIndex_.load(std::memory_order_acquire) - readIndex_.load(std::memory_order_acquire);
    return true;
}

int64_t VirtualOutput::playedFrames()
{
    // Frames dropped by clear() or simulateUnderrun() count too, as both advance this index; the
    // zeros recorded in an underrun do not.
    return readIndex_.load(std::memory_order_acquire);
}

int64_t VirtualOutput::write(const void* data, int64_t frames)
{
    if (!playing_.load() || frames <= 0)
        return 0;
    const int64_t w = writeIndex_.load(std::memory_order_relaxed);
    const int64_t r = readIndex_.load(std::memory_order_acquire);
    // With 1024 buffer frames, w 2000 and r 1500, room is 524. A write of 600 then takes 524
    // frames: 48 into slots 976 to 1023, the rest into slots 0 to 475.
    const int64_t room = config_.bufferFrames - (w - r);
    const int64_t n = std::min(frames, room);
    const int frameBytes = config_.frameBytes();
    const auto* src = static_cast<const unsigned char*>(data);
    for (int64_t i = 0; i < n; ++i) {
        const int64_t slot = (w + i) % config_.bufferFrames;
        std::memcpy(ring_.data() + slot * frameBytes, src + i * frameBytes, static_cast<size_t>(frameBytes));
    }
    // Published after the copy, so a consumer that sees the new index also sees the frames' bytes.
    writeIndex_.store(w + n, std::memory_order_release);
    return n;
}

int64_t VirtualOutput::consume(int64_t frames)
{
    if (!playing_.load() || frames <= 0)
        return 0;
    const int64_t r = readIndex_.load(std::memory_order_relaxed);
    const int64_t w = writeIndex_.load(std::memory_order_acquire);
    const int64_t n = std::min(frames, w - r);
    const int frameBytes = config_.frameBytes();
    {
        std::lock_guard<std::mutex> guard(recordingLock_);
        for (int64_t i = 0; i < n; ++i) {
            const int64_t slot = (r + i) % config_.bufferFrames;
            const unsigned char* frame = ring_.data() + slot * frameBytes;
            recording_.insert(recording_.end(), frame, frame + frameBytes);
        }
        // Asked for 512 frames with 200 queued, it records those 200 and 312 frames of zero bytes,
        // advances the read index by 200, counts one underrun and returns 200.
        if (n < frames) {
            recording_.insert(recording_.end(), static_cast<size_t>(frames - n) * frameBytes, 0);
        }
    }
    readIndex_.store(r + n, std::memory_order_release);
    if (n < frames)
        underruns_.fetch_add(1);
    return n;
}

void VirtualOutput::simulateUnderrun()
{
    readIndex_.store(writeIndex_.load());
    underruns_.fetch_add(1);
}

std::vector<unsigned char> VirtualOutput::recording() const
{
    std::lock_guard<std::mutex> guard(recordingLock_);
    return recording_;
}

int64_t VirtualOutput::recordedFrames() const
{
    std::lock_guard<std::mutex> guard(recordingLock_);
    const int frameBytes = config_.frameBytes();
    return frameBytes > 0 ? static_cast<int64_t>(recording_.size()) / frameBytes : 0;
}

void VirtualOutput::startClock(double speed)
{
    if (clockRunning_.load())
        return;
    clockSpeed_ = speed > 0 ? speed : 1.0;
    clock_ = std::make_unique<os::thread::Thread>(String("Virtual output clock"));
    clock_->bind(this, &VirtualOutput::clockLoop);
    // Set before the thread starts, because clockLoop() leaves as soon as it reads false. A failed
    // start takes it back, so stopClock() does not wait for a post that never comes.
    clockRunning_ = true;
    if (!clock_->start()) {
        clockRunning_ = false;
        clock_.reset();
    }
}

void VirtualOutput::stopClock()
{
    // The exchange lets one caller through per started clock, matching the single post at the end
    // of clockLoop().
    if (!clockRunning_.exchange(false))
        return;
    clockExited_.wait(0);
    clock_.reset();
}

void VirtualOutput::clockLoop()
{
    using Clock = std::chrono::steady_clock;
    auto next = Clock::now();
    while (clockRunning_.load()) {
        if (playing_.load() && config_.sampleRate > 0) {
            consume(config_.periodFrames);
            // Deadlines add up from the previous one, so a late wake-up does not shift later
            // periods. For 441 frames at 44100 Hz and speed 2, the step is 5 ms.
            next += std::chrono::nanoseconds(static_cast<int64_t>(1e9 * config_.periodFrames /
                                                                  (config_.sampleRate * clockSpeed_)));
        } else {
            // While idle the deadline restarts from now, so playback does not begin with a burst
            // of overdue periods.
            next = Clock::now() + std::chrono::milliseconds(1);
        }
        std::this_thread::sleep_until(next);
    }
    clockExited_.post();
}

void VirtualBackend::addDevice(const std::string& name, int channels)
{
    std::lock_guard<std::mutex> guard(lock_);
    entries_.push_back({name, channels, nullptr});
}

std::vector<OutputDeviceInfo> VirtualBackend::devices()
{
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<OutputDeviceInfo> out;
    for (const Entry& e : entries_)
        out.push_back({e.name, e.name});
    return out;
}

std::unique_ptr<BufferedOutputIf> VirtualBackend::create(const OutputDeviceInfo& device)
{
    std::lock_guard<std::mutex> guard(lock_);
    for (Entry& e : entries_) {
        // The first entry with this name wins, here and in output().
        if (e.name == device.id) {
            auto output = std::make_unique<VirtualOutput>(e.channels);
            // Ownership goes to the caller and the entry keeps a plain pointer, replaced by the
            // next create() for the same device.
            e.created = output.get();
            return output;
        }
    }
    return nullptr;
}

VirtualOutput* VirtualBackend::output(const std::string& name) const
{
    std::lock_guard<std::mutex> guard(lock_);
    for (const Entry& e : entries_) {
        if (e.name == name)
            return e.created;
    }
    return nullptr;
}

} // namespace platform::audio
