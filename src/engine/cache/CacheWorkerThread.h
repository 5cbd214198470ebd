#pragma once

#include "engine/cache/CacheTask.h"
#include "os/thread/Semaphore.h"
#include "os/thread/Thread.h"

#include <atomic>
#include <memory>

namespace engine::cache
{

class CacheWorkerNotification;
class Hotspot;

// One cache worker: a thread "Cache worker thread" that runs the decode steps the cache system assigns to it, one at
// a time, and reports each back to its owner.
//
// The owner assigns a task only to a free worker, under its worker lock, and reads the current task under that lock
// (a worker on the owner's busy list runs, or is about to run, its current task).
class CacheWorkerThread
{
  public:
    // Creates and starts the thread (normal priority); started() tells whether the system thread exists.
    explicit CacheWorkerThread(CacheWorkerNotification* owner);
    // stop(), then frees the thread object.
    virtual ~CacheWorkerThread();
    CacheWorkerThread(const CacheWorkerThread&) = delete;
    CacheWorkerThread& operator=(const CacheWorkerThread&) = delete;

    [[nodiscard]] bool started() const noexcept { return started_; }
    // Sets the current task and wakes the thread, which runs it once.
    void assign(const CacheTask& task, int priority);
    [[nodiscard]] CacheTask currentTask() const noexcept { return CacheTask{current_.load(std::memory_order_acquire)}; }
    [[nodiscard]] int currentPriority() const noexcept { return priority_.load(std::memory_order_relaxed); }

    // Ends the thread and waits until it has ended: a task being run is finished (and reported) first; a task
    // assigned but not begun is not run. Idempotent. Never from the worker's own thread.
    void stop();

  private:
    void run();

    std::unique_ptr<os::thread::Thread> thread_;
    os::thread::Semaphore stopped_;
    os::thread::Semaphore wake_;
    std::atomic<bool> running_{true};
    std::atomic<bool> armed_{false}; // an assigned task waits to be run
    std::atomic<Hotspot*> current_{nullptr};
    std::atomic<int> priority_{0};
    CacheWorkerNotification* owner_;
    bool started_ = false;
    bool stopDone_ = false;
};

} // namespace engine::cache
