/*
 * Simulates a low-latency audio driver in memory, with a backend that registers such drivers by
 * name and makes them. A host calls init, createBuffers and start; each switch then clears one
 * half of the output buffers, lets the host's callback fill it and adds the result to a recording.
 * Switches come from a clock thread when the configured speed is above zero, or from
 * fireBufferSwitch. switchLock_ keeps switches apart from buffer changes, recordLock_ guards the
 * recordings, and lock_ guards the error text, size limits and reset state; when several are held,
 * they are taken in that order.
 */
#include "platform/audio/VirtualAsioDriver.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace platform::audio
{

VirtualAsioDriver::VirtualAsioDriver(VirtualAsioConfig config)
    : config_(std::move(config)),
      rate_(config_.sampleRate)
{
}

VirtualAsioDriver::~VirtualAsioDriver()
{
    // Ends the clock thread and waits out a running switch while the members they use still exist.
    // The hook comes last, so the registry counts a release only once the driver is idle.
    stop();
    disposeBuffers();
    if (releaseHook_)
        releaseHook_(this);
}

// Keeps the text for getErrorMessage and hands the code back, so callers can fail in one return
// statement. It takes lock_, which is not recursive, so call it without that lock held.
int32_t VirtualAsioDriver::fail(int32_t code, std::string message)
{
    std::lock_guard<std::mutex> guard(lock_);
    error_ = std::move(message);
    return code;
}

bool VirtualAsioDriver::init(void*)
{
    if (config_.initFails) {
        fail(ASE_NotPresent, config_.initError);
        return false;
    }
    initialised_ = true;
    return true;
}

std::string VirtualAsioDriver::getErrorMessage() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return error_;
}

int32_t VirtualAsioDriver::getChannels(int32_t& inputs, int32_t& outputs)
{
    if (!initialised_)
        return fail(ASE_NotPresent, "the driver is not initialised");
    inputs = config_.inputs;
    outputs = config_.outputs;
    return ASE_OK;
}

int32_t VirtualAsioDriver::getLatencies(int32_t& inputLatency, int32_t& outputLatency)
{
    if (!initialised_)
        return fail(ASE_NotPresent, "the driver is not initialised");
    const int32_t frames = frames_.load();
    std::lock_guard<std::mutex> guard(lock_);
    // One period in both directions: the created buffer size, or the preferred size while no
    // buffers exist.
    inputLatency = outputLatency = frames != 0 ? frames : config_.preferredSize;
    return ASE_OK;
}

int32_t VirtualAsioDriver::getBufferSize(int32_t& minSize, int32_t& maxSize, int32_t& preferredSize,
                                         int32_t& granularity)
{
    if (!initialised_)
        return fail(ASE_NotPresent, "the driver is not initialised");
    std::lock_guard<std::mutex> guard(lock_);
    minSize = config_.minSize;
    maxSize = config_.maxSize;
    preferredSize = config_.preferredSize;
    granularity = config_.granularity;
    return ASE_OK;
}

bool VirtualAsioDriver::sizeOffered(int32_t frames) const
{
    std::lock_guard<std::mutex> guard(lock_);
    // The preferred size passes even when it lies outside the range or off the steps.
    if (frames == config_.preferredSize)
        return true;
    if (frames < config_.minSize || frames > config_.maxSize)
        return false;
    // Powers of two share no bit with the number below them: 256 & 255 is 0 and passes, 384 & 383
    // is 256 and is refused.
    if (config_.granularity == -1)
        return (frames & (frames - 1)) == 0;
    // Only the preferred size was on offer, and it was accepted above; returning here also keeps
    // the remainder below from dividing by zero.
    if (config_.granularity == 0)
        return false;
    // Steps count from the minimum, not from zero: with minimum 64 and step 32, 96 passes (32 % 32
    // = 0) and 100 does not (36 % 32 = 4).
    return (frames - config_.minSize) % config_.granularity == 0;
}

int32_t VirtualAsioDriver::canSampleRate(double sampleRate)
{
    if (!initialised_)
        return fail(ASE_NotPresent, "the driver is not initialised");
    // Rates are compared exactly, so 44100.5 does not match a listed 44100. An unlisted rate is a
    // plain answer here and leaves the error text alone.
    const bool known = std::find(config_.rates.begin(), config_.rates.end(), sampleRate) != config_.rates.end();
    return known ? ASE_OK : ASE_NoClock;
}

int32_t VirtualAsioDriver::getSampleRate(double& sampleRate)
{
    if (!initialised_)
        return fail(ASE_NotPresent, "the driver is not initialised");
    sampleRate = rate_.load();
    return ASE_OK;
}

int32_t VirtualAsioDriver::setSampleRate(double sampleRate)
{
    if (canSampleRate(sampleRate) != ASE_OK)
        return fail(ASE_NoClock, "the virtual driver cannot run at " + std::to_string(sampleRate) + " Hz");
    // A running clock reads the rate anew after each switch, so the new pace applies from the next
    // wait on. The host's sampleRateDidChange is not called.
    rate_.store(sampleRate);
    return ASE_OK;
}

int32_t VirtualAsioDriver::getChannelInfo(AsioChannelInfo& info)
{
    if (!initialised_)
        return fail(ASE_NotPresent, "the driver is not initialised");
    const int32_t count = info.isInput ? config_.inputs : config_.outputs;
    if (info.channel < 0 || info.channel >= count)
        return fail(ASE_InvalidParameter, "no such channel");
    // Active means that the last createBuffers described this channel in this direction;
    // switchLock_ keeps the channel list still during the search.
    info.isActive = false;
    {
        std::lock_guard<std::mutex> guard(switchLock_);
        for (const Channel& channel : channels_)
            info.isActive = info.isActive || (channel.info.isInput == info.isInput &&
                                              channel.info.channelNum == info.channel);
    }
    info.channelGroup = 0;
    info.type = config_.sampleType;
    // Channel numbers start at 0 and names at 1, so output 0 is called "out_1".
    info.name = (info.isInput ? "in_" : "out_") + std::to_string(info.channel + 1);
    return ASE_OK;
}

// Checks every argument before it touches the present buffers, so a refused call leaves them, and
// the caller's infos, as they were.
int32_t VirtualAsioDriver::createBuffers(AsioBufferInfo* infos, int32_t count, int32_t bufferSize,
                                         const AsioCallbacks& callbacks)
{
    if (!initialised_)
        return fail(ASE_NotPresent, "the driver is not initialised");
    if (started_.load())
        return fail(ASE_InvalidMode, "buffers cannot be created while the driver runs");
    if (config_.createBuffersError != ASE_OK)
        return fail(config_.createBuffersError, "the virtual driver refused to create buffers");
    if (infos == nullptr || count <= 0)
        return fail(ASE_InvalidParameter, "no channels were described");
    for (int32_t i = 0; i < count; ++i) {
        const int32_t limit = infos[i].isInput ? config_.inputs : config_.outputs;
        if (infos[i].channelNum < 0 || infos[i].channelNum >= limit)
            return fail(ASE_InvalidParameter, "no such channel: " + std::to_string(infos[i].channelNum));
        // Compares each channel with those before it. The direction counts too: input 0 and output
        // 0 may stand together, output 0 twice may not.
        for (int32_t j = 0; j < i; ++j) {
            if (infos[j].isInput == infos[i].isInput && infos[j].channelNum == infos[i].channelNum)
                return fail(ASE_InvalidParameter, "channel described twice");
        }
    }
    if (!sizeOffered(bufferSize))
        return fail(ASE_InvalidMode, "the virtual driver does not offer " + std::to_string(bufferSize) + " frames");
    disposeBuffers();
    // The host answers on this thread, before any of the driver's locks is taken. Without both
    // callbacks, or with an answer other than 1, plain bufferSwitch is used.
    const bool timeInfo = callbacks.bufferSwitchTimeInfo && callbacks.asioMessage &&
                          callbacks.asioMessage(kAsioSupportsTimeInfo, 0) == 1;

    std::lock_guard<std::mutex> switchGuard(switchLock_);
    const size_t halfBytes = static_cast<size_t>(bufferSize) * asioSampleBytes(config_.sampleType);
    // One zeroed block holds both halves of every channel in turn. With 256 frames of 4 bytes a
    // half is 1024 bytes, so channel entry 1 has its halves at offsets 2048 and 3072.
    storage_.assign(static_cast<size_t>(count) * 2 * halfBytes, 0);
    channels_.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        unsigned char* first = storage_.data() + static_cast<size_t>(i) * 2 * halfBytes;
        infos[i].buffers[0] = first;
        infos[i].buffers[1] = first + halfBytes;
        // Copied after the pointers are set, so the driver's own copy carries them and the
        // caller's array is not needed during switches.
        channels_[static_cast<size_t>(i)].info = infos[i];
        // Reserving the whole recording now lets runSwitch append on the audio thread without
        // allocating; the capacity also serves as the recording's limit.
        if (!infos[i].isInput)
            channels_[static_cast<size_t>(i)].recorded.reserve(static_cast<size_t>(config_.recordFrames) *
                                                               asioSampleBytes(config_.sampleType));
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Written under both locks, because runSwitch reads the callbacks under switchLock_ and
        // requestReset reads them under lock_.
        callbacks_ = callbacks;
        // A new set of buffers may send one reset request of its own.
        resetSent_ = false;
        error_.clear();
    }
    timeInfo_ = timeInfo;
    frames_.store(bufferSize);
    return ASE_OK;
}

int32_t VirtualAsioDriver::disposeBuffers()
{
    // Must come before the locks: the clock thread needs switchLock_ to finish its loop, so
    // waiting for it with that lock held would hang.
    stop();
    std::lock_guard<std::mutex> switchGuard(switchLock_);
    std::lock_guard<std::mutex> recordGuard(recordLock_);
    std::lock_guard<std::mutex> guard(lock_);
    frames_.store(0);
    // The recordings live in the channels and go with them, so read them before disposing.
    channels_.clear();
    storage_.clear();
    callbacks_ = {};
    timeInfo_ = false;
    return ASE_OK;
}

int32_t VirtualAsioDriver::controlPanel()
{
    panels_.fetch_add(1);
    return ASE_OK;
}

int32_t VirtualAsioDriver::start()
{
    if (!initialised_)
        return fail(ASE_NotPresent, "the driver is not initialised");
    if (frames_.load() == 0)
        return fail(ASE_InvalidMode, "no buffers were created");
    if (config_.startFails)
        return fail(ASE_HWMalfunction, "the virtual driver refused to start");
    if (started_.load())
        return ASE_OK;
    {
        std::lock_guard<std::mutex> guard(switchLock_);
        // Each start begins again with half 0 at position 0; recordings made since createBuffers
        // are kept and continued.
        half_ = 0;
        position_ = 0;
        started_.store(true);
    }
    // With a speed of 0 or less no thread is made, and switches happen only through
    // fireBufferSwitch.
    if (config_.clockSpeed > 0) {
        clock_ = std::make_unique<os::thread::WindowsThread>(String("Virtual ASIO clock"));
        clock_->bind(this, &VirtualAsioDriver::clockLoop);
        // Set before the thread starts, because clockLoop tests it at once and would otherwise
        // leave without a single switch.
        clockRunning_.store(true);
        if (!clock_->start()) {
            // Cleared so that stop() does not wait for an exit signal that no thread will post.
            clockRunning_.store(false);
            clock_.reset();
        }
    }
    return ASE_OK;
}

int32_t VirtualAsioDriver::stop()
{
    // Cleared first, so a switch that gets the lock from now on does nothing.
    started_.store(false);
    // The exchange lets one caller only wait for the exit signal, which clockLoop posts once per
    // run; repeated stops skip this step.
    if (clockRunning_.exchange(false)) {
        clockExited_.wait(0);
        clock_.reset();
    }
    // Waits for a switch fired from another thread to end.
    std::lock_guard<std::mutex> guard(switchLock_);
    return ASE_OK;
}

bool VirtualAsioDriver::fireBufferSwitch()
{
    std::lock_guard<std::mutex> guard(switchLock_);
    return runSwitch();
}

// Performs one period; the caller holds switchLock_. The host's callback runs under that lock, so
// calling stop() from inside it would deadlock.
bool VirtualAsioDriver::runSwitch()
{
    const int32_t frames = frames_.load();
    const int32_t offered = offered_.load();
    // After changeBufferSize the old buffers no longer fit: with 512 frames created and 256
    // offered, nothing is switched until createBuffers is called with 256.
    if (!started_.load() || frames == 0 || (offered != 0 && offered != frames))
        return false;
    const int32_t index = half_;
    const size_t bytes = static_cast<size_t>(frames) * asioSampleBytes(config_.sampleType);
    // Clearing before the callback makes a channel the host leaves alone play and record silence
    // instead of its sound from two periods ago.
    for (Channel& channel : channels_) {
        if (!channel.info.isInput)
            std::memset(channel.info.buffers[index], 0, bytes);
    }
    if (timeInfo_) {
        ASIOTime time;
        // The position counts the frames before this period: with 512 frames the switches report
        // 0, 512, 1024.
        time.samplePosition = position_;
        time.systemTime = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count();
        time.sampleRate = rate_.load();
        time.flags = ASIOTime::kSystemTimeValid | ASIOTime::kSamplePositionValid | ASIOTime::kSampleRateValid;
        callbacks_.bufferSwitchTimeInfo(time, index, true);
    } else if (callbacks_.bufferSwitch) {
        callbacks_.bufferSwitch(index, true);
    }
    {
        std::lock_guard<std::mutex> recordGuard(recordLock_);
        for (Channel& channel : channels_) {
            std::vector<unsigned char>& recorded = channel.recorded;
            // Only whole halves are recorded, and once the next one would exceed the reserved
            // capacity the channel's recording ends while switching goes on.
            if (channel.info.isInput || recorded.size() + bytes > recorded.capacity())
                continue;
            const auto* half = static_cast<const unsigned char*>(channel.info.buffers[index]);
            recorded.insert(recorded.end(), half, half + bytes);
        }
    }
    half_ = index ^ 1;
    position_ += frames;
    switches_.fetch_add(1);
    return true;
}

// Runs on the clock thread until stop() clears clockRunning_. The lock is released before
// sleeping, so other calls can get in between periods.
void VirtualAsioDriver::clockLoop()
{
    using Clock = std::chrono::steady_clock;
    auto next = Clock::now();
    while (clockRunning_.load()) {
        {
            std::lock_guard<std::mutex> guard(switchLock_);
            runSwitch();
        }
        // 480 frames at 48000 Hz and speed 2 give 480 / 96000 = 0.005 s, thus 5,000,000 ns between
        // switches.
        const double seconds = static_cast<double>(frames_.load()) / (rate_.load() * config_.clockSpeed);
        // Adding to the planned time, not the current one, keeps delays from piling up; after a
        // late switch the next sleeps are shorter or none.
        next += std::chrono::nanoseconds(static_cast<int64_t>(seconds * 1e9));
        std::this_thread::sleep_until(next);
    }
    clockExited_.post();
}

// Sends at most one request per set of buffers. The callback is copied under the lock but called
// without it, so the host may call back into methods that take lock_.
void VirtualAsioDriver::requestReset()
{
    std::function<int32_t(int32_t, int32_t)> message;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (resetSent_ || !callbacks_.asioMessage)
            return;
        resetSent_ = true;
        message = callbacks_.asioMessage;
    }
    message(kAsioResetRequest, 0);
}

// Makes the given size the only one on offer, then asks the host to start afresh. The lock ends
// before requestReset, which takes it again.
void VirtualAsioDriver::changeBufferSize(int32_t frames)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        config_.minSize = config_.maxSize = config_.preferredSize = frames;
        config_.granularity = 0;
    }
    offered_.store(frames);
    requestReset();
}

// Returns a copy of what the output played since createBuffers, in the driver's sample type; empty
// for a channel without an output buffer.
std::vector<unsigned char> VirtualAsioDriver::recording(int32_t channel) const
{
    std::lock_guard<std::mutex> guard(recordLock_);
    for (const Channel& c : channels_) {
        if (!c.info.isInput && c.info.channelNum == channel)
            return c.recorded;
    }
    return {};
}

// The record of drivers by name, shared by the backend and, through weak references, by the
// release hooks of its drivers. Its lock guards all entries.
struct VirtualAsioBackend::Registry
{
    struct Entry
    {
        std::string name;
        VirtualAsioConfig config;
        // The newest driver made under this name, not owned; null before the first and after that
        // one's release.
        VirtualAsioDriver* live = nullptr;
        int created = 0;
        int released = 0;
    };
    mutable std::mutex lock;
    std::vector<Entry> entries;

    // Call with the lock held. The pointer may dangle once an entry is added, since the vector can
    // move its elements.
    Entry* find(const std::string& name)
    {
        for (Entry& e : entries) {
            if (e.name == name)
                return &e;
        }
        return nullptr;
    }
};

VirtualAsioBackend::VirtualAsioBackend()
    : registry_(std::make_shared<Registry>())
{
}

VirtualAsioBackend::~VirtualAsioBackend() = default;

// A known name gets the new settings but keeps its list position, counts and live driver.
void VirtualAsioBackend::addDriver(const std::string& name, VirtualAsioConfig config)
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

std::vector<AsioDriverEntry> VirtualAsioBackend::drivers()
{
    std::lock_guard<std::mutex> guard(registry_->lock);
    std::vector<AsioDriverEntry> out;
    // The size before each push is the entry's index, so the list is numbered 0, 1, 2 in the order
    // of adding.
    for (const Registry::Entry& e : registry_->entries)
        out.push_back({static_cast<int32_t>(out.size()), e.name, e.name});
    return out;
}

std::unique_ptr<AsioDriverIf> VirtualAsioBackend::create(const AsioDriverEntry& entry)
{
    std::lock_guard<std::mutex> guard(registry_->lock);
    Registry::Entry* e = registry_->find(entry.id);
    if (e == nullptr)
        return nullptr;
    auto driver = std::make_unique<VirtualAsioDriver>(e->config);
    // A weak reference lets a driver outlive the backend: its hook then finds no registry and does
    // nothing.
    std::weak_ptr<Registry> registry = registry_;
    // The hook looks the entry up by name again, because a pointer to it might no longer hold by
    // then.
    const std::string name = e->name;
    driver->releaseHook_ = [registry, name](VirtualAsioDriver* released) {
        if (auto r = registry.lock()) {
            std::lock_guard<std::mutex> hookGuard(r->lock);
            if (Registry::Entry* found = r->find(name)) {
                ++found->released;
                // When a second driver of the same name was made before the first went away,
                // releasing the first must not clear the pointer to the second.
                if (found->live == released)
                    found->live = nullptr;
            }
        }
    };
    e->live = driver.get();
    ++e->created;
    return driver;
}

// The pointer is borrowed: it is valid only until the owner of the driver destroys it.
VirtualAsioDriver* VirtualAsioBackend::driver(const std::string& name) const
{
    std::lock_guard<std::mutex> guard(registry_->lock);
    const Registry::Entry* e = registry_->find(name);
    return e != nullptr ? e->live : nullptr;
}

int VirtualAsioBackend::createdCount(const std::string& name) const
{
    std::lock_guard<std::mutex> guard(registry_->lock);
    const Registry::Entry* e = registry_->find(name);
    return e != nullptr ? e->created : 0;
}

// Compared with createdCount, this tells whether drivers of the name are still alive; both give 0
// for an unknown name.
int VirtualAsioBackend::releasedCount(const std::string& name) const
{
    std::lock_guard<std::mutex> guard(registry_->lock);
    const Registry::Entry* e = registry_->find(name);
    return e != nullptr ? e->released : 0;
}

} // namespace platform::audio
