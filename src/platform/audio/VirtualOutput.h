#pragma once

#include "os/thread/Semaphore.h"
#include "os/thread/Thread.h"
#include "platform/audio/BufferedOutputIf.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace platform::audio
{

// An in-process output for tests: a ring that a consumer empties, recording every frame it takes.
//
// The consumer is either the test itself (consume()) or the output's own clock thread (startClock()), which takes
// one period every period's worth of time. A consumer that finds fewer frames than it wants records silence for the
// missing ones and counts an underrun, as a sound card would play silence. The ring is single-producer
// single-consumer and lock-free; the recording has its own lock, taken only by the consumer and by readers.
class VirtualOutput : public BufferedOutputIf
{
public:
    // What the output accepts: every encoding, rates 8,000-192,000 Hz and up to `channels` channels.
    explicit VirtualOutput(int channels = 2);
    ~VirtualOutput() override;

    int maxChannels(PcmEncoding encoding, int sampleRate) override;
    bool open(const OutputConfig& config) override;
    void close() override;
    bool isOpen() const override { return open_.load(); }
    bool start() override;
    void stop() override;
    void clear() override;
    bool queuedFrames(int64_t& frames) override;
    int64_t playedFrames() override;
    int64_t write(const void* data, int64_t frames) override;
    uint64_t underrunCount() const override { return underruns_.load(); }
    const OutputConfig& config() const override { return config_; }

    // Consumer side. Takes `frames` frames from the ring into the recording; returns the frames that were there.
    int64_t consume(int64_t frames);
    // Runs a clock thread consuming one period per period duration, `speed` times faster than real time.
    void startClock(double speed = 1.0);
    void stopClock();
    // Drops what is queued and counts an underrun, as when the card ran dry.
    void simulateUnderrun();
    // A copy of everything consumed so far (device-format bytes, interleaved).
    [[nodiscard]] std::vector<unsigned char> recording() const;
    [[nodiscard]] int64_t recordedFrames() const;
    // Frames written since the output was opened.
    [[nodiscard]] int64_t writtenFrames() const { return writeIndex_.load(); }
    // Refuses the next open() (to test failure paths).
    void failNextOpen() { failNextOpen_ = true; }

private:
    void clockLoop();

    int channels_;
    OutputConfig config_;
    std::atomic<bool> open_{false};
    std::atomic<bool> playing_{false};
    std::atomic<bool> failNextOpen_{false};
    std::vector<unsigned char> ring_; // sized at open
    std::atomic<int64_t> writeIndex_{0}; // frames written (producer)
    std::atomic<int64_t> readIndex_{0};  // frames consumed (consumer)
    std::atomic<uint64_t> underruns_{0};
    mutable std::mutex recordingLock_;
    std::vector<unsigned char> recording_;

    std::unique_ptr<os::thread::Thread> clock_;
    std::atomic<bool> clockRunning_{false};
    double clockSpeed_ = 1.0;
    os::thread::Semaphore clockExited_;
};

// Hands out named virtual outputs; tests keep pointers to inspect what each one played.
class VirtualBackend : public OutputBackendIf
{
public:
    // Adds a device; the backend keeps a pointer to the output created for it (owned by the caller of create()).
    void addDevice(const std::string& name, int channels = 2);
    std::vector<OutputDeviceInfo> devices() override;
    std::unique_ptr<BufferedOutputIf> create(const OutputDeviceInfo& device) override;
    // The output last created for a device, or null.
    [[nodiscard]] VirtualOutput* output(const std::string& name) const;

private:
    struct Entry
    {
        std::string name;
        int channels;
        VirtualOutput* created;
    };
    mutable std::mutex lock_;
    std::vector<Entry> entries_;
};

} // namespace platform::audio
