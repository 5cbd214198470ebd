#pragma once

#include "os/thread/Semaphore.h"
#include "os/thread/Thread.h"
#include "platform/audio/LowLatencyDriverIf.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::audio
{

// What a virtual driver offers and how it misbehaves.
struct VirtualDriverConfig
{
    int32_t inputs = 0;
    int32_t outputs = 2;
    int32_t sampleType = kSampleFloat32LSB; // of every channel
    int32_t minSize = 64;
    int32_t maxSize = 4096;
    int32_t preferredSize = 512;
    int32_t granularity = -1; // -1: powers of two, 0: preferred only, n: steps of n
    double sampleRate = 44100.0;
    std::vector<double> rates{44100.0, 48000.0}; // what canSampleRate / setSampleRate accept
    bool initFails = false;
    std::string initError = "the virtual driver refused to initialise";
    int32_t createBuffersError = kDriverOk; // returned by every createBuffers when not kDriverOk
    bool startFails = false;
    // > 0: after start, a "Virtual driver clock" thread runs a buffer switch every period, this many times faster than
    // real time. 0: switches happen only through fireBufferSwitch() (a driver that never calls back, unless fired).
    double clockSpeed = 0.0;
    int64_t recordFrames = 1 << 16; // per output channel, reserved at createBuffers
};

// An in-process driver for tests, with the same contract as the JACK driver: halves alternate, each is cleared
// before the host is asked to fill it, no switch runs after a period change until the host makes new buffers, at
// most one reset request per set of buffers. After each switch it records what the host wrote into every output channel
// (up to `recordFrames` frames each, into memory reserved beforehand: a switch allocates nothing).
//
// Threads: host calls are serialised by the host, as for any driver. fireBufferSwitch and the clock thread run
// switches under the switch lock, which stop() takes, so no switch runs once stop() has returned. requestReset and
// changeBufferSize call driverMessage on the caller's thread. The recording has a lock of its own.
class VirtualDriver : public LowLatencyDriverIf
{
  public:
    explicit VirtualDriver(VirtualDriverConfig config = {});
    ~VirtualDriver() override;
    VirtualDriver(const VirtualDriver&) = delete;
    VirtualDriver& operator=(const VirtualDriver&) = delete;

    bool init(void* systemHandle) override;
    std::string getErrorMessage() const override;
    int32_t start() override;
    int32_t stop() override;
    int32_t getChannels(int32_t& inputs, int32_t& outputs) override;
    int32_t getLatencies(int32_t& inputLatency, int32_t& outputLatency) override;
    int32_t getBufferSize(int32_t& minSize, int32_t& maxSize, int32_t& preferredSize, int32_t& granularity) override;
    int32_t canSampleRate(double sampleRate) override;
    int32_t getSampleRate(double& sampleRate) override;
    int32_t setSampleRate(double sampleRate) override;
    int32_t getChannelInfo(DriverChannelInfo& info) override;
    int32_t createBuffers(DriverBufferInfo* infos, int32_t count, int32_t bufferSize,
                          const DriverCallbacks& callbacks) override;
    int32_t disposeBuffers() override;
    // Counts the call; there is no dialog.
    int32_t controlPanel() override;

    // Test side.
    // Runs one buffer switch on the calling thread; false (no host call) when not started or when the buffers no
    // longer match the offered period.
    bool fireBufferSwitch();
    // Sends kDriverResetRequest, unless one was already sent for these buffers.
    void requestReset();
    // Offers only `frames` from now on, as a server changing its period would, and requests a reset.
    void changeBufferSize(int32_t frames);
    [[nodiscard]] int64_t switchCount() const { return switches_.load(); }
    [[nodiscard]] int controlPanelCount() const { return panels_.load(); }
    [[nodiscard]] bool isStarted() const { return started_.load(); }
    [[nodiscard]] bool hasBuffers() const { return frames_.load() != 0; }
    // The bytes the host wrote into an output channel, switch after switch; empty for a channel without a buffer.
    [[nodiscard]] std::vector<unsigned char> recording(int32_t channel) const;

  private:
    friend class VirtualDriverBackend;

    struct Channel
    {
        DriverBufferInfo info;
        std::vector<unsigned char> recorded; // reserved at createBuffers
    };

    bool runSwitch(); // caller holds switchLock_
    void clockLoop();
    int32_t fail(int32_t code, std::string message);
    [[nodiscard]] bool sizeOffered(int32_t frames) const;

    VirtualDriverConfig config_;
    bool initialised_ = false;
    mutable std::mutex lock_; // config_ sizes, error_
    std::string error_;

    std::mutex switchLock_; // held through every switch
    std::vector<unsigned char> storage_;
    std::vector<Channel> channels_; // recorded bytes guarded by recordLock_
    mutable std::mutex recordLock_;
    DriverCallbacks callbacks_;
    bool timeInfo_ = false;
    int32_t half_ = 0;
    int64_t position_ = 0;
    bool resetSent_ = false; // guarded by lock_

    std::atomic<double> rate_;
    std::atomic<int32_t> frames_{0};
    std::atomic<int32_t> offered_{0}; // the preferred size now offered
    std::atomic<bool> started_{false};
    std::atomic<int64_t> switches_{0};
    std::atomic<int> panels_{0};

    std::unique_ptr<os::thread::Thread> clock_;
    std::atomic<bool> clockRunning_{false};
    os::thread::Semaphore clockExited_;

    std::function<void(VirtualDriver*)> releaseHook_; // set by the backend that created the driver
};

// Hands out named virtual drivers and remembers, per name, the live driver and how many were created and released.
class VirtualDriverBackend : public DriverBackendIf
{
  public:
    VirtualDriverBackend();
    ~VirtualDriverBackend() override;

    // Adds a driver; for a name already listed, replaces its config for the drivers created from then on.
    void addDriver(const std::string& name, VirtualDriverConfig config = {});
    std::vector<DriverEntry> drivers() override;
    std::unique_ptr<LowLatencyDriverIf> create(const DriverEntry& entry) override;

    // The driver created last for `name` while it lives (null once released). Valid until the host releases it.
    [[nodiscard]] VirtualDriver* driver(const std::string& name) const;
    [[nodiscard]] int createdCount(const std::string& name) const;
    [[nodiscard]] int releasedCount(const std::string& name) const;

    struct Registry; // shared with the drivers, which report their release to it

  private:
    std::shared_ptr<Registry> registry_;
};

} // namespace platform::audio
