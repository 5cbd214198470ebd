#pragma once

#include "engine/DataReadAbs.h"
#include "engine/output/SoundDeviceAbs.h"
#include "engine/output/SoundDevicePeriod.h"
#include "os/thread/CriticalSection.h"
#include "os/thread/Semaphore.h"
#include "platform/audio/BufferedOutputIf.h"

#include <atomic>
#include <memory>
#include <vector>

class ConnectionManager;
class DeviceClock;
class DeviceClockSync;

namespace os::thread
{
class Thread;
}

namespace engine::output
{

// The buffered output device: plays the engine's mix through one platform::audio::BufferedOutputIf (an ALSA PCM;
// "default" reaches PipeWire / PulseAudio). Its display name is "ALSA: " + the system's description; device type 1.
//
// While the device is open its buffer thread ("ALSA Buffer", the highest priority the system grants,
// flush-to-zero on, marked as an audio thread) keeps the output's ring filled one 512-frame period at a time: a
// fill pass runs periods while fewer than (ring frames - 512) frames are queued; a ring of 512 frames or fewer is
// filled up to its size, and what does not fit waits for the next pass. Every ~5 ms the thread looks for a
// configuration request; the configuration thread and the buffer thread take turns through a handshake (request flag,
// "granted" and "done" semaphores) instead of a lock on the audio path, and the thread ends with an "exited" post.
//
// An underrun (the sound system ran dry) is counted by the output and recovered there: the stale ring is dropped, not
// replayed, and playing continues with the next period.
//
// Threads: configuration calls come from the GUI thread or from the thread that changes the graph (the node hooks);
// they are serialised by the device's configuration lock, which the buffer thread never takes. Queries answer from
// atomics; the positions are those the buffer thread read last (at most one pass, ~5 ms, old).
class BufferedDevice : public SoundDeviceAbs, public DataReadAbs
{
  public:
    static constexpr int32_t kPeriodFrames = 512;
    static constexpr int32_t kDefaultBufferFrames = 4096;
    static constexpr int32_t kDefaultSampleRate = 44100;

    // Probes `output` (supported formats and channels) and registers the device's node with `connections` (the
    // process-wide manager when null); the clock registers with `clocks` (the process-wide synchroniser when null).
    // Both outlive the device.
    BufferedDevice(std::unique_ptr<platform::audio::BufferedOutputIf> output, const String& name,
                   ConnectionManager* connections = nullptr, DeviceClockSync* clocks = nullptr);
    // Unregisters the node (which stops and closes a connected device), closes, frees.
    ~BufferedDevice() override;
    BufferedDevice(const BufferedDevice&) = delete;
    BufferedDevice& operator=(const BufferedDevice&) = delete;

    String name() const override;
    void setName(const String& name) override;
    int32_t channels() const override { return channels_; }
    int32_t sampleRate() const override { return sampleRate_.load(std::memory_order_acquire); }
    // Playing: stop, close, store, open, start. Open: close, store, open. Closed: store (used by the next open).
    void setSampleRate(int32_t rate) override;
    std::vector<SupportedFormat> supportedFormats() const override { return supported_; }
    SampleFormat sampleFormat() const override;
    void setSampleFormat(const SampleFormat& format) override;
    int32_t bufferSize() const override { return bufferFrames_.load(std::memory_order_acquire); }
    void setBufferSize(int32_t frames) override;
    int32_t minBufferSize() const override { return 480; }
    int32_t maxBufferSize() const override { return 4800; }
    int32_t granularity() const override { return 48; }

    // Refuses while the probe found nothing; true at once when not closed. Opens the output at the rate and format
    // given (which become the device's), with the device's channel count and buffer size, and starts the buffer
    // thread. A format the conversion cannot write (PCM_S24_P32 and the others outside the probed four) is refused.
    bool open(int32_t rate, const SampleFormat& format) override;
    void start() override;
    void stop() override;
    void close() override;
    int32_t state() const override { return state_.load(std::memory_order_acquire); }

    // False unless playing, and when the buffer thread's last read of the position failed.
    bool queuedFrames(int64_t& frames) override;
    int64_t playPosition() override;
    int64_t writePosition() override;
    // The stream has no safe-write cursor of its own ahead of the play cursor: the end of what it accepted.
    int64_t deviceWritePosition() override;
    void positions(int64_t& play, int64_t& write) override;

    // Buffer thread, while playing; see SoundDeviceIf. Writes what the ring takes; the rest goes first next pass.
    void writeConverted(const void* data, int32_t bytes, const std::vector<int>& usedChannels) noexcept override;
    void writeRaw(const void* data, int32_t bytes) noexcept override;
    int32_t bitsPerSample() const override { return sampleFormat().getValidBits(); }
    int32_t periodFrames(int32_t& frames) const noexcept override;
    void resetIfRequested() override {}
    bool hasControlPanel() const override { return false; }
    int32_t openControlPanel() override { return 0; }
    void clearBuffer() override;
    void setBufferSwitchListener(BufferSwitchListener*) override {}
    int32_t deviceType() const override { return 1; }
    uint64_t underrunCount() const override { return output_->underrunCount(); }

    // The node: nobody reads a device.
    int process(float*, int) noexcept override { return 0; }
    bool inputConnected(DataReadAbs* node) override;
    void inputDisconnected(DataReadAbs* node) override;

    // The device's clock (also the clock of its node).
    [[nodiscard]] DeviceClock& clock() const noexcept { return *clock_; }
    // The track reads of this device's periods that found a block not decoded yet.
    [[nodiscard]] ReadMissCounter& readMisses() noexcept { return period_.readMisses(); }

  private:
    void probe();
    // Runs on the buffer thread.
    void bufferThread();
    void fillPass() noexcept;
    // Writes the rest of the last period; false while some of it is still waiting for room.
    bool flushPending() noexcept;
    // Reads the queued frames from the output and publishes them for the queries.
    bool readQueued(int64_t& frames) noexcept;
    void takeHandshake();
    void releaseHandshake();
    // The parts of stop() and close() that run under the configuration lock.
    void stopLocked();
    void closeLocked();

    std::unique_ptr<platform::audio::BufferedOutputIf> output_;
    ConnectionManager* connections_;
    std::unique_ptr<DeviceClock> clock_;
    String name_;                            // configLock_
    std::vector<SupportedFormat> supported_; // fixed by the probe
    int32_t channels_ = 2;                   // fixed by the probe
    bool available_ = false;                 // fixed by the probe
    std::atomic<int32_t> sampleRate_{kDefaultSampleRate};
    std::atomic<int32_t> formatType_{PCM_FLOAT};
    std::atomic<int32_t> bufferFrames_{kDefaultBufferFrames};
    std::atomic<int32_t> state_{0};

    mutable os::thread::CriticalSection configLock_;

    // Buffer thread and handshake.
    std::unique_ptr<os::thread::Thread> thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> request_{false};
    os::thread::Semaphore granted_;
    os::thread::Semaphore done_;
    os::thread::Semaphore exited_;

    // Buffer thread's own (set up by open() before the thread starts, or inside the handshake).
    SoundDevicePeriod period_;
    std::vector<uint8_t> deviceFrames_; // one period of device frames, sized at open
    int32_t frameBytes_ = 0;            // device frame size of the open output
    int64_t pendingOffset_ = 0;         // frames of deviceFrames_ already written
    int64_t pendingFrames_ = 0;         // frames of deviceFrames_ still to write

    // Published by the buffer thread (and open) for the queries.
    std::atomic<int64_t> ringFrames_{0}; // the ring the output granted
    std::atomic<int64_t> written_{0};    // frames accepted since start
    std::atomic<int64_t> queued_{0};     // at the last read of the position
    std::atomic<int64_t> played_{0};     // frames played since start, at the same read
    std::atomic<bool> queuedValid_{false};
};

} // namespace engine::output
