/*
 * Plays a stream through an audio output that it feeds from its own thread. Construction probes
 * the output for usable formats and channels. After that, open() creates the ring and the thread,
 * start() and stop() switch between states 1 and 2, and close() returns to state 0. In state 2
 * each fill pass pulls periods from the engine, converts them, and writes them out, holding back
 * frames the ring has no room for. Configuration calls change the output or the state of a running
 * thread only inside takeHandshake() and releaseHandshake(), while that thread is parked. The
 * position queries read atomics that the thread publishes after asking the output how much is
 * queued.
 */
#include "engine/output/BufferedDevice.h"

#include "engine/ConnectionManager.h"
#include "engine/DeviceClock.h"
#include "engine/output/FlushToZero.h"
#include "os/file/LogFile.h"
#include "os/thread/AudioThreadScope.h"
#include "os/thread/Thread.h"

#include <algorithm>
#include <cstring>

namespace engine::output
{
namespace
{

using platform::audio::PcmEncoding;

constexpr const char* kPrefix = "BufferedDevice";

// The rates and formats the probe tries, in this order.
constexpr int32_t kProbeRates[] = {8000, 11025, 22050, 44100, 48000, 88200, 96000};
constexpr SampleFormatType kProbeFormats[] = {PCM_S16, PCM_S24, PCM_S32, PCM_FLOAT};

// The output encoding of a device format; false for a format no output takes.
bool encodingOf(SampleFormatType type, PcmEncoding& encoding) noexcept
{
    // Any other format leaves `encoding` untouched, so callers must check the result before using
    // it.
    switch (type) {
    case PCM_S16:
        encoding = PcmEncoding::S16;
        return true;
    case PCM_S24:
        encoding = PcmEncoding::S24Packed;
        return true;
    case PCM_S24_P32:
        encoding = PcmEncoding::S24In32;
        return true;
    case PCM_S32:
        encoding = PcmEncoding::S32;
        return true;
    case PCM_FLOAT:
        encoding = PcmEncoding::Float32;
        return true;
    default:
        return false;
    }
}

// The formats the period conversion writes (LimiterSampleformatConversion has no PCM_S24_P32 output).
bool conversionWrites(SampleFormatType type) noexcept
{
    // The probe list doubles as the list of writable formats: adding an entry there also makes
    // open() accept it.
    return std::find(std::begin(kProbeFormats), std::end(kProbeFormats), type) != std::end(kProbeFormats);
}

int64_t wrap(int64_t frames, int64_t ring) noexcept
{
    // The ring size is 0 until the first open(), so this guard avoids a division by zero.
    return ring > 0 ? frames % ring : 0;
}

} // namespace

BufferedDevice::BufferedDevice(std::unique_ptr<platform::audio::BufferedOutputIf> output, const String& name,
                               ConnectionManager* connections, DeviceClockSync* clocks)
    : output_(std::move(output))
    , connections_(connections != nullptr ? connections : ConnectionManager::instance())
    , clock_(std::make_unique<DeviceClock>(clocks))
    , name_(name)
{
    setDeviceClock(clock_.get());
    probe();
    // Registration comes last because it passes on the channel count found by the probe, and other
    // code can reach the node from here on.
    connections_->registerItem(static_cast<SoundDeviceIf*>(this), static_cast<DataReadAbs*>(this), true, false, name_,
                               kOutputDevice | kTopLevelNode, channels_, 2);
}

BufferedDevice::~BufferedDevice()
{
    // Teardown runs in this order so that the graph lets go of the node first, the thread that
    // uses the clock has ended next, and the node's clock pointer is cleared before the clock is
    // freed.
    connections_->unregisterItem(static_cast<DataReadAbs*>(this));
    close();
    setDeviceClock(nullptr);
    clock_.reset();
}

void BufferedDevice::probe()
{
    channels_ = 2;
    supported_.clear();
    available_ = false;
    for (SampleFormatType format : kProbeFormats) {
        PcmEncoding encoding{};
        encodingOf(format, encoding);
        for (int32_t rate : kProbeRates) {
            // A pair counts as supported when the output reports at least one channel for it.
            if (output_->maxChannels(encoding, rate) > 0)
                supported_.push_back({format, rate});
        }
    }
    // With nothing usable, one default entry keeps the list from being empty, while available_
    // stays false and makes open() refuse.
    if (supported_.empty()) {
        debugMessage(kPrefix, "Could not open the ALSA device");
        supported_.push_back({PCM_FLOAT, kDefaultSampleRate});
        return;
    }
    const auto listed = [this](int32_t format, int32_t rate) {
        return std::find(supported_.begin(), supported_.end(), SupportedFormat{format, rate}) != supported_.end();
    };
    // PCM_FLOAT at 44,100 Hz where the device takes it; otherwise the last format listed, at 44,100 Hz when it is
    // listed with that rate and else at the rate listed with it, so that the defaults always open.
    SupportedFormat chosen{PCM_FLOAT, kDefaultSampleRate};
    if (!listed(PCM_FLOAT, kDefaultSampleRate)) {
        // If the list ends with PCM_S24 at 48000 and 96000, the choice is PCM_S24 at 96000; had
        // 44100 been listed for PCM_S24 too, the rate would become 44100.
        chosen = supported_.back();
        if (listed(chosen.format, kDefaultSampleRate))
            chosen.sampleRate = kDefaultSampleRate;
    }
    formatType_.store(chosen.format);
    sampleRate_.store(chosen.sampleRate);
    PcmEncoding encoding{};
    encodingOf(static_cast<SampleFormatType>(chosen.format), encoding);
    const int most = output_->maxChannels(encoding, chosen.sampleRate);
    channels_ = most > 0 ? most : 2;
    available_ = true;
}

String BufferedDevice::name() const
{
    os::thread::ScopedCriticalSection lock(configLock_);
    return name_;
}

void BufferedDevice::setName(const String& name)
{
    os::thread::ScopedCriticalSection lock(configLock_);
    name_ = name;
}

SampleFormat BufferedDevice::sampleFormat() const
{
    return SampleFormat(static_cast<SampleFormatType>(formatType_.load(std::memory_order_acquire)));
}

void BufferedDevice::setSampleRate(int32_t rate)
{
    // The shared configuration order is taken before the device's own lock, here and in the other
    // two setters; keep that order, as reversing it in one place could deadlock.
    std::lock_guard<std::recursive_mutex> order(configurationOrder());
    os::thread::ScopedCriticalSection lock(configLock_);
    // The state is read before close() resets it to 0, since it decides how far to go back: 0 only
    // stores the value, 1 reopens, 2 reopens and starts. If the reopen fails, the device stays
    // closed with the new value stored.
    const int32_t was = state();
    close();
    sampleRate_.store(rate, std::memory_order_release);
    if (was >= 1 && open(rate, sampleFormat()) && was == 2)
        start();
}

void BufferedDevice::setSampleFormat(const SampleFormat& format)
{
    std::lock_guard<std::recursive_mutex> order(configurationOrder());
    os::thread::ScopedCriticalSection lock(configLock_);
    const int32_t was = state();
    close();
    formatType_.store(format.getType(), std::memory_order_release);
    if (was >= 1 && open(sampleRate(), format) && was == 2)
        start();
}

void BufferedDevice::setBufferSize(int32_t frames)
{
    // Only zero and negative sizes are refused here; the minimum, maximum and granularity the
    // device reports are not enforced.
    if (frames <= 0) {
        debugMessage(kPrefix, "Refused buffer size %d", frames);
        return;
    }
    std::lock_guard<std::recursive_mutex> order(configurationOrder());
    os::thread::ScopedCriticalSection lock(configLock_);
    // Closed first: the buffer thread reads the size while it plays.
    const int32_t was = state();
    close();
    bufferFrames_.store(frames, std::memory_order_release);
    if (was >= 1 && open(sampleRate(), sampleFormat()) && was == 2)
        start();
}

bool BufferedDevice::open(int32_t rate, const SampleFormat& format)
{
    os::thread::ScopedCriticalSection lock(configLock_);
    if (!available_)
        return false;
    // An open device keeps its current rate and format, whatever was passed in; to change them it
    // has to be closed first, as the setters do.
    if (state() != 0)
        return true;
    PcmEncoding encoding{};
    if (!conversionWrites(format.getType()) || !encodingOf(format.getType(), encoding) || rate <= 0) {
        debugMessage(kPrefix, "Could not create the ALSA buffer");
        return false;
    }
    platform::audio::OutputConfig config;
    config.sampleRate = rate;
    config.encoding = encoding;
    config.channels = channels_;
    config.bufferFrames = bufferSize();
    config.periodFrames = kPeriodFrames;
    if (!output_->open(config)) {
        debugMessage(kPrefix, "Could not create the ALSA buffer");
        return false;
    }
    sampleRate_.store(rate, std::memory_order_release);
    formatType_.store(format.getType(), std::memory_order_release);
    // Set up before the buffer thread starts (its start orders these writes before its reads).
    frameBytes_ = output_->config().frameBytes();
    // The ring size is taken from the output's own configuration after opening, because it may
    // differ from the size requested.
    ringFrames_.store(output_->config().bufferFrames, std::memory_order_release);
    deviceFrames_.assign(static_cast<size_t>(kPeriodFrames) * frameBytes_, 0);
    pendingOffset_ = 0;
    pendingFrames_ = 0;
    written_.store(0);
    queuedValid_.store(false);

    // Set before the thread starts, because its loop tests this flag first and would otherwise end
    // at once.
    running_.store(true);
    thread_ = std::make_unique<os::thread::Thread>(String("ALSA Buffer"));
    thread_->bind(this, &BufferedDevice::bufferThread);
    thread_->setPriority(5);
    // No handshake is needed to undo the open here, as there is no running thread to share the
    // output with.
    if (!thread_->start()) {
        debugMessage(kPrefix, "Cant start playing the ALSA buffer! Aborting");
        running_.store(false);
        thread_.reset();
        output_->close();
        return false;
    }
    // State 1 is published only once the thread runs, because start() and close() then rely on it
    // to answer their handshake.
    state_.store(1, std::memory_order_release);
    return true;
}

void BufferedDevice::start()
{
    os::thread::ScopedCriticalSection lock(configLock_);
    if (state() != 1)
        return;
    // The thread is parked from here to releaseHandshake(), so the counters and pending frames can
    // be reset without racing a fill pass.
    takeHandshake();
    // The clock takes the master role only if no other live clock holds it, so a second device
    // does not displace the first.
    if (!clock_->hasOtherLiveMaster())
        clock_->setMaster(1);
    if (output_->start()) {
        written_.store(0);
        queuedValid_.store(false);
        pendingFrames_ = 0;
        state_.store(2, std::memory_order_release);
    }
    // A refusal leaves the device open; the sound system's reason has no name worth reporting here.
    releaseHandshake();
}

void BufferedDevice::stop()
{
    os::thread::ScopedCriticalSection lock(configLock_);
    if (state() == 2)
        stopLocked();
}

void BufferedDevice::stopLocked()
{
    // Expects state 2 and the configuration lock held.
    takeHandshake();
    if (clock_->isMaster() != 0)
        clock_->setMaster(0);
    output_->stop(); // drops what was queued
    pendingFrames_ = 0;
    queuedValid_.store(false);
    // The state drops to 1 before the thread is released, so its next loop turn skips fillPass().
    state_.store(1, std::memory_order_release);
    releaseHandshake();
}

void BufferedDevice::close()
{
    os::thread::ScopedCriticalSection lock(configLock_);
    if (state() == 2)
        stopLocked();
    if (state() == 1)
        closeLocked();
}

void BufferedDevice::closeLocked()
{
    // The output is closed while the thread is parked, so no write can be under way.
    takeHandshake();
    output_->close();
    state_.store(0, std::memory_order_release);
    releaseHandshake();
    // Cleared only after the handshake: a thread that saw it earlier could leave its loop without
    // posting the grant that takeHandshake() waits for. The exit post is then awaited before the
    // thread object is deleted.
    running_.store(false);
    exited_.wait(0);
    thread_.reset();
}

void BufferedDevice::clearBuffer()
{
    os::thread::ScopedCriticalSection lock(configLock_);
    if (state() == 0)
        return;
    takeHandshake();
    output_->clear();
    pendingFrames_ = 0;
    releaseHandshake();
}

void BufferedDevice::takeHandshake()
{
    // Needs a running buffer thread and the configuration lock, which keeps two callers from
    // mixing up their grants. The grant comes between fill passes, so the wait can last one pass
    // plus the 5 ms sleep. The request is withdrawn while the thread is still parked, so it is not
    // served twice, and each call must be paired with releaseHandshake().
    request_.store(true, std::memory_order_release);
    granted_.wait(0);
    request_.store(false, std::memory_order_release);
}

void BufferedDevice::releaseHandshake()
{
    done_.post();
}

bool BufferedDevice::queuedFrames(int64_t& frames)
{
    frames = 0;
    if (state() != 2 || !queuedValid_.load(std::memory_order_acquire))
        return false;
    frames = queued_.load(std::memory_order_acquire);
    return true;
}

int64_t BufferedDevice::playPosition()
{
    int64_t queued = 0;
    if (!queuedFrames(queued))
        return 0;
    // With 5000 frames played and a ring of 4096, the position is 904.
    return wrap(played_.load(std::memory_order_acquire), ringFrames_.load(std::memory_order_acquire));
}

int64_t BufferedDevice::writePosition()
{
    if (state() != 2)
        return 0;
    return wrap(written_.load(std::memory_order_acquire), ringFrames_.load(std::memory_order_acquire));
}

int64_t BufferedDevice::deviceWritePosition()
{
    int64_t queued = 0;
    if (!queuedFrames(queued))
        return 0;
    return writePosition();
}

void BufferedDevice::positions(int64_t& play, int64_t& write)
{
    // When not playing, both arguments keep the caller's values; when playing without a valid
    // reading, both become 0.
    if (state() != 2)
        return;
    int64_t queued = 0;
    if (!queuedFrames(queued)) {
        play = 0;
        write = 0;
        return;
    }
    const int64_t ring = ringFrames_.load(std::memory_order_acquire);
    play = wrap(played_.load(std::memory_order_acquire), ring);
    write = wrap(written_.load(std::memory_order_acquire), ring);
}

int32_t BufferedDevice::periodFrames(int32_t& frames) const noexcept
{
    frames = kPeriodFrames;
    return kPeriodFrames;
}

// ---- buffer thread

void BufferedDevice::bufferThread()
{
    {
        // The inner block ends this scope before the exit is posted, so nothing of it runs once
        // the owner may delete the thread.
        os::thread::AudioThreadScope audioThread;
        enableFlushToZero();
        // Time-critical where the system grants it, else the highest of the lower levels it grants.
        for (int priority = 4; priority >= 2 && !thread_->priorityApplied(); --priority)
            thread_->setPriority(priority);

        while (running_.load(std::memory_order_acquire)) {
            if (state() == 2)
                fillPass();
            if (request_.load(std::memory_order_acquire)) {
                granted_.post();
                done_.wait(0);
            } else {
                // At 44100 Hz a period lasts about 11.6 ms, so the thread looks at the ring
                // roughly twice per period.
                os::thread::sleep(5);
            }
        }
    }
    exited_.post(); // last: the owner may delete the thread object now
}

void BufferedDevice::fillPass() noexcept
{
    // For a ring of 4096 the limit is 3584 and a pass runs at most 10 periods: at 3583 queued
    // frames one more period still fits, at 3584 the pass ends. A ring of 512 has a limit of 512
    // and at most 3 periods.
    const int64_t ring = ringFrames_.load(std::memory_order_relaxed);
    // A ring of one period or less is filled to its size; what does not fit waits in the pending frames.
    const int64_t limit = ring > kPeriodFrames ? ring - kPeriodFrames : ring;
    // A sink that plays at once (ALSA's "null") never fills: the pass still ends, so the handshake is served.
    const int64_t maxPeriods = ring / kPeriodFrames + 2;
    const SampleFormat format = sampleFormat();
    const int32_t rate = sampleRate();
    for (int64_t i = 0; i < maxPeriods; ++i) {
        if (state() != 2 || !running_.load(std::memory_order_relaxed))
            break;
        // Held-back frames go out before a new period is made, which keeps the stream in order and
        // deviceFrames_ free for reuse.
        if (!flushPending())
            break;
        int64_t queued = 0;
        if (!readQueued(queued) || queued >= limit)
            break;
        const int32_t bytes =
            period_.run(*this, *clock_, kPeriodFrames, rate, format, HighResolutionTimestamp::now(), channels_);
        if (bytes > 0) {
            writeConverted(period_.converted(), bytes, period_.usedChannels());
        } else {
            // Nothing routed to any channel: a period of silence keeps the stream from running dry.
            std::memset(deviceFrames_.data(), 0, deviceFrames_.size());
            pendingOffset_ = 0;
            pendingFrames_ = kPeriodFrames;
            flushPending();
        }
    }
}

bool BufferedDevice::readQueued(int64_t& frames) noexcept
{
    const bool ok = output_->queuedFrames(frames);
    queued_.store(ok ? frames : 0, std::memory_order_release);
    // Played is what was accepted minus what still waits: 5120 written with 3584 queued gives
    // 1536. The valid flag is stored last, so a query that sees it true also sees the values
    // belonging to it.
    played_.store(ok ? written_.load(std::memory_order_relaxed) - frames : 0, std::memory_order_release);
    queuedValid_.store(ok, std::memory_order_release);
    return ok;
}

bool BufferedDevice::flushPending() noexcept
{
    while (pendingFrames_ > 0) {
        const int64_t put = output_->write(deviceFrames_.data() + pendingOffset_ * frameBytes_, pendingFrames_);
        // A full ring and a failed write are treated alike: the rest stays pending for a later
        // pass. If 300 of 512 frames are taken, the offset becomes 300 and 212 remain.
        if (put <= 0)
            return false;
        pendingOffset_ += put;
        pendingFrames_ -= put;
        written_.fetch_add(put, std::memory_order_acq_rel);
    }
    return true;
}

void BufferedDevice::writeConverted(const void* data, int32_t bytes, const std::vector<int>& usedChannels) noexcept
{
    // Refused while frames are pending, because they still sit in deviceFrames_ and would be
    // overwritten.
    if (state() != 2 || data == nullptr || bytes <= 0 || frameBytes_ <= 0 || pendingFrames_ > 0)
        return;
    const int32_t sampleBytes = frameBytes_ / channels_;
    // The input is interleaved up to the highest used channel, not to the device's channel count.
    // Channels 0 and 1 in 16 bit give a width of 2, so 2048 bytes are 512 frames; channel 3 alone
    // gives a width of 4.
    int width = 1;
    for (int channel : usedChannels)
        width = std::max(width, channel + 1);
    const int64_t frames = std::min<int64_t>(bytes / width / sampleBytes, kPeriodFrames);
    const auto* in = static_cast<const uint8_t*>(data);
    uint8_t* out = deviceFrames_.data();
    // With exactly channels 0 and 1 on a stereo device, both layouts match and one copy does.
    if (usedChannels.size() == 2 && usedChannels[0] == 0 && usedChannels[1] == 1 && channels_ == 2) {
        std::memcpy(out, in, static_cast<size_t>(frames * frameBytes_));
    } else {
        // Zeroed first, so device channels that nothing is routed to play silence rather than
        // remains of an earlier period.
        std::memset(out, 0, static_cast<size_t>(frames * frameBytes_));
        for (int64_t f = 0; f < frames; ++f) {
            for (int channel : usedChannels) {
                if (channel < 0 || channel >= channels_)
                    continue;
                std::memcpy(out + f * frameBytes_ + channel * sampleBytes, in + (f * width + channel) * sampleBytes,
                            static_cast<size_t>(sampleBytes));
            }
        }
    }
    pendingOffset_ = 0;
    pendingFrames_ = frames;
    flushPending();
}

void BufferedDevice::writeRaw(const void* data, int32_t bytes) noexcept
{
    // Pending frames must all be out first, or the raw data would overtake them.
    if (state() != 2 || data == nullptr || frameBytes_ <= 0 || !flushPending())
        return;
    const int64_t put = output_->write(data, bytes / frameBytes_);
    if (put > 0)
        written_.fetch_add(put, std::memory_order_acq_rel);
}

// ---- node hooks (the thread that changes the graph, under the connection manager's lock)

bool BufferedDevice::inputConnected(DataReadAbs*)
{
    // The connection is accepted whatever the base hook does, as no result of it is examined.
    inputConnectedToNode();
    return true;
}

void BufferedDevice::inputDisconnected(DataReadAbs*)
{
    inputDisconnectedFromNode(inputCount());
}

} // namespace engine::output
