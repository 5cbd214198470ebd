#include "platform/audio/JackDriver.h"

#include <jack/jack.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <time.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

// The side of the JACK driver that libjack's threads run: the process callback, the notifications and the
// notifier thread that hands them to the host, and what stop() does about a server that stopped answering.

namespace platform::audio
{

namespace
{
// How long stop() waits for a cycle before it takes the server for stalled.
constexpr int kStallMilliseconds = 1500;

// libjack ends its threads with pthread_cancel, and its process thread takes cancellation at any instruction: an
// unwind that met a noexcept frame of ours would terminate the process. While one of these lives, a cancellation
// waits until the callback has returned to libjack.
//
// A cancellation that came meanwhile is acted upon when the destructor enables it again: the thread unwinds from
// there, through the callback's entry, into libjack. So the destructor may let that unwind out (a destructor is
// noexcept unless it says otherwise, and the process would be terminated), and it lives in no noexcept frame.
class NoCancellation
{
  public:
    NoCancellation() noexcept { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &previous_); }
    ~NoCancellation() noexcept(false) { pthread_setcancelstate(previous_, nullptr); }
    NoCancellation(const NoCancellation&) = delete;
    NoCancellation& operator=(const NoCancellation&) = delete;

  private:
    int previous_ = PTHREAD_CANCEL_ENABLE;
};
} // namespace

void JackDriver::disableProcess()
{
    enabled_.store(false, std::memory_order_seq_cst);
    while (link_ != nullptr && link_->inside.load(std::memory_order_acquire) != 0)
        os::thread::sleep(1);
}

bool JackDriver::serverAnswers()
{
    // Two cycles: a server frozen just now may still finish the cycle it was in, and a later call would then block.
    const uint64_t seen = cycles_.load();
    for (int waited = 0; waited < kStallMilliseconds; waited += 2) {
        if (cycles_.load() >= seen + 2 || serverGone_.load())
            return true;
        os::thread::sleep(2);
    }
    return false;
}

JackDriver::Deactivation JackDriver::deactivate()
{
    // Shared with the asking thread, which may outlive the driver when the server does not answer.
    struct Request
    {
        std::mutex lock;
        std::condition_variable answered;
        bool done = false;
        int result = 0;
    };
    auto request = std::make_shared<Request>();
    try {
        std::thread([request, client = client_] {
            const int result = jack_deactivate(client);
            const std::lock_guard<std::mutex> guard(request->lock);
            request->done = true;
            request->result = result;
            request->answered.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: ask on this one.
        return jack_deactivate(client_) == 0 ? Deactivation::kDone : Deactivation::kRefused;
    }
    std::unique_lock<std::mutex> guard(request->lock);
    if (!request->answered.wait_for(guard, std::chrono::milliseconds(kStallMilliseconds),
                                    [&request] { return request->done; }))
        return Deactivation::kNoAnswer;
    return request->result == 0 ? Deactivation::kDone : Deactivation::kRefused;
}

void JackDriver::abandon()
{
    disableProcess();
    link_->driver.store(nullptr, std::memory_order_seq_cst);
    while (link_->inside.load(std::memory_order_acquire) != 0)
        os::thread::sleep(1);
    stopNotifier();
    // The client and its link stay with the server; no libjack call is made on them again.
#if defined(__SANITIZE_ADDRESS__)
    __lsan_ignore_object(link_); // left on purpose
#endif
    link_ = nullptr;
    client_ = nullptr;
    started_ = false;
    abandoned_ = true;
    outputs_.clear();
    bufferFrames_.store(0);
    error_ = "the JACK server \"" + server_ + "\" stopped answering; its client was left to it";
}

int JackDriver::processEntry(uint32_t frames, void* link)
{
    const NoCancellation guard;
    auto* l = static_cast<Link*>(link);
    l->inside.fetch_add(1, std::memory_order_seq_cst);
    JackDriver* driver = l->driver.load(std::memory_order_seq_cst);
    if (driver == nullptr || !driver->process(frames)) {
        // Abandoned, or switched off before deactivation: silence, never the ports' last period again.
        const int ports = l->portCount.load(std::memory_order_acquire);
        for (int i = 0; i < ports; ++i)
            std::memset(jack_port_get_buffer(l->ports[i], frames), 0, sizeof(float) * frames);
    }
    l->inside.fetch_sub(1, std::memory_order_release);
    return 0;
}

void JackDriver::stall(uint32_t frames) noexcept
{
    const int periods = stallPeriods_.exchange(0, std::memory_order_acq_rel);
    const uint32_t rate = serverRate_.load(std::memory_order_relaxed);
    if (periods <= 0 || rate == 0)
        return;
    const int64_t nanoseconds = static_cast<int64_t>(periods) * frames * 1000000000LL / rate;
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += static_cast<time_t>(nanoseconds / 1000000000LL);
    until.tv_nsec += static_cast<long>(nanoseconds % 1000000000LL);
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

bool JackDriver::process(uint32_t frames) noexcept
{
    cycles_.fetch_add(1, std::memory_order_relaxed);
    if (!enabled_.load(std::memory_order_seq_cst))
        return false;
    if (static_cast<int32_t>(frames) != frames_) {
        // The server changed its period under us: silence until the host has made new buffers.
        for (const Output& output : outputs_)
            std::memset(jack_port_get_buffer(output.port, frames), 0, sizeof(float) * frames);
        if (!mismatchSeen_) {
            mismatchSeen_ = true;
            notify(kNoticeReset);
        }
        return true;
    }
    stall(frames);
    const int32_t index = half_;
    const size_t bytes = sizeof(float) * static_cast<size_t>(frames_);
    for (const Output& output : outputs_)
        std::memset(output.halves[index], 0, bytes);
    if (timeInfo_) {
        DriverTime time;
        time.samplePosition = position_;
        time.sampleRate = static_cast<double>(serverRate_.load(std::memory_order_relaxed));
        time.flags = DriverTime::kSamplePositionValid | DriverTime::kSampleRateValid;
        jack_nframes_t cycleFrames = 0;
        jack_time_t cycleStart = 0;
        jack_time_t nextStart = 0;
        float periodUsecs = 0;
        if (jack_get_cycle_times(client_, &cycleFrames, &cycleStart, &nextStart, &periodUsecs) == 0) {
            time.systemTime = static_cast<int64_t>(cycleStart) * 1000;
            time.flags |= DriverTime::kSystemTimeValid;
        }
        callbacks_.bufferSwitchTimeInfo(time, index, true);
    } else if (callbacks_.bufferSwitch) {
        callbacks_.bufferSwitch(index, true);
    }
    for (const Output& output : outputs_)
        std::memcpy(jack_port_get_buffer(output.port, frames), output.halves[index], bytes);
    half_ = index ^ 1;
    position_ += frames_;
    return true;
}

template <class Action> void JackDriver::enter(void* link, Action action)
{
    const NoCancellation guard;
    auto* l = static_cast<Link*>(link);
    l->inside.fetch_add(1, std::memory_order_seq_cst);
    if (JackDriver* driver = l->driver.load(std::memory_order_seq_cst))
        action(*driver);
    l->inside.fetch_sub(1, std::memory_order_release);
}

int JackDriver::bufferSizeEntry(uint32_t frames, void* link)
{
    enter(link, [frames](JackDriver& driver) {
        const int32_t created = driver.bufferFrames_.load();
        if (created != 0 && static_cast<int32_t>(frames) != created)
            driver.notify(kNoticeReset);
    });
    return 0;
}

int JackDriver::sampleRateEntry(uint32_t rate, void* link)
{
    enter(link, [rate](JackDriver& driver) {
        if (driver.serverRate_.exchange(rate) != rate)
            driver.notify(kNoticeRate | kNoticeReset);
    });
    return 0;
}

int JackDriver::xrunEntry(void* link)
{
    // A late cycle is counted and reported; the client plays on.
    enter(link, [](JackDriver& driver) {
        driver.xruns_.fetch_add(1, std::memory_order_relaxed);
        if (driver.bufferFrames_.load() != 0)
            driver.notify(kNoticeXrun);
    });
    return 0;
}

void JackDriver::shutdownEntry(void* link)
{
    enter(link, [](JackDriver& driver) {
        driver.serverGone_.store(true);
        driver.notify(kNoticeReset);
    });
}

void JackDriver::notify(uint32_t notice) noexcept
{
    pending_.fetch_or(notice);
    sem_post(&wake_);
}

void JackDriver::startNotifier()
{
    if (notifierRunning_.load())
        return;
    notifier_ = std::make_unique<os::thread::Thread>(String("JACK Notifier"));
    notifier_->bind(this, &JackDriver::notifierLoop);
    notifierRunning_.store(true);
    if (!notifier_->start()) {
        notifierRunning_.store(false);
        notifier_.reset();
    }
}

void JackDriver::stopNotifier()
{
    if (!notifierRunning_.exchange(false))
        return;
    sem_post(&wake_);
    notifierExited_.wait(0);
    notifier_.reset();
}

void JackDriver::notifierLoop()
{
    while (notifierRunning_.load()) {
        while (sem_wait(&wake_) != 0 && errno == EINTR) {
        }
        if (!notifierRunning_.load())
            break;
        const uint32_t notices = pending_.exchange(0);
        // A host's callback that throws must not end the process from this thread; the notice is then lost.
        try {
            if ((notices & kNoticeRate) != 0 && callbacks_.sampleRateDidChange)
                callbacks_.sampleRateDidChange(static_cast<double>(serverRate_.load()));
            if ((notices & kNoticeXrun) != 0 && callbacks_.driverMessage) {
                const uint64_t total = xruns_.load(std::memory_order_relaxed);
                if (total > xrunsTold_) {
                    const uint64_t late = total - xrunsTold_;
                    xrunsTold_ = total;
                    callbacks_.driverMessage(kDriverOverload,
                                             static_cast<int32_t>(late > 0x7fffffff ? 0x7fffffff : late));
                }
            }
            if ((notices & kNoticeReset) != 0 && !resetSent_ && callbacks_.driverMessage) {
                resetSent_ = true;
                callbacks_.driverMessage(kDriverResetRequest, 0);
            }
        } catch (...) {
        }
    }
    notifierExited_.post();
}

} // namespace platform::audio
