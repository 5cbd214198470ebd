#pragma once

#include "os/thread/WindowsCriticalSection.h"
#include "os/thread/WindowsSemaphore.h"
#include "prisk/SampleFormat.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace os::thread
{
class WindowsThread;
}

namespace prisk::output
{

// What a low-latency device asks of its command thread. 0-5 are the driver's lifecycle; the others are the device's
// operations that call the driver, which run on the same thread so that one thread alone loads, uses and releases it.
enum AsioCommandType : int32_t
{
    kAsioLoadDriver = 0,
    kAsioReleaseDriver = 1,
    kAsioOpen = 2,
    kAsioClose = 3,
    kAsioStart = 4,
    kAsioStop = 5,
    kAsioProbe = 6,            // load, rate 44,100 Hz, channels, buffer sizes, release (construction)
    kAsioRefreshFormats = 7,   // the supported-formats refresh
    kAsioReset = 8,            // stop, close, reopen and restart after the driver asked for it
    kAsioLaunchPanel = 9,      // load if needed, then start a control-panel runner
};

// One command: filled by the sender, run by the thread, which posts `done` after storing the result.
struct AsioCommand
{
    os::thread::WindowsSemaphore done;
    bool result = false;
    int32_t type = 0;
    int32_t rate = 0;
    SampleFormat format;
};

// A device's "ASIO Command Thread": runs the commands sent to it one at a time, in the order sent. The thread is
// created when a command is sent and none exists, and lives until shutdown().
//
// Threads: send() and shutdown() from any thread but the command thread itself (a command sent from there runs in
// place). A sender blocks until its command has run. shutdown() runs what is queued, then ends the thread and waits
// for it; senders that come meanwhile wait and start a new thread. The executor must not call shutdown().
class AsioCommandThread
{
public:
    using Executor = std::function<bool(const AsioCommand&)>;

    explicit AsioCommandThread(Executor executor);
    // Ends the thread (shutdown()).
    ~AsioCommandThread();
    AsioCommandThread(const AsioCommandThread&) = delete;
    AsioCommandThread& operator=(const AsioCommandThread&) = delete;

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
    os::thread::WindowsCriticalSection queueLock_;
    std::deque<AsioCommand*> queue_; // queueLock_
    os::thread::WindowsSemaphore wake_;
    os::thread::WindowsSemaphore exited_;
    std::unique_ptr<os::thread::WindowsThread> thread_; // lifeLock_
    std::atomic<bool> running_{false};
    std::atomic<int64_t> threadId_{0};
};

} // namespace prisk::output
