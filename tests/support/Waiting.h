#pragma once

// Waiting in tests for what other threads do, without timing assumptions: polling a condition, and a gate that
// holds the threads passing it until the test opens it.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace kestro::test
{

// Polls `condition` every millisecond until it holds or `timeout` passes; returns its last value.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));

// Holds the threads that call pass() while closed, and counts them.
class Gate
{
public:
    void close();
    void open();
    void pass();
    // Threads that reached pass() so far.
    [[nodiscard]] int arrivals();
    // Waits until `count` threads reached pass(); false on time-out.
    bool waitForArrivals(int count, std::chrono::milliseconds timeout = std::chrono::milliseconds(30000));

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool closed_ = false;
    int arrivals_ = 0;
};

} // namespace kestro::test
