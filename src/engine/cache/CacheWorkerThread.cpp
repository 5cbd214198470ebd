/*
 * Runs one assigned decode step at a time on its own thread. assign() stores the task, arms it and
 * posts the semaphore; run() wakes, disarms, decodes and reports to the owner, while stop()
 * disarms and wakes the thread to end it.
 */
#include "engine/cache/CacheWorkerThread.h"

#include "engine/cache/CacheWorkerNotification.h"
#include "engine/cache/Hotspot.h"

namespace engine::cache
{

CacheWorkerThread::CacheWorkerThread(CacheWorkerNotification* owner)
    : thread_(std::make_unique<os::thread::Thread>(String("Cache worker thread")))
    , owner_(owner)
{
    thread_->bind(this, &CacheWorkerThread::run);
    thread_->setPriority(2);
    started_ = thread_->start();
}

CacheWorkerThread::~CacheWorkerThread()
{
    stop();
    thread_.reset();
}

void CacheWorkerThread::assign(const CacheTask& task, int priority)
{
    current_.store(task.hotspot, std::memory_order_release);
    priority_.store(priority, std::memory_order_relaxed);
    // Armed after the hotspot is stored, so a worker that sees the flag also sees the hotspot.
    armed_.store(true, std::memory_order_release);
    wake_.post();
}

void CacheWorkerThread::stop()
{
    if (stopDone_)
        return;
    stopDone_ = true;
    armed_.store(false, std::memory_order_release);
    running_.store(false, std::memory_order_release);
    wake_.post();
    if (started_)
        stopped_.wait(0);
}

void CacheWorkerThread::run()
{
    owner_->workerStarted(os::thread::currentThreadId());
    while (running_.load(std::memory_order_acquire)) {
        wake_.wait(0);
        // Tests and clears in one step, so an assignment runs once; the wake-up from stop() finds
        // it false and goes back to the loop test.
        if (!armed_.exchange(false, std::memory_order_acq_rel))
            continue;
        const CacheTask task = currentTask();
        if (task.hotspot == nullptr)
            continue;
        task.hotspot->decodePending();
        owner_->taskFinished(this, task);
    }
    stopped_.post();
}

} // namespace engine::cache
