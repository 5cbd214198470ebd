/*
 * Plays the part of a sound driver without any sound system and keeps what the host plays, while a
 * backend hands out such drivers by name. Calls go init, createBuffers, start; from then on the
 * periods are driven by a clock thread or one at a time by fireBufferSwitch, and both ways meet in
 * runSwitch. Stopping waits for the period in progress, and disposing stops first. Three locks
 * divide the shared state: switchLock_ for the period and its buffers, recordLock_ for recorded
 * sound, lock_ for error text, size limits and reset state, nested in this order.
 */
#include "platform/audio/VirtualDriver.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace platform::audio
{

VirtualDriver::VirtualDriver(VirtualDriverConfig config)
    : config_(std::move(config))
    , rate_(config_.sampleRate)
{}

VirtualDriver::~VirtualDriver()
{
    // After these two calls no thread is inside the driver, so the hook can report the release
    // while the object is still whole.
    stop();
    disposeBuffers();
    if (releaseHook_)
        releaseHook_(this);
}

// Returns the code it was given, so a failing method can record its reason and leave in one step.
// Callers must have let go of lock_, since it is taken here.
int32_t VirtualDriver::fail(int32_t code, std::string message)
{
    std::lock_guard<std::mutex> guard(lock_);
    error_ = std::move(message);
    return code;
}

bool VirtualDriver::init(void*)
{
    if (config_.initFails) {
        fail(kDriverNotPresent, config_.initError);
        return false;
    }
    initialised_ = true;
    return true;
}

std::string VirtualDriver::getErrorMessage() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return error_;
}

int32_t VirtualDriver::getChannels(int32_t& inputs, int32_t& outputs)
{
    if (!initialised_)
        return fail(kDriverNotPresent, "the driver is not initialised");
    inputs = config_.inputs;
    outputs = config_.outputs;
    return kDriverOk;
}

int32_t VirtualDriver::getLatencies(int32_t& inputLatency, int32_t& outputLatency)
{
    if (!initialised_)
        return fail(kDriverNotPresent, "the driver is not initialised");
    const int32_t frames = frames_.load();
    std::lock_guard<std::mutex> guard(lock_);
    // Reports the size in use, or the preferred size as a forecast before createBuffers; input and
    // output are the same.
    inputLatency = outputLatency = frames != 0 ? frames : config_.preferredSize;
    return kDriverOk;
}

int32_t VirtualDriver::getBufferSize(int32_t& minSize, int32_t& maxSize, int32_t& preferredSize, int32_t& granularity)
{
    if (!initialised_)
        return fail(kDriverNotPresent, "the driver is not initialised");
    std::lock_guard<std::mutex> guard(lock_);
    minSize = config_.minSize;
    maxSize = config_.maxSize;
    preferredSize = config_.preferredSize;
    granularity = config_.granularity;
    return kDriverOk;
}

bool VirtualDriver::sizeOffered(int32_t frames) const
{
    std::lock_guard<std::mutex> guard(lock_);
    // Checked first, so the preferred size needs to satisfy neither the range nor the granularity.
    if (frames == config_.preferredSize)
        return true;
    if (frames < config_.minSize || frames > config_.maxSize)
        return false;
    // A power of two has a single bit set, which subtracting one clears: 512 & 511 is 0, while 768
    // & 767 is 512 and is refused.
    if (config_.granularity == -1)
        return (frames & (frames - 1)) == 0;
    // Granularity 0 offers the preferred size alone, which has already returned; going on would
    // also take a remainder by zero.
    if (config_.granularity == 0)
        return false;
    // The steps start at the minimum: from 100 in steps of 50, 200 is offered (100 % 50 = 0) and
    // 220 is not (120 % 50 = 20).
    return (frames - config_.minSize) % config_.granularity == 0;
}

int32_t VirtualDriver::canSampleRate(double sampleRate)
{
    if (!initialised_)
        return fail(kDriverNotPresent, "the driver is not initialised");
    // The rate has to equal a listed one exactly. A rate that is not listed sets no error text
    // here; setSampleRate does that.
    const bool known = std::find(config_.rates.begin(), config_.rates.end(), sampleRate) != config_.rates.end();
    return known ? kDriverOk : kDriverNoClock;
}

int32_t VirtualDriver::getSampleRate(double& sampleRate)
{
    if (!initialised_)
        return fail(kDriverNotPresent, "the driver is not initialised");
    sampleRate = rate_.load();
    return kDriverOk;
}

int32_t VirtualDriver::setSampleRate(double sampleRate)
{
    // A refused rate leaves the current one in place. The message prints six decimals, such as
    // "96000.000000 Hz".
    if (canSampleRate(sampleRate) != kDriverOk)
        return fail(kDriverNoClock, "the virtual driver cannot run at " + std::to_string(sampleRate) + " Hz");
    rate_.store(sampleRate);
    return kDriverOk;
}

int32_t VirtualDriver::getChannelInfo(DriverChannelInfo& info)
{
    if (!initialised_)
        return fail(kDriverNotPresent, "the driver is not initialised");
    const int32_t count = info.isInput ? config_.inputs : config_.outputs;
    if (info.channel < 0 || info.channel >= count)
        return fail(kDriverInvalidParameter, "no such channel");
    // Looks for a created buffer with the same number and direction; the lock keeps createBuffers
    // and disposeBuffers from changing the list meanwhile.
    info.isActive = false;
    {
        std::lock_guard<std::mutex> guard(switchLock_);
        for (const Channel& channel : channels_)
            info.isActive =
                info.isActive || (channel.info.isInput == info.isInput && channel.info.channelNum == info.channel);
    }
    info.channelGroup = 0;
    info.type = config_.sampleType;
    // The number in the name is one higher than the channel: input 1 is "in_2".
    info.name = (info.isInput ? "in_" : "out_") + std::to_string(info.channel + 1);
    return kDriverOk;
}

// All refusals come before disposeBuffers, so after a failed call the earlier buffers are still
// usable. After a success the pointers in infos are valid until the next dispose.
int32_t VirtualDriver::createBuffers(DriverBufferInfo* infos, int32_t count, int32_t bufferSize,
                                     const DriverCallbacks& callbacks)
{
    if (!initialised_)
        return fail(kDriverNotPresent, "the driver is not initialised");
    if (started_.load())
        return fail(kDriverInvalidMode, "buffers cannot be created while the driver runs");
    if (config_.createBuffersError != kDriverOk)
        return fail(config_.createBuffersError, "the virtual driver refused to create buffers");
    if (infos == nullptr || count <= 0)
        return fail(kDriverInvalidParameter, "no channels were described");
    for (int32_t i = 0; i < count; ++i) {
        const int32_t limit = infos[i].isInput ? config_.inputs : config_.outputs;
        if (infos[i].channelNum < 0 || infos[i].channelNum >= limit)
            return fail(kDriverInvalidParameter, "no such channel: " + std::to_string(infos[i].channelNum));
        // A pair is a duplicate only when number and direction both agree, since an input and an
        // output may share a number.
        for (int32_t j = 0; j < i; ++j) {
            if (infos[j].isInput == infos[i].isInput && infos[j].channelNum == infos[i].channelNum)
                return fail(kDriverInvalidParameter, "channel described twice");
        }
    }
    if (!sizeOffered(bufferSize))
        return fail(kDriverInvalidMode, "the virtual driver does not offer " + std::to_string(bufferSize) + " frames");
    disposeBuffers();
    // Asked once per set of buffers and before the locks are taken, as this runs the host's code
    // on the calling thread. The answer is kept for all switches of the set.
    const bool timeInfo = callbacks.bufferSwitchTimeInfo && callbacks.driverMessage &&
                          callbacks.driverMessage(kDriverSupportsTimeInfo, 0) == 1;

    std::lock_guard<std::mutex> switchGuard(switchLock_);
    const size_t halfBytes = static_cast<size_t>(bufferSize) * driverSampleBytes(config_.sampleType);
    // All halves lie in one block filled with zeros. Two channels of 128 frames at 4 bytes need 2
    // * 2 * 512 = 2048 bytes, the second starting at 1024.
    storage_.assign(static_cast<size_t>(count) * 2 * halfBytes, 0);
    channels_.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        unsigned char* first = storage_.data() + static_cast<size_t>(i) * 2 * halfBytes;
        infos[i].buffers[0] = first;
        infos[i].buffers[1] = first + halfBytes;
        // The copy is made once both pointers are filled in, as runSwitch reaches the memory
        // through it.
        channels_[static_cast<size_t>(i)].info = infos[i];
        // Inputs are not recorded. For outputs the memory is set aside here because runSwitch must
        // not allocate, and it stops recording at this capacity.
        if (!infos[i].isInput)
            channels_[static_cast<size_t>(i)].recorded.reserve(static_cast<size_t>(config_.recordFrames) *
                                                               driverSampleBytes(config_.sampleType));
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Both locks are held for this: a switch reads the callbacks under switchLock_, a reset
        // request under lock_.
        callbacks_ = callbacks;
        // Allows one reset request for the new buffers; the previous set may have used up its own.
        resetSent_ = false;
        error_.clear();
    }
    timeInfo_ = timeInfo;
    frames_.store(bufferSize);
    return kDriverOk;
}

int32_t VirtualDriver::disposeBuffers()
{
    // Called before any lock is taken, since stop() takes switchLock_ itself and waits for a
    // thread that needs it.
    stop();
    std::lock_guard<std::mutex> switchGuard(switchLock_);
    std::lock_guard<std::mutex> recordGuard(recordLock_);
    std::lock_guard<std::mutex> guard(lock_);
    frames_.store(0);
    // This also drops the recorded sound, which is kept per channel; recording() returns nothing
    // afterwards.
    channels_.clear();
    storage_.clear();
    callbacks_ = {};
    timeInfo_ = false;
    return kDriverOk;
}

int32_t VirtualDriver::controlPanel()
{
    panels_.fetch_add(1);
    return kDriverOk;
}

int32_t VirtualDriver::start()
{
    if (!initialised_)
        return fail(kDriverNotPresent, "the driver is not initialised");
    if (frames_.load() == 0)
        return fail(kDriverInvalidMode, "no buffers were created");
    if (config_.startFails)
        return fail(kDriverHardwareFault, "the virtual driver refused to start");
    if (started_.load())
        return kDriverOk;
    {
        // Taking the lock makes half, position and started flag change together as seen by a
        // switch fired from another thread.
        std::lock_guard<std::mutex> guard(switchLock_);
        half_ = 0;
        position_ = 0;
        started_.store(true);
    }
    // Only a positive speed makes a clock; otherwise the caller steps the driver with
    // fireBufferSwitch.
    if (config_.clockSpeed > 0) {
        clock_ = std::make_unique<os::thread::Thread>(String("Virtual driver clock"));
        clock_->bind(this, &VirtualDriver::clockLoop);
        // Has to be true before the thread runs, or its loop would end at the first test.
        clockRunning_.store(true);
        if (!clock_->start()) {
            // Without a running thread nobody posts clockExited_, so the flag must be down or
            // stop() would wait for it.
            clockRunning_.store(false);
            clock_.reset();
        }
    }
    return kDriverOk;
}

int32_t VirtualDriver::stop()
{
    // The flag falls before any waiting, so periods that have not yet begun are refused by
    // runSwitch.
    started_.store(false);
    // True only for the call that ends a running clock, so each exit signal is waited for once.
    // The wait can last for the rest of the clock's current sleep.
    if (clockRunning_.exchange(false)) {
        clockExited_.wait(0);
        clock_.reset();
    }
    // Waits for a switch fired from another thread to end.
    std::lock_guard<std::mutex> guard(switchLock_);
    return kDriverOk;
}

// Runs one period on the calling thread and tells whether it took place; false when stopped,
// without buffers, or when another size is on offer.
bool VirtualDriver::fireBufferSwitch()
{
    std::lock_guard<std::mutex> guard(switchLock_);
    return runSwitch();
}

// Expects switchLock_ to be held and keeps it during the host's callback. That is what lets stop()
// promise that no switch is running, and why the callback must not call it.
bool VirtualDriver::runSwitch()
{
    const int32_t frames = frames_.load();
    const int32_t offered = offered_.load();
    // Once changeBufferSize has named a size, buffers of another size stand still: 256 offered
    // against 1024 created gives false until the host makes new ones.
    if (!started_.load() || frames == 0 || (offered != 0 && offered != frames))
        return false;
    const int32_t index = half_;
    const size_t bytes = static_cast<size_t>(frames) * driverSampleBytes(config_.sampleType);
    // The half still holds what was written two switches earlier, so it is wiped before the host
    // gets it.
    for (Channel& channel : channels_) {
        if (!channel.info.isInput)
            std::memset(channel.info.buffers[index], 0, bytes);
    }
    if (timeInfo_) {
        DriverTime time;
        // Taken before this period is added: the third switch of 256 frames reports 512.
        time.samplePosition = position_;
        time.systemTime =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count();
        time.sampleRate = rate_.load();
        time.flags = DriverTime::kSystemTimeValid | DriverTime::kSamplePositionValid | DriverTime::kSampleRateValid;
        callbacks_.bufferSwitchTimeInfo(time, index, true);
    } else if (callbacks_.bufferSwitch) {
        callbacks_.bufferSwitch(index, true);
    }
    {
        // recordLock_ is taken only after the callback, so recording() on another thread does not
        // wait for the host's work.
        std::lock_guard<std::mutex> recordGuard(recordLock_);
        for (Channel& channel : channels_) {
            std::vector<unsigned char>& recorded = channel.recorded;
            // A half that does not fit whole is left out. If the capacity is 4000 bytes and a half
            // has 2048, the first is kept and the second, reaching 4096, is not.
            if (channel.info.isInput || recorded.size() + bytes > recorded.capacity())
                continue;
            const auto* half = static_cast<const unsigned char*>(channel.info.buffers[index]);
            recorded.insert(recorded.end(), half, half + bytes);
        }
    }
    // Flips 0 to 1 and 1 to 0 for the next period.
    half_ = index ^ 1;
    position_ += frames;
    switches_.fetch_add(1);
    return true;
}

// The clock thread's loop: one period, then a sleep outside the lock, until stop() clears the
// flag. The signal at the end is what stop() waits for.
void VirtualDriver::clockLoop()
{
    using Clock = std::chrono::steady_clock;
    auto next = Clock::now();
    while (clockRunning_.load()) {
        {
            std::lock_guard<std::mutex> guard(switchLock_);
            runSwitch();
        }
        // 441 frames at 44100 Hz last 0.01 s at speed 1 and 0.001 s at speed 10. Rate changes are
        // picked up here.
        const double seconds = static_cast<double>(frames_.load()) / (rate_.load() * config_.clockSpeed);
        // The deadline moves on by exact periods, so a slow callback is caught up by shorter
        // sleeps and the average pace holds.
        next += std::chrono::nanoseconds(static_cast<int64_t>(seconds * 1e9));
        std::this_thread::sleep_until(next);
    }
    clockExited_.post();
}

// Does nothing when this set of buffers has already sent its request or the host gave no
// driverMessage. The call is made after unlocking, on the thread that called this method.
void VirtualDriver::requestReset()
{
    std::function<int32_t(int32_t, int32_t)> message;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (resetSent_ || !callbacks_.driverMessage)
            return;
        resetSent_ = true;
        message = callbacks_.driverMessage;
    }
    message(kDriverResetRequest, 0);
}

// Stands in for a sound system that changes its period: only the new size is offered, switches at
// another size stop, and the host is asked to reload.
void VirtualDriver::changeBufferSize(int32_t frames)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        config_.minSize = config_.maxSize = config_.preferredSize = frames;
        config_.granularity = 0;
    }
    offered_.store(frames);
    requestReset();
}

// The bytes are those left in each half after the host's callback, one period after another;
// silence is included. An output without buffers gives an empty result.
std::vector<unsigned char> VirtualDriver::recording(int32_t channel) const
{
    std::lock_guard<std::mutex> guard(recordLock_);
    for (const Channel& c : channels_) {
        if (!c.info.isInput && c.info.channelNum == channel)
            return c.recorded;
    }
    return {};
}

// Holds settings, counts and the live driver for each name. The backend owns it; the hooks of its
// drivers only reach it while it exists.
struct VirtualDriverBackend::Registry
{
    struct Entry
    {
        std::string name;
        VirtualDriverConfig config;
        // A borrowed pointer to the latest driver of this name, cleared by that driver's release
        // hook.
        VirtualDriver* live = nullptr;
        int created = 0;
        int released = 0;
    };
    mutable std::mutex lock;
    std::vector<Entry> entries;

    // Searches under the caller's lock; use the result before unlocking, because a later addDriver
    // may move the entries.
    Entry* find(const std::string& name)
    {
        for (Entry& e : entries) {
            if (e.name == name)
                return &e;
        }
        return nullptr;
    }
};

VirtualDriverBackend::VirtualDriverBackend()
    : registry_(std::make_shared<Registry>())
{}

VirtualDriverBackend::~VirtualDriverBackend() = default;

// Adding a name again replaces its settings only: drivers already made work on their own copy, and
// the counts go on.
void VirtualDriverBackend::addDriver(const std::string& name, VirtualDriverConfig config)
{
    std::lock_guard<std::mutex> guard(registry_->lock);
    for (Registry::Entry& entry : registry_->entries) {
        if (entry.name == name) {
            entry.config = std::move(config); // for the drivers made from now on
            return;
        }
    }
    registry_->entries.push_back({name, std::move(config)});
}

std::vector<DriverEntry> VirtualDriverBackend::drivers()
{
    std::lock_guard<std::mutex> guard(registry_->lock);
    std::vector<DriverEntry> out;
    // The name serves both as the id that create() looks up and as the text shown to the user.
    for (const Registry::Entry& e : registry_->entries)
        out.push_back({static_cast<int32_t>(out.size()), e.name, e.name});
    return out;
}

std::unique_ptr<LowLatencyDriverIf> VirtualDriverBackend::create(const DriverEntry& entry)
{
    std::lock_guard<std::mutex> guard(registry_->lock);
    Registry::Entry* e = registry_->find(entry.id);
    if (e == nullptr)
        return nullptr;
    auto driver = std::make_unique<VirtualDriver>(e->config);
    // The hook must not own the registry, so that drivers destroyed after the backend simply skip
    // the bookkeeping.
    std::weak_ptr<Registry> registry = registry_;
    // The name is captured in place of the entry pointer, which a growing vector could leave
    // dangling.
    const std::string name = e->name;
    driver->releaseHook_ = [registry, name](VirtualDriver* released) {
        if (auto r = registry.lock()) {
            std::lock_guard<std::mutex> hookGuard(r->lock);
            if (Registry::Entry* found = r->find(name)) {
                ++found->released;
                // A replacement may already be live when the old driver goes; only the driver that
                // is still the registered one clears the pointer.
                if (found->live == released)
                    found->live = nullptr;
            }
        }
    };
    e->live = driver.get();
    ++e->created;
    return driver;
}

// Gives access to the driver a host holds, or null when the name is unknown or its latest driver
// is gone. The caller must not keep it past the host's release.
VirtualDriver* VirtualDriverBackend::driver(const std::string& name) const
{
    std::lock_guard<std::mutex> guard(registry_->lock);
    const Registry::Entry* e = registry_->find(name);
    return e != nullptr ? e->live : nullptr;
}

int VirtualDriverBackend::createdCount(const std::string& name) const
{
    std::lock_guard<std::mutex> guard(registry_->lock);
    const Registry::Entry* e = registry_->find(name);
    return e != nullptr ? e->created : 0;
}

// Counts finished destructions, as the hook runs at the end of the driver's destructor body; a
// driver still in use is missing from it.
int VirtualDriverBackend::releasedCount(const std::string& name) const
{
    std::lock_guard<std::mutex> guard(registry_->lock);
    const Registry::Entry* e = registry_->find(name);
    return e != nullptr ? e->released : 0;
}

} // namespace platform::audio
