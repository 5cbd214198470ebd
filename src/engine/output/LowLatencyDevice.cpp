#include "engine/output/LowLatencyDevice.h"

#include "engine/ConnectionManager.h"
#include "engine/DeviceClock.h"
#include "os/file/LogFile.h"
#include "os/thread/Thread.h"

#include <algorithm>

// Construction, the configuration operations and the reset thread. The command thread's work is in
// LowLatencyDeviceDriver.cpp, the buffer switch in LowLatencyDeviceSwitch.cpp.

namespace engine::output
{

namespace
{
constexpr const char* kPrefix = "LowLatencyDevice: ";
constexpr size_t kReservedChannels = 64;
// The pauses between the tries of a recovery from a driver that loads but cannot play: the first, doubled up to the
// last.
constexpr unsigned kFirstRetryMilliseconds = 100;
constexpr unsigned kLastRetryMilliseconds = 3200;
// The pause while no server takes the driver's connection: a try then only looks at the server's socket.
constexpr unsigned kServerWatchMilliseconds = 100;
} // namespace

LowLatencyDevice::LowLatencyDevice(std::shared_ptr<platform::audio::DriverBackendIf> backend,
                                   platform::audio::DriverEntry entry, ConnectionManager* connections,
                                   DeviceClockSync* clocks)
    : backend_(std::move(backend))
    , entry_(std::move(entry))
    , connections_(connections != nullptr ? connections : ConnectionManager::instance())
    , clock_(std::make_unique<DeviceClock>(clocks))
    , name_(String("JACK: ") + String::fromUtf8(entry_.description.data(), entry_.description.size()))
    , panel_(entry_.description, [this]() { runnerReaped(); })
    , commands_([this](const DriverCommand& command) { return execute(command); })
{
    previousChannels_.reserve(kReservedChannels);
    setDeviceClock(clock_.get());
    (void)commands_.send(kDriverProbe);
    commands_.shutdown();
    connections_->registerItem(static_cast<SoundDeviceIf*>(this), static_cast<DataReadAbs*>(this), true, false, name(),
                               kOutputDevice | kTopLevelNode, channels(), 2);
}

LowLatencyDevice::~LowLatencyDevice()
{
    connections_->unregisterItem(static_cast<DataReadAbs*>(this));
    panel_.stopCloser();
    panel_.endRunners();
    close();
    stopResetThread(); // a reset it sent still finds the command thread
    if (driverLoaded())
        (void)commands_.send(kDriverReleaseDriver); // a driver a failed dispose kept
    commands_.shutdown();
    setDeviceClock(nullptr);
    clock_.reset();
}

std::vector<std::unique_ptr<SoundDeviceIf>>
LowLatencyDevice::createDevices(const std::shared_ptr<platform::audio::DriverBackendIf>& backend,
                                ConnectionManager* connections, DeviceClockSync* clocks)
{
    std::vector<std::unique_ptr<SoundDeviceIf>> devices;
    if (!backend)
        return devices;
    for (const platform::audio::DriverEntry& entry : backend->drivers())
        devices.push_back(std::make_unique<LowLatencyDevice>(backend, entry, connections, clocks));
    return devices;
}

String LowLatencyDevice::name() const
{
    std::lock_guard<std::mutex> guard(nameLock_);
    return name_;
}

void LowLatencyDevice::setName(const String& name)
{
    std::lock_guard<std::mutex> guard(nameLock_);
    name_ = name;
}

int32_t LowLatencyDevice::sampleRate() const
{
    return static_cast<int32_t>(sampleRate_.load(std::memory_order_acquire));
}

SampleFormat LowLatencyDevice::sampleFormat() const
{
    return SampleFormat(static_cast<SampleFormatType>(formatType_.load(std::memory_order_acquire)));
}

std::vector<SupportedFormat> LowLatencyDevice::supportedFormats() const
{
    // The refresh changes the device's view of its driver, not what the caller sees of the device.
    auto* self = const_cast<LowLatencyDevice*>(this);
    (void)self->commands_.send(kDriverRefreshFormats);
    if (state() == 0)
        self->commands_.shutdown(); // a closed device keeps no command thread for its list
    os::thread::ScopedCriticalSection lock(deviceLock_);
    return supported_;
}

void LowLatencyDevice::reopen(int32_t rate)
{
    // Whole, so that two changes close together end at the one asked last, never at a mix of both.
    std::lock_guard<std::recursive_mutex> order(configurationOrder());
    const int32_t was = state();
    if (was == 0)
        return;
    if (rate <= 0)
        rate = sampleRate();
    if (was == 2)
        stop();
    close();
    if (open(rate, sampleFormat()) && was == 2)
        start();
}

void LowLatencyDevice::setSampleRate(int32_t rate)
{
    reopen(rate);
}

bool LowLatencyDevice::sizeOffered(int32_t frames) const
{
    const int32_t preferred = preferredSize_.load();
    const int32_t least = minSize_.load();
    const int32_t most = maxSize_.load();
    const int32_t step = granularity_.load();
    if (frames <= 0 || preferred <= 0)
        return false;
    if (frames == preferred)
        return true;
    if (frames < least || frames > most)
        return false;
    if (step == -1)
        return (frames & (frames - 1)) == 0;
    return step > 0 && (frames - least) % step == 0;
}

void LowLatencyDevice::setBufferSize(int32_t frames)
{
    if (!sizeOffered(frames)) {
        log_message(kPrefix, "buffer size %d is not supported by %s: it runs with %d frames (from %d to %d, step %d)",
                    frames, entry_.description.c_str(), preferredSize_.load(), minSize_.load(), maxSize_.load(),
                    granularity_.load());
        return;
    }
    requestedSize_.store(frames, std::memory_order_release);
    if (state() == 0) {
        bufferFrames_.store(frames, std::memory_order_release); // the size of the next open
        return;
    }
    reopen(0); // at the rate in use when the reopen runs
}

bool LowLatencyDevice::open(int32_t rate, const SampleFormat& format)
{
    const bool opened = commands_.send(kDriverOpen, rate, format);
    if (opened)
        startResetThread();
    return opened;
}

void LowLatencyDevice::start()
{
    (void)commands_.send(kDriverStart);
}

void LowLatencyDevice::stop()
{
    // Queued behind a reset under way, so that the reset cannot undo it.
    if (commands_.exists() || state() != 0)
        (void)commands_.send(kDriverStop);
}

void LowLatencyDevice::close()
{
    if (commands_.exists() || state() != 0)
        (void)commands_.send(kDriverClose);
    if (state() == 0)
        stopResetThread();
}

bool LowLatencyDevice::queuedFrames(int64_t& frames)
{
    frames = 0;
    return false;
}

void LowLatencyDevice::positions(int64_t& play, int64_t& write)
{
    play = 0;
    write = 0;
}

int32_t LowLatencyDevice::periodFrames(int32_t& frames) const noexcept
{
    frames = bufferFrames_.load(std::memory_order_acquire);
    return frames;
}

void LowLatencyDevice::resetIfRequested()
{
    if (resetRequested_.exchange(false, std::memory_order_acq_rel))
        (void)commands_.send(kDriverReset);
}

int32_t LowLatencyDevice::openControlPanel()
{
    panel_.startCloser();
    (void)commands_.send(kDriverLaunchPanel);
    return 0;
}

void LowLatencyDevice::clearBuffer()
{
    if (state() == 2)
        clearRequested_.store(true, std::memory_order_release);
}

void LowLatencyDevice::setBufferSwitchListener(BufferSwitchListener* listener)
{
    // Once this returns, the old listener is not running and will not run again.
    os::thread::ScopedCriticalSection lock(listenerLock_);
    listener_.store(listener, std::memory_order_release);
}

bool LowLatencyDevice::inputConnected(DataReadAbs*)
{
    inputConnectedToNode();
    return true;
}

void LowLatencyDevice::inputDisconnected(DataReadAbs*)
{
    inputDisconnectedFromNode(inputCount());
}

// ---- reset thread

void LowLatencyDevice::startResetThread()
{
    std::lock_guard<std::mutex> guard(resetLifeLock_);
    if (resetThread_ != nullptr || state() == 0)
        return;
    resetThread_ = std::make_unique<os::thread::Thread>(String("JACK Reset"));
    resetThread_->bind(this, &LowLatencyDevice::resetLoop);
    resetRunning_.store(true, std::memory_order_release);
    if (!resetThread_->start()) {
        resetRunning_.store(false);
        resetThread_.reset();
        log_message(kPrefix, "could not start the reset thread of: %s", entry_.description.c_str());
    }
}

void LowLatencyDevice::stopResetThread()
{
    std::lock_guard<std::mutex> guard(resetLifeLock_);
    if (resetThread_ == nullptr)
        return;
    // A reset it sent is run by the command thread, which waits for nothing of this thread's.
    resetRunning_.store(false, std::memory_order_release);
    resetWake_.post();
    resetExited_.wait(0);
    resetThread_.reset();
}

void LowLatencyDevice::resetLoop()
{
    unsigned pause = 0;  // before the next try of a recovery; 0 while none is due (wait without limit)
    unsigned logged = 0; // the pause last logged in this recovery
    for (;;) {
        (void)resetWake_.wait(pause);
        if (!resetRunning_.load(std::memory_order_acquire))
            break;
        const bool requested = resetRequested_.exchange(false, std::memory_order_acq_rel);
        if (!requested && !recovering()) {
            pause = 0;
            continue;
        }
        bool back = false;
        try {
            back = commands_.send(kDriverReset);
        } catch (...) {
            // Out of memory, say: this try failed, and the thread goes on rather than end the process.
        }
        if (back || !recovering()) {
            pause = 0;
            logged = 0;
            continue;
        }
        // No server: it is looked for at a short fixed pause, so that one started again plays at once. A server that
        // is there and refuses is asked less and less often.
        if (serverMissing_.load(std::memory_order_acquire))
            pause = kServerWatchMilliseconds;
        else
            pause = pause == 0 ? kFirstRetryMilliseconds : std::min(2 * pause, kLastRetryMilliseconds);
        if (pause != logged) {
            logged = pause;
            log_message(kPrefix, "%s: trying again in %u ms", entry_.description.c_str(), pause);
        }
    }
    resetExited_.post(); // last: the owner may delete the thread object now
}

void LowLatencyDevice::runnerReaped()
{
    // A driver that only the panel loaded goes with the last panel.
    if (state() == 0 && driverLoaded() && panel_.runnerCount() == 0) {
        (void)commands_.send(kDriverReleaseDriver);
        if (state() == 0)
            commands_.shutdown();
    }
    os::thread::ScopedCriticalSection lock(listenerLock_);
    if (BufferSwitchListener* listener = listener_.load(std::memory_order_acquire))
        listener->bufferSwitch();
}

} // namespace engine::output
