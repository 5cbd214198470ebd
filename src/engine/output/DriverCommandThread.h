#pragma once

#include "engine/SampleFormat.h"
#include "os/thread/CriticalSection.h"
#include "os/thread/Semaphore.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace os::thread
{
class Thread;
}

namespace engine::output
{

// What a low-latency device asks of its command thread. 0-5 are the driver's lifecycle; the others are the device's
// operations that call the driver, which run on the same thread so that one thread alone loads, uses and releases it.
enum DriverCommandType : int32_t
{
    kDriverLoadDriver = 0,
    kDriverReleaseDriver = 1,
    kDriverOpen = 2,
    kDriverClose = 3,
    kDriverStart = 4,
    kDriverStop = 5,
    kDriverProbe = 6,          // load, rate 44,100 Hz, channels, buffer sizes, release (construction)
    kDriverRefreshFormats = 7, // the supported-formats refresh
    kDriverReset = 8,          // stop, close, reopen and restart after the driver asked for it
    kDriverLaunchPanel = 9,    // load if needed, then start a control-panel runner
};

// One command: filled by the sender, run by the thread, which posts `done` after storing the result.
struct DriverCommand
{
    os::thread::Semaphore done;
    bool result = false;
    int32_t type = 0;
    int32_t rate = 0;
    SampleFormat format;
};

// A device's "JACK Command": runs the commands sent to it one at a time, in the order sent. The thread is
// created when a command is sent and none exists, and lives until shutdown().
//
// Threads: send() and shutdown() from any thread but the command thread itself (a command sent from there runs in
// place). A sender blocks until its command has run. shutdown() runs what is queued, then ends the thread and waits
// for it; senders that come meanwhile wait and start a new thread. The executor must not call shutdown().
class DriverCommandThread
{
  public:
    using Executor = std::function<bool(const DriverCommand&)>;

    explicit DriverCommandThread(Executor executor);
    // Ends the thread (shutdown()).
    ~DriverCommandThread();
    DriverCommandThread(const DriverCommandThread&) = delete;
    DriverCommandThread& operator=(const DriverCommandThread&) = delete;

    // Runs the command on the thread and returns its result; false when no thread could be created.
    bool send(int32_t type, int32_t rate = 0, const SampleFormat& format = SampleFormat(PCM_FLOAT));
    void shutdown();
    [[nodiscard]] bool exists() const;
    [[nodiscard]] bool onCommandThread() const noexcept;

  private:
    void loop();
    // Runs every queued command. Command thread.
    void drain();

    Executor executor_;
    mutable std::mutex lifeLock_; // thread_ creation and end; held while a command is queued
    os::thread::CriticalSection queueLock_;
    std::deque<DriverCommand*> queue_; // queueLock_
    os::thread::Semaphore wake_;
    os::thread::Semaphore exited_;
    std::unique_ptr<os::thread::Thread> thread_; // lifeLock_
    std::atomic<bool> running_{false};
    std::atomic<int64_t> threadId_{0};
};

} // namespace engine::output
