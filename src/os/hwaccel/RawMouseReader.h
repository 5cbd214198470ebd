#pragma once

#include "os/hwaccel/AcceleratedMouseEventIf.h"
#include "os/thread/Semaphore.h"
#include "os/thread/Thread.h"
#include "platform/input/RawMouseSourceIf.h"

#include <atomic>
#include <memory>

namespace os::hwaccel
{

// Reads raw relative mouse motion from a source on a thread of its own ("Raw Mouse") and passes every
// non-zero motion to one listener.
//
// With an event-driven source the thread sleeps until the source has data; stop() wakes it. With a polling source the
// thread reads, then sleeps 5 ms. The thread posts the finished semaphore as its last act; stop() waits for that post
// before it deletes the thread object.
//
// Without a listener no thread is started. When the thread cannot be created the reader stays inert, and stop() and
// the destructor return at once.
class RawMouseReader
{
  public:
    static constexpr unsigned kPollMilliseconds = 5;

    RawMouseReader(std::unique_ptr<platform::input::RawMouseSourceIf> source, AcceleratedMouseEventIf* listener);
    // The same with the thread object given (a seam for tests: a thread whose creation fails).
    RawMouseReader(std::unique_ptr<platform::input::RawMouseSourceIf> source, AcceleratedMouseEventIf* listener,
                   std::unique_ptr<os::thread::Thread> thread);
    ~RawMouseReader();
    RawMouseReader(const RawMouseReader&) = delete;
    RawMouseReader& operator=(const RawMouseReader&) = delete;

    // Stops the reader thread and waits for its end, then releases the source. Safe to call again.
    void stop();

    // True while the reader thread runs (from a successful start to stop()).
    [[nodiscard]] bool running() const { return running_.load(); }
    // The reader thread object; null without a listener, after a failed start and after stop().
    [[nodiscard]] const os::thread::Thread* thread() const { return thread_.get(); }

  private:
    void readLoop();
    void deliver();

    std::unique_ptr<platform::input::RawMouseSourceIf> source_;
    AcceleratedMouseEventIf* listener_;
    bool eventDriven_ = false;
    std::unique_ptr<os::thread::Thread> thread_;
    os::thread::Semaphore finished_;
    std::atomic<bool> running_{false};
};

} // namespace os::hwaccel
