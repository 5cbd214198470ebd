#pragma once

#include "os/thread/SemaphoreIf.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace os::thread
{

// Counting semaphore, initial count 0, built on a mutex and a condition variable.
//
// Unbounded form (default constructor): holds at most 256 pending counts; post() returns 1, or 0 when the post is
// lost because 256 counts are pending; wait() returns kWaitTaken or kWaitTimeout.
//
// Bounded form (constructor with a maximum): an own count drops posts beyond the maximum. post() returns the maximum
// when it drops the post, else 1. wait() waits for a count (or the time-out), then returns 0 when the own count is 0,
// else lowers the own count by one and returns the new own count.
class Semaphore : public SemaphoreIf
{
  public:
    Semaphore();
    explicit Semaphore(int maximum);
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    int post() override;
    int wait(unsigned milliseconds) override;

  private:
    // Releases one system count; false when the system maximum is reached.
    bool release();
    // Takes one system count; false on time-out.
    bool take(unsigned milliseconds);

    std::mutex mutex_;
    std::condition_variable available_;
    int count_ = 0;     // the "system" count
    int systemMaximum_; // 256 for the unbounded form
    std::atomic<int> ownCount_{0};
    int maximum_; // -1 for the unbounded form
};

} // namespace os::thread
