/*
 * Carries out each driver command by moving the device between state 0 (closed), 1 (open) and 2
 * (playing). Opening is a chain in which each step needs the one before: load, rate, channels,
 * sizes, callback slot, buffers, sample format; a step that fails undoes what was already built.
 * What the driver reports is kept in atomics, so queries from other threads can still answer after
 * the driver is released. A reset reuses the same stop, close, open and start steps, and its
 * recovery fields let a later command resume one that failed.
 */
#include "engine/output/LowLatencyDevice.h"

#include "engine/DeviceClock.h"
#include "engine/output/DriverCallbackSlots.h"
#include "engine/output/DriverSampleTypes.h"
#include "os/file/LogFile.h"
#include "os/thread/Thread.h"

#include <algorithm>
#include <chrono>

// The device's command thread: everything that loads, calls or releases the driver.

namespace engine::output
{

using namespace platform::audio;

namespace
{
constexpr const char* kPrefix = "LowLatencyDevice: ";
// Tried in this order when the driver can run neither at the requested rate nor at its current one.
constexpr double kFallbackRates[] = {44100, 48000, 88200, 96000, 192000, 22050, 16000, 8000};
// The rates the supported-formats list is made of.
constexpr int32_t kListedRates[] = {8000, 11025, 22050, 44100, 48000, 88200, 96000, 192000};
} // namespace

// The result goes back to the waiting sender. Open, close, start and stop end a recovery before
// they act, so even one that then fails leaves nothing for the reset thread to retry. Reset does
// not, because resetDriver() needs those fields to know that it is a retry.
bool LowLatencyDevice::execute(const DriverCommand& command)
{
    switch (command.type) {
    case kDriverLoadDriver:
        return loadDriver();
    case kDriverReleaseDriver:
        // A device in use keeps its driver.
        if (state() == 0)
            releaseDriver();
        return true;
    case kDriverOpen:
        endRecovery();
        return openDriver(command.rate);
    case kDriverClose:
        endRecovery();
        closeDriver();
        return true;
    case kDriverStart:
        endRecovery();
        return startDriver();
    case kDriverStop:
        endRecovery();
        return stopDriver();
    case kDriverProbe:
        return probe();
    case kDriverRefreshFormats:
        return refreshFormats();
    case kDriverReset:
        return resetDriver();
    case kDriverLaunchPanel:
        return launchPanel();
    default:
        return false;
    }
}

// Does nothing when a driver is already loaded. driver_ is set after init() has succeeded, so
// elsewhere a non-null driver_ means an initialised one.
bool LowLatencyDevice::loadDriver()
{
    if (driver_ != nullptr)
        return true;
    // Cleared for a new driver, so that stopDriver() waits for this driver's first buffer switch
    // and is not satisfied by one from its predecessor.
    callbackSeen_.store(false);
    startedOnce_.store(false);
    std::unique_ptr<LowLatencyDriverIf> driver = backend_->create(entry_);
    if (driver == nullptr) {
        log_message(kPrefix, "could not open the JACK driver for: %s", entry_.description.c_str());
        return false;
    }
    if (!driver->init(nullptr)) {
        const std::string why = driver->getErrorMessage();
        // A recovery that looks for the server every 0.1 s says why once, not at every try.
        if (!recovering_.load(std::memory_order_acquire) || why != lastLoadFailure_) {
            log_message(kPrefix, "could not open the JACK driver for: %s: %s", entry_.description.c_str(), why.c_str());
            lastLoadFailure_ = why;
        }
        serverMissing_.store(true, std::memory_order_release);
        return false; // the driver is released here
    }
    serverMissing_.store(false, std::memory_order_release);
    driver_ = std::move(driver);
    driverLoaded_.store(true, std::memory_order_release);
    return true;
}

// Leaves state_, the buffers and the callback slot alone; callers deal with those themselves.
void LowLatencyDevice::releaseDriver()
{
    if (driver_ == nullptr)
        return;
    // A panel's runner uses the driver until its dialog closes.
    panel_.endRunners();
    // Destroying the driver is its release, also for one started and never called back: the driver stops without
    // waiting on a server that does not answer.
    driver_.reset();
    driverLoaded_.store(false, std::memory_order_release);
}

// The facts read here stay in the atomics after the driver has gone. The rate result is ignored,
// so channels and sizes are still read from a driver that cannot tell its rate.
bool LowLatencyDevice::probe()
{
    if (!loadDriver())
        return false;
    (void)setRate(kDefaultSampleRate);
    const bool known = readChannels() && readBufferSizes();
    // If the first probe could not read the sizes, preferredSize_ is still -1 and bufferFrames_
    // becomes -1 as well.
    bufferFrames_.store(framesToCreate(), std::memory_order_release);
    releaseDriver();
    return known;
}

// False means the driver could not report its current rate. True does not promise `requested`:
// callers must read sampleRate_ for the outcome. Example: 96000 is asked of a driver that runs at
// 48000 and accepts nothing else. Both checks of 96000 fail, the fallback list skips 44100 and
// takes 48000, and sampleRate_ becomes 48000.
bool LowLatencyDevice::setRate(double requested)
{
    double current = 0;
    if (driver_->getSampleRate(current) != kDriverOk)
        return false;
    double confirmed = 0;
    // A rate already in use is accepted without touching the driver. Otherwise the new rate counts
    // as confirmed when the driver reads back exactly that value.
    if (current == requested ||
        (driver_->canSampleRate(requested) == kDriverOk && driver_->setSampleRate(requested) == kDriverOk &&
         driver_->getSampleRate(confirmed) == kDriverOk && confirmed == requested)) {
        sampleRate_.store(requested, std::memory_order_release);
        return true;
    }
    if (current <= 0 || current > 256000) {
        if (driver_->setSampleRate(current) == kDriverOk && driver_->getSampleRate(confirmed) == kDriverOk &&
            confirmed == current)
            sampleRate_.store(current, std::memory_order_release);
        return true;
    }
    if (driver_->canSampleRate(requested) == kDriverOk) {
        (void)driver_->setSampleRate(requested);
        sampleRate_.store(requested, std::memory_order_release);
        return true;
    }
    for (double rate : kFallbackRates) {
        if (driver_->canSampleRate(rate) == kDriverOk) {
            (void)driver_->setSampleRate(rate);
            sampleRate_.store(rate, std::memory_order_release);
            return true;
        }
    }
    // No listed rate was accepted: sampleRate_ keeps its earlier value.
    return true;
}

// Reads into locals, so a failed call leaves the previous counts in place. The counts are stored
// as reported; createBuffers() applies the kMaxChannels limit.
bool LowLatencyDevice::readChannels()
{
    int32_t inputs = -1;
    int32_t outputs = -1;
    if (driver_->getChannels(inputs, outputs) != kDriverOk)
        return false;
    inputs_.store(inputs, std::memory_order_release);
    outputs_.store(outputs, std::memory_order_release);
    return true;
}

// Must run before framesToCreate(), which checks the requested size against these values and falls
// back to the preferred one.
bool LowLatencyDevice::readBufferSizes()
{
    int32_t least = 0;
    int32_t most = 0;
    int32_t preferred = 0;
    int32_t step = 0;
    if (driver_->getBufferSize(least, most, preferred, step) != kDriverOk)
        return false;
    minSize_.store(least, std::memory_order_release);
    maxSize_.store(most, std::memory_order_release);
    preferredSize_.store(preferred, std::memory_order_release);
    granularity_.store(step, std::memory_order_release);
    return true;
}

// Example: 512 was requested, but the server's period is now 256 and it offers nothing else, so
// the result is 256. requestedSize_ is left as it was, so 512 is used again if a later driver
// offers it.
int32_t LowLatencyDevice::framesToCreate() const
{
    // A requested size the driver no longer offers (a JACK server changed its period) gives way to the preferred one.
    const int32_t requested = requestedSize_.load(std::memory_order_acquire);
    return requested > 0 && sizeOffered(requested) ? requested : preferredSize_.load(std::memory_order_acquire);
}

// Must come before createBuffers(), which passes the slot's callbacks to the driver. Afterwards
// slot_ is either bound to this device or -1, and unbindSlot() relies on that.
bool LowLatencyDevice::bindSlot()
{
    DriverCallbackSlots& slots = *DriverCallbackSlots::instance();
    slot_ = slots.acquire(this);
    if (slot_ < 0 || !slots.bind(slot_, this)) {
        log_message(kPrefix, "Major problem in the JACK device! Could not bind its driver callbacks");
        if (slot_ >= 0)
            slots.release(slot_);
        slot_ = -1;
        return false;
    }
    return true;
}

// Harmless without a slot, so cleanup paths may call it freely.
void LowLatencyDevice::unbindSlot()
{
    if (slot_ < 0)
        return;
    DriverCallbackSlots& slots = *DriverCallbackSlots::instance();
    slots.unbind(slot_);
    slots.release(slot_);
    slot_ = -1;
}

// Needs a bound slot and bufferFrames_ already set. On failure no buffers remain, so the caller
// has just the slot and the driver to give back.
bool LowLatencyDevice::createBuffers()
{
    infoCount_ = 0;
    outputCount_ = 0;
    const int32_t inputs = std::min(inputs_.load(), kMaxChannels);
    const int32_t outputs = std::min(outputs_.load(), kMaxChannels);
    // Inputs come first, then outputs. With 2 inputs and 2 outputs, infos_ has 4 entries and
    // outputEntries_ is {2, 3}. A count of -1 adds no entries.
    for (int32_t i = 0; i < inputs; ++i)
        infos_[infoCount_++] = DriverBufferInfo{true, i, {nullptr, nullptr}};
    for (int32_t i = 0; i < outputs; ++i) {
        outputEntries_[outputCount_++] = infoCount_;
        infos_[infoCount_++] = DriverBufferInfo{false, i, {nullptr, nullptr}};
    }
    const int32_t error = driver_->createBuffers(infos_, infoCount_, bufferFrames_.load(),
                                                 DriverCallbackSlots::instance()->callbacks(slot_));
    if (error != kDriverOk) {
        log_message(kPrefix, "%s", driverCreateBuffersError(error));
        outputCount_ = 0;
        return false;
    }
    // channelInfos_ runs parallel to infos_, so an index from outputEntries_ is valid in both.
    channelInfos_.assign(static_cast<size_t>(infoCount_), DriverChannelInfo{});
    bool described = true;
    for (int32_t i = 0; i < infoCount_ && described; ++i) {
        DriverChannelInfo& info = channelInfos_[static_cast<size_t>(i)];
        info.channel = infos_[i].channelNum;
        info.isInput = infos_[i].isInput;
        described = driver_->getChannelInfo(info) == kDriverOk;
    }
    if (!described || driver_->getLatencies(inputLatency_, outputLatency_) != kDriverOk) {
        disposeBuffers();
        return false;
    }
    // Set last, with release order, so a thread that reads true with acquire order also sees the
    // filled tables.
    buffersCreated_.store(true, std::memory_order_release);
    return true;
}

// The flag drops before the driver gives up the buffers, so it does not announce buffers that are
// already gone.
void LowLatencyDevice::disposeBuffers()
{
    buffersCreated_.store(false, std::memory_order_release);
    (void)driver_->disposeBuffers();
    outputCount_ = 0;
}

// Must follow createBuffers(), which fills the channel descriptions read here. A driver without
// outputs is accepted with outputType_ -1.
bool LowLatencyDevice::takeFormat()
{
    if (outputCount_ == 0) {
        outputType_ = -1;
        return true;
    }
    const int32_t type = channelInfos_[static_cast<size_t>(outputEntries_[0])].type;
    const DriverTypeInfo info = driverTypeInfo(type);
    if (info.message != nullptr)
        log_message(kPrefix, "%s", info.message);
    if (info.listed)
        formatType_.store(info.format, std::memory_order_release);
    // The generic line is logged when the type has no message of its own, so a refusal is
    // explained once.
    if (!info.playable) {
        if (info.message == nullptr)
            log_message(kPrefix, "Trying to use unsupported audio format on the JACK driver. Sample type %d.", type);
        return false;
    }
    outputType_ = type;
    periodFormat_ = info.periodFormat;
    return true;
}

// Holds deviceLock_ throughout, which keeps the formats list's readers out meanwhile. A device
// that is already open returns true and ignores `rate`.
bool LowLatencyDevice::openDriver(int32_t rate)
{
    os::thread::ScopedCriticalSection lock(deviceLock_);
    if (state() != 0)
        return true;
    resetRequested_.store(false, std::memory_order_release); // what an earlier driver asked is settled by this open
    if (!loadDriver())
        return false;
    const char* failure = nullptr;
    if (!setRate(rate))
        failure = "could not get the JACK sample rate";
    else if (!readChannels())
        failure = "could not get the JACK channels";
    else if (!readBufferSizes())
        failure = "could not get the JACK buffer size";
    if (failure != nullptr) {
        log_message(kPrefix, "%s", failure);
        releaseDriver();
        return false;
    }
    // Fixed before the buffers are created, because both createBuffers() and the size of repacked_
    // below use it.
    bufferFrames_.store(framesToCreate(), std::memory_order_release);
    if (!bindSlot()) {
        releaseDriver();
        return false;
    }
    if (!createBuffers()) {
        unbindSlot();
        releaseDriver();
        return false;
    }
    if (!takeFormat()) {
        // Refused rather than opened as silence.
        disposeBuffers();
        unbindSlot();
        releaseDriver();
        return false;
    }
    // Four bytes per sample: 256 frames on 2 outputs need 256 * 2 * 4 = 2048 bytes. Sizing it here
    // spares the audio thread an allocation; other sample types leave it empty.
    repacked_.assign(outputType_ == kSampleInt32LSB24
                         ? static_cast<size_t>(bufferFrames_.load()) * static_cast<size_t>(outputCount_) * 4
                         : 0,
                     0);
    // Published last: state 1 tells startDriver() that the slot, buffers and format are in place.
    state_.store(1, std::memory_order_release);
    return true;
}

// Accepts state 1 alone, so starting a device that is closed or already playing returns false.
bool LowLatencyDevice::startDriver()
{
    if (state() != 1)
        return false;
    if (!clock_->hasOtherLiveMaster())
        clock_->setMaster(1);
    if (driver_->start() != kDriverOk) {
        log_message(kPrefix, "could not start the driver for: %s: %s", entry_.description.c_str(),
                    driver_->getErrorMessage().c_str());
        return false;
    }
    startedOnce_.store(true, std::memory_order_release);
    state_.store(2, std::memory_order_release);
    return true;
}

// If the driver refuses to stop, state_ stays 2 and the caller gets false.
bool LowLatencyDevice::stopDriver()
{
    if (state() != 2)
        return false;
    if (clock_->isMaster() != 0)
        clock_->setMaster(0);
    if (driver_ != nullptr) {
        // A driver is not stopped before its first buffer switch.
        const auto began = std::chrono::steady_clock::now();
        // Polls every 10 ms for at most kStopWaitMilliseconds (1.5 s), then stops the driver
        // anyway. callbackSeen_ is cleared on load and not on start, so later stops of the same
        // driver need not wait again.
        while (!callbackSeen_.load(std::memory_order_acquire) &&
               std::chrono::steady_clock::now() - began < std::chrono::milliseconds(kStopWaitMilliseconds))
            os::thread::sleep(10);
        if (driver_->stop() != kDriverOk)
            return false;
    }
    state_.store(1, std::memory_order_release);
    return true;
}

// If the stop fails, state_ is still 2 and nothing is closed. A closed device returns at the same
// check.
void LowLatencyDevice::closeDriver()
{
    if (state() == 2)
        (void)stopDriver();
    if (state() != 1)
        return;
    // Done before deviceLock_ is taken, so that releaseDriver(), which ends runners again under
    // the lock, finds none left to wait for. New ones cannot appear in between, since
    // launchPanel() runs on this same thread.
    panel_.endRunners();
    {
        os::thread::ScopedCriticalSection lock(deviceLock_);
        if (driver_ != nullptr) {
            buffersCreated_.store(false, std::memory_order_release);
            // A driver that fails to dispose its buffers stays loaded, and the next loadDriver()
            // reuses it.
            if (driver_->disposeBuffers() != kDriverOk)
                log_message(kPrefix, "Could not dispose the JACK buffers!");
            else
                releaseDriver();
        } else {
            log_message(kPrefix, "JACK device was in OPEN state but its driver was not allocated");
        }
        outputCount_ = 0;
    }
    unbindSlot();
    state_.store(0, std::memory_order_release);
}

// Works towards the state held before the first reset. Example: the device plays (2), the server
// goes and the reopen fails, leaving state 0 and recoverTo_ 2. The next reset command takes its
// target from recoverTo_, skips the close, and tries to open and start again.
bool LowLatencyDevice::resetDriver()
{
    const bool retry = recovering_.load(std::memory_order_acquire);
    const int32_t target = retry ? recoverTo_ : state();
    if (target == 0)
        return false; // closed since the request: that driver is gone, and the device stays closed
    // A retry also enters here when the last try reopened the device but could not start it: state
    // is then 1, and that driver is closed before another is opened.
    if (state() != 0) {
        (void)stopDriver();
        if (driver_ != nullptr)
            routing_ = driver_->routing(); // what others connected to the outputs, read before they go
        closeDriver();
    }
    // Calls openDriver() directly, not through execute(), which would end the recovery in
    // progress.
    bool back = openDriver(static_cast<int32_t>(sampleRate_.load()));
    if (back) {
        driver_->restoreRouting(routing_);
        // A device that was merely open is back once it is reopened; one that was playing must
        // also start.
        back = target != 2 || startDriver();
    }
    if (!back) {
        // Recorded at the first failure alone. A retry must not overwrite recoverTo_, because its
        // own state may be 0 by now.
        if (!retry) {
            recoverTo_ = target;
            recoveryTries_ = 0;
            recovering_.store(true, std::memory_order_release);
            log_message(kPrefix, "%s stopped %s after a reset; trying again until it does", entry_.description.c_str(),
                        target == 2 ? "playing" : "being open");
            // The driver could not even connect: the user hears why the device is silent, and may choose another.
            if (serverMissing_.load(std::memory_order_acquire))
                log_message(kPrefix, "%s: JACK server stopped", entry_.description.c_str());
        }
        ++recoveryTries_;
        return false;
    }
    // The count includes the reset that began the recovery: one failure, then a success, logs 2
    // tries.
    if (retry)
        log_message(kPrefix, "%s is back after %d tries", entry_.description.c_str(), recoveryTries_ + 1);
    // Also run after a reset that worked first time, to drop the routing now handed over.
    endRecovery();
    return true;
}

// Forgetting the last load failure lets the next recovery log its reason again, even if it is the
// same. recoverTo_ can stay, as it is read only while recovering_ is true.
void LowLatencyDevice::endRecovery()
{
    recovering_.store(false, std::memory_order_release);
    recoveryTries_ = 0;
    lastLoadFailure_.clear();
    routing_.clear();
}

// The sample type is known from created buffers, so a closed device is loaded and given buffers
// just for this. loadedHere and createdHere record what was borrowed, and exactly that is undone,
// so an open device keeps its driver and buffers. On a closed device sampleRate_ and bufferFrames_
// may change as a side effect.
bool LowLatencyDevice::refreshFormats()
{
    os::thread::ScopedCriticalSection lock(deviceLock_);
    const bool loadedHere = driver_ == nullptr;
    if (loadedHere && !loadDriver())
        return false;
    const bool createdHere = !buffersCreated_.load();
    if (createdHere) {
        bool ready = setRate(kDefaultSampleRate) && readChannels() && readBufferSizes();
        if (ready) {
            bufferFrames_.store(framesToCreate(), std::memory_order_release);
            ready = bindSlot();
        }
        // createBuffers() has already cleaned up its own part, which leaves the slot to free.
        if (ready && !createBuffers()) {
            unbindSlot();
            ready = false;
        }
        if (!ready) {
            if (loadedHere)
                releaseDriver();
            return false;
        }
    }
    // Reached once everything needed is ready, so a failed refresh keeps the previous list. An
    // unplayable type leaves the list empty.
    supported_.clear();
    const int32_t type = outputCount_ > 0 ? channelInfos_[static_cast<size_t>(outputEntries_[0])].type : -1;
    const DriverTypeInfo info = driverTypeInfo(type);
    if (info.listed)
        formatType_.store(info.format, std::memory_order_release);
    if (info.playable) {
        for (int32_t rate : kListedRates) {
            if (driver_->canSampleRate(rate) == kDriverOk)
                supported_.push_back({info.format, rate});
        }
    }
    // Undone in reverse order of setup: buffers, slot, then the driver.
    if (createdHere) {
        disposeBuffers();
        unbindSlot();
    }
    if (loadedHere)
        releaseDriver();
    return true;
}

// A driver loaded here is kept after the return, because the panel's runner goes on using it.
bool LowLatencyDevice::launchPanel()
{
    if (driver_ == nullptr && state() == 0)
        (void)loadDriver();
    if (driver_ == nullptr)
        return false;
    panel_.launch(*driver_);
    return true;
}

} // namespace engine::output
