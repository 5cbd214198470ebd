/*
 * Runs commands from many threads on one worker thread and gives each sender its own result.
 * send() queues a pointer to a command on its own stack, posts wake_ and blocks on the command's
 * done semaphore; loop() wakes, and drain() executes the queue and posts done. lifeLock_ covers
 * the thread's creation and end, queueLock_ only the queue, and where both are needed lifeLock_ is
 * taken first.
 */
#include "engine/output/DriverCommandThread.h"

#include "os/thread/Thread.h"

namespace engine::output
{

DriverCommandThread::DriverCommandThread(Executor executor)
    : executor_(std::move(executor))
{}

DriverCommandThread::~DriverCommandThread()
{
    shutdown();
}

bool DriverCommandThread::onCommandThread() const noexcept
{
    // An id of 0 means that no loop is running, so it must never match a caller.
    const int64_t id = threadId_.load(std::memory_order_acquire);
    return id != 0 && id == os::thread::currentThreadId();
}

bool DriverCommandThread::exists() const
{
    std::lock_guard<std::mutex> guard(lifeLock_);
    return thread_ != nullptr;
}

bool DriverCommandThread::send(int32_t type, int32_t rate, const SampleFormat& format)
{
    DriverCommand command;
    command.type = type;
    command.rate = rate;
    command.format = format;
    // Queued from the command thread itself, the command would wait for a thread that is busy
    // waiting for it.
    if (onCommandThread())
        return executor_(command);
    {
        std::lock_guard<std::mutex> guard(lifeLock_);
        if (thread_ == nullptr) {
            thread_ = std::make_unique<os::thread::Thread>(String("JACK Command"));
            thread_->bind(this, &DriverCommandThread::loop);
            // Set before start(): a new thread that still read false would leave its loop after
            // the first drain.
            running_.store(true, std::memory_order_release);
            if (!thread_->start()) {
                running_.store(false);
                thread_.reset();
                return false;
            }
        }
        os::thread::ScopedCriticalSection queue(queueLock_);
        // Queued while lifeLock_ is still held, so shutdown() cannot end the thread between the
        // check above and this push.
        queue_.push_back(&command);
    }
    wake_.post();
    command.done.wait(0);
    return command.result;
}

void DriverCommandThread::shutdown()
{
    std::lock_guard<std::mutex> guard(lifeLock_);
    if (thread_ == nullptr)
        return;
    running_.store(false, std::memory_order_release);
    wake_.post();
    // Waits with lifeLock_ held, which keeps new senders out until the old thread is gone. The
    // command thread would wait for itself here.
    exited_.wait(0);
    thread_.reset();
}

void DriverCommandThread::drain()
{
    for (;;) {
        DriverCommand* command = nullptr;
        {
            os::thread::ScopedCriticalSection queue(queueLock_);
            if (queue_.empty())
                return;
            command = queue_.front();
        }
        // A command that throws (out of memory inside a driver call, say) fails; the thread and its sender go on.
        try {
            // Runs without queueLock_, so other senders can queue meanwhile. The command stays at
            // the front until it is done; since senders only append, the pop below removes this
            // same command.
            command->result = executor_(*command);
        } catch (...) {
            command->result = false;
        }
        {
            os::thread::ScopedCriticalSection queue(queueLock_);
            queue_.pop_front();
        }
        command->done.post(); // last touch: the sender owns the command
    }
}

void DriverCommandThread::loop()
{
    threadId_.store(os::thread::currentThreadId(), std::memory_order_release);
    for (;;) {
        // Each command posts once but drain() takes all that is queued: after two quick sends the
        // first wake may run both, and the second finds an empty queue and does nothing.
        wake_.wait(0);
        drain();
        if (!running_.load(std::memory_order_acquire))
            break;
    }
    drain(); // nothing can be queued now: the ender holds lifeLock_
    threadId_.store(0, std::memory_order_release);
    exited_.post(); // last: the owner may delete the thread object now
}

} // namespace engine::output
