/*
 * Polls a condition against a deadline on the steady clock, and holds threads at a gate whose flag
 * and arrival count share one mutex and one condition variable.
 */
#include "support/Waiting.h"

#include <thread>

namespace kestro::test
{

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        // The last check counts a condition that came true after the loop's own test.
        if (std::chrono::steady_clock::now() > deadline)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void Gate::close()
{
    std::lock_guard<std::mutex> guard(mutex_);
    closed_ = true;
}

void Gate::open()
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        closed_ = false;
    }
    changed_.notify_all();
}

void Gate::pass()
{
    std::unique_lock<std::mutex> guard(mutex_);
    ++arrivals_;
    // Wakes waitForArrivals; threads already held wake too, find the gate closed and wait on.
    changed_.notify_all();
    changed_.wait(guard, [this] { return !closed_; });
}

int Gate::arrivals()
{
    std::lock_guard<std::mutex> guard(mutex_);
    return arrivals_;
}

bool Gate::waitForArrivals(int count, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> guard(mutex_);
    return changed_.wait_for(guard, timeout, [&] { return arrivals_ >= count; });
}

} // namespace kestro::test
