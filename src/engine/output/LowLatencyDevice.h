#pragma once

#include "engine/DataReadAbs.h"
#include "engine/output/DriverCommandThread.h"
#include "engine/output/DriverControlPanel.h"
#include "engine/output/SoundDeviceAbs.h"
#include "engine/output/SoundDevicePeriod.h"
#include "os/thread/CriticalSection.h"
#include "os/thread/Semaphore.h"
#include "platform/audio/LowLatencyDriverIf.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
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

// The low-latency output device: plays the engine's mix through a callback-driven driver of the platform layer (a
// JACK server here: platform::audio::JackDriver; a virtual driver in tests). Display name "JACK: " + the driver's
// description; device type 2.
//
// The driver calls back at every buffer switch, on its own audio thread (the JACK process thread); the device then
// runs the period procedure for exactly one driver buffer and writes it into the half the driver names. The rate and
// the buffer size are the driver's (a JACK server's own); the device's sample format follows the sample type of the
// driver's output channel 0, and a driver whose samples the device cannot write is refused at open.
//
// Threads:
// - "JACK Command": every driver load, open, start, stop, close and release, and every other driver call the
//   device makes (the supported-formats refresh, the control-panel launch) run there, in the order sent; the sender
//   waits. Only that thread loads, uses and releases the driver, so a driver is never released under another user.
// - "JACK Reset" (while the device is open): serves the driver's reset requests (a JACK period or rate change,
//   the server shutting down) by sending one reset command: stop, read the routing (connections others made to the
//   outputs), close, reopen with a new driver, hand it the routing, start. A reset that finds the device closed (the
//   user closed it meanwhile) does nothing: it never reopens a device or uses a driver that was released. A reset
//   that cannot reopen or restart (the server has gone, or refuses to activate the client) leaves the device
//   recovering(): the thread tries again until the device is back in the state it had. While the driver cannot even
//   be loaded (no JACK server to connect to: a try is a look at the server's socket and costs next to nothing) it
//   tries every 0.1 s, so that a server started again is played within a few periods of taking clients; while the
//   driver loads but cannot reopen or restart (a server that refuses), the pause starts at 0.1 s and doubles up to
//   3.2 s. It logs the failure, each new pause and each new reason once (not every try), and the recovery. The
//   pauses are the reset thread's own, so the command thread stays free and a user's stop or close (which ends the
//   recovery) is served at once.
// - A late period (a JACK xrun) is no reason to reset: the driver reports it (kDriverOverload), the device counts it in
//   underrunCount(), logs the running count under the name the user knows ("JACK (server): ...") at once and then at
//   most once per underrunLogInterval() (a minute) while the count grows, and plays on.
// - "JACK Panel Closer" (from the first control panel on): see DriverControlPanel. A JACK server has no
//   control panel: opening it logs that there is none and changes nothing.
// - The driver's audio thread runs bufferSwitch / bufferSwitchTimeInfo: no allocation in steady state, no blocking
//   lock (the listener is run under a try-lock), only the node's channel locks and the clock locks inside the period.
// - The driver's notification thread runs driverMessage / sampleRateDidChange: they set flags, count late periods, log
//   and post semaphores.
// Configuration calls come from the GUI thread or the thread that changes the graph (the node hooks). Queries read
// atomics or the device lock's data; they never wait for the command thread, except supportedFormats().
//
// Lock order: the device lock (command thread; supportedFormats() copies the list under it), then the panel lock or the
// callback-slot registry's lock, which are never held while another lock or a thread is waited for.
class LowLatencyDevice : public SoundDeviceAbs, public DataReadAbs
{
  public:
    static constexpr int32_t kMaxChannels = 32; // inputs and outputs described to the driver, each
    static constexpr double kDefaultSampleRate = 44100.0;
    static constexpr int kStopWaitMilliseconds = 1500;

    // Probes the driver of `entry` (loads it on the command thread, sets 44,100 Hz, reads the channels and buffer
    // sizes, releases it and ends the thread) and registers the node with `connections` (the process-wide manager
    // when null) with the output channel count (-1 when the driver did not load). The clock registers with `clocks`
    // (the process-wide synchroniser when null). `backend` is shared by the devices of one list; the services outlive
    // the device.
    LowLatencyDevice(std::shared_ptr<platform::audio::DriverBackendIf> backend, platform::audio::DriverEntry entry,
                     ConnectionManager* connections = nullptr, DeviceClockSync* clocks = nullptr);
    // Unregisters the node (which stops and closes a connected device), ends the control panels, closes, releases the
    // driver and ends the device's threads.
    ~LowLatencyDevice() override;
    LowLatencyDevice(const LowLatencyDevice&) = delete;
    LowLatencyDevice& operator=(const LowLatencyDevice&) = delete;

    // One device per driver `backend` offers, in its order (SoundDeviceManager's low-latency list).
    [[nodiscard]] static std::vector<std::unique_ptr<SoundDeviceIf>>
    createDevices(const std::shared_ptr<platform::audio::DriverBackendIf>& backend, ConnectionManager* connections,
                  DeviceClockSync* clocks);

    String name() const override;
    void setName(const String& name) override;
    // Output channel count (-1 when the driver never loaded).
    int32_t channels() const override { return outputs_.load(std::memory_order_acquire); }
    int32_t sampleRate() const override;
    // Playing: stop, close, open at `rate`, start. Open: close, open at `rate`. Closed: nothing. The driver may end at
    // another rate (the fallback of setRate).
    void setSampleRate(int32_t rate) override;
    // Refreshes the list on the command thread: the format of output channel 0 at each rate of 8,000 to 192,000 Hz
    // the driver accepts (empty for a sample type the device cannot write). Loads the driver for it when closed.
    std::vector<SupportedFormat> supportedFormats() const override;
    SampleFormat sampleFormat() const override;
    // Nothing: the driver's sample type decides the format.
    void setSampleFormat(const SampleFormat&) override {}
    int32_t bufferSize() const override { return bufferFrames_.load(std::memory_order_acquire); }
    // A size the driver offers (its preferred size, or one in [min, max] that its granularity allows) becomes the
    // size of the next buffers, and an open device reopens with it. Any other size is logged as not supported and
    // changes nothing. A JACK server offers its own period only.
    void setBufferSize(int32_t frames) override;
    int32_t minBufferSize() const override { return minSize_.load(std::memory_order_acquire); }
    int32_t maxBufferSize() const override { return maxSize_.load(std::memory_order_acquire); }
    int32_t granularity() const override { return granularity_.load(std::memory_order_acquire); }

    // On the command thread: load, rate, channels, buffer sizes, callback slot, buffers, sample type. True also when
    // already open; false, with the reason logged and the driver released, when any step fails.
    bool open(int32_t rate, const SampleFormat& format) override;
    void start() override;
    void stop() override;
    void close() override;
    int32_t state() const override { return state_.load(std::memory_order_acquire); }

    // The driver plays each buffer in the switch after it is written: there are no positions to report.
    bool queuedFrames(int64_t& frames) override;
    int64_t playPosition() override { return 0; }
    int64_t writePosition() override { return 0; }
    int64_t deviceWritePosition() override { return 0; }
    void positions(int64_t& play, int64_t& write) override;

    // Audio thread, inside a buffer switch; see SoundDeviceIf. Only while playing; a channel beyond the driver's
    // outputs is dropped, the others play. When the used channels change, those no longer used are silenced in both
    // halves over the next two switches.
    void writeConverted(const void* data, int32_t bytes, const std::vector<int>& usedChannels) noexcept override;
    // Audio thread, while playing: interleaved 16-bit samples of every output for one buffer, widened to the
    // driver's 24- or 32-bit integer type.
    void writeRaw(const void* data, int32_t bytes) noexcept override;
    int32_t bitsPerSample() const override { return sampleFormat().getValidBits(); }
    // The buffer size in use.
    int32_t periodFrames(int32_t& frames) const noexcept override;
    // When the driver asked for a reset: stop, close, reopen, restart (on the command thread).
    void resetIfRequested() override;
    bool hasControlPanel() const override { return true; }
    // Loads the driver when closed and starts a control-panel runner; returns 0.
    int32_t openControlPanel() override;
    // While playing: the next buffer switch zeroes both halves of the first two outputs.
    void clearBuffer() override;
    void setBufferSwitchListener(BufferSwitchListener* listener) override;
    int32_t deviceType() const override { return 2; }
    // Late periods the drivers reported (JACK xruns) since the device was created.
    uint64_t underrunCount() const override { return underruns_.load(std::memory_order_relaxed); }
    // The least time between two lines about late periods; a minute unless a test sets another.
    [[nodiscard]] int64_t underrunLogIntervalMs() const
    {
        return underrunLogIntervalMs_.load(std::memory_order_relaxed);
    }
    void setUnderrunLogIntervalMs(int64_t ms) { underrunLogIntervalMs_.store(ms, std::memory_order_relaxed); }

    // The node: nobody reads a device.
    int process(float*, int) noexcept override { return 0; }
    bool inputConnected(DataReadAbs* node) override;
    void inputDisconnected(DataReadAbs* node) override;

    // The driver's callbacks, reached through the device's callback slot.
    // Audio thread: runs bufferSwitchTimeInfo with an empty time.
    void bufferSwitch(int32_t index, bool directProcess) noexcept;
    // Audio thread: stores the half, runs the listener, and while a node feeds the device runs one period.
    void bufferSwitchTimeInfo(const platform::audio::DriverTime& time, int32_t index, bool directProcess) noexcept;
    // Notification thread: no effect; the device keeps its rate until it reopens.
    void sampleRateDidChange(double rate) noexcept;
    // Notification thread (or the command thread inside createBuffers): answers the driver's questions; a reset
    // request wakes the reset thread; kDriverOverload counts `value` late periods.
    int32_t driverMessage(int32_t selector, int32_t value);

    [[nodiscard]] const platform::audio::DriverEntry& entry() const { return entry_; }
    [[nodiscard]] bool driverLoaded() const { return driverLoaded_.load(std::memory_order_acquire); }
    [[nodiscard]] bool resetRequested() const { return resetRequested_.load(std::memory_order_acquire); }
    // True while a failed reset is being tried again (the device is not in the state it had before the reset).
    [[nodiscard]] bool recovering() const { return recovering_.load(std::memory_order_acquire); }
    // The device's clock (also the clock of its node).
    [[nodiscard]] DeviceClock& clock() const noexcept { return *clock_; }
    // The track reads of this device's periods that found a block not decoded yet.
    [[nodiscard]] ReadMissCounter& readMisses() noexcept { return period_.readMisses(); }

  private:
    // Command thread.
    bool execute(const DriverCommand& command);
    bool loadDriver();
    void releaseDriver();
    bool probe();
    bool openDriver(int32_t rate);
    void closeDriver();
    bool startDriver();
    bool stopDriver();
    bool resetDriver();
    // A user's command ends a recovery: the state is the user's to decide again.
    void endRecovery();
    bool refreshFormats();
    bool launchPanel();
    bool setRate(double requested);
    bool readBufferSizes();
    bool readChannels();
    bool bindSlot();
    void unbindSlot();
    bool createBuffers();
    void disposeBuffers();
    // Takes the device format from output channel 0's sample type; false for a type the device cannot write.
    bool takeFormat();
    [[nodiscard]] bool sizeOffered(int32_t frames) const;
    [[nodiscard]] int32_t framesToCreate() const;

    // Callers' threads.
    // Stop, close, open at `rate` (0: the rate in use), start again as it was; under the configuration order.
    void reopen(int32_t rate);
    void startResetThread();
    void stopResetThread();
    void resetLoop();
    void runnerReaped();
    // Notification thread: counts late periods and logs the count at most once per underrunLogIntervalMs().
    void countUnderruns(int32_t late);

    // Audio thread.
    void runListener() noexcept;
    void clearHalves() noexcept;
    [[nodiscard]] uint8_t* outputHalf(int32_t channel, int32_t half) const noexcept;

    std::shared_ptr<platform::audio::DriverBackendIf> backend_;
    const platform::audio::DriverEntry entry_;
    ConnectionManager* connections_;
    std::unique_ptr<DeviceClock> clock_;
    mutable std::mutex nameLock_;
    String name_; // nameLock_

    // Driver and its facts. driver_ is touched on the command thread only.
    std::unique_ptr<platform::audio::LowLatencyDriverIf> driver_;
    std::atomic<bool> driverLoaded_{false};
    std::atomic<int32_t> state_{0};
    std::atomic<int32_t> inputs_{-1};
    std::atomic<int32_t> outputs_{-1};
    std::atomic<int32_t> minSize_{-1};
    std::atomic<int32_t> maxSize_{-1};
    std::atomic<int32_t> preferredSize_{-1};
    std::atomic<int32_t> granularity_{-1};
    std::atomic<int32_t> requestedSize_{-1};
    std::atomic<int32_t> bufferFrames_{-1}; // in use
    std::atomic<double> sampleRate_{kDefaultSampleRate};
    std::atomic<int32_t> formatType_{PCM_FLOAT};

    // The buffers: written on the command thread while the driver is not started, read by the buffer switches.
    platform::audio::DriverBufferInfo infos_[2 * kMaxChannels] = {};
    int32_t infoCount_ = 0;
    int32_t outputEntries_[kMaxChannels] = {}; // output channel k -> its entry in infos_
    int32_t outputCount_ = 0;
    std::vector<platform::audio::DriverChannelInfo> channelInfos_;
    int32_t inputLatency_ = 0;
    int32_t outputLatency_ = 0;
    int32_t outputType_ = -1; // sample type of output channel 0
    SampleFormatType periodFormat_ = PCM_FLOAT;
    std::vector<uint8_t> repacked_; // kSampleInt32LSB24: one period of 24-in-32 samples, sized at open
    int32_t slot_ = -1;

    std::atomic<int32_t> half_{0};
    std::atomic<bool> buffersCreated_{false};
    std::atomic<bool> callbackSeen_{false};
    std::atomic<bool> startedOnce_{false};
    std::atomic<bool> resetRequested_{false};
    std::atomic<bool> clearRequested_{false};
    std::atomic<uint64_t> underruns_{0};
    std::atomic<int64_t> underrunLogged_{0}; // steady-clock milliseconds of the last underrun line (0: none yet)
    std::atomic<int64_t> underrunLogIntervalMs_{60000};

    // Recovery from a failed reset. recovering_ is written on the command thread; the rest is that thread's.
    std::atomic<bool> recovering_{false};
    int32_t recoverTo_ = 0; // the state before the reset
    // The last driver load found no server to connect to; read by the reset thread after its reset command returned.
    std::atomic<bool> serverMissing_{false};
    int recoveryTries_ = 0;
    std::string lastLoadFailure_;            // the reason last logged for a failed load (cleared when a recovery ends)
    platform::audio::DriverRouting routing_; // of the driver the reset replaced, until a new one has it

    // Audio thread only.
    SoundDevicePeriod period_;
    std::vector<int> previousChannels_; // capacity reserved at construction
    int32_t changeCountdown_ = -1;

    std::atomic<BufferSwitchListener*> listener_{nullptr};
    os::thread::CriticalSection listenerLock_;

    // Around open, close and the formats refresh; guards supported_.
    mutable os::thread::CriticalSection deviceLock_;
    std::vector<SupportedFormat> supported_;

    std::mutex resetLifeLock_; // resetThread_ creation and end
    std::unique_ptr<os::thread::Thread> resetThread_;
    std::atomic<bool> resetRunning_{false};
    os::thread::Semaphore resetWake_;
    os::thread::Semaphore resetExited_;

    DriverControlPanel panel_;
    mutable DriverCommandThread commands_;
};

} // namespace engine::output
