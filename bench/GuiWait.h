#pragma once

// Waiting in benchmarks that run the toolkit's event loop: the elapsed time of a step, and polling a condition while
// posted events are delivered.

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <thread>

namespace kestro::bench
{

using SteadyClock = std::chrono::steady_clock;

inline double millisecondsSince(SteadyClock::time_point start)
{
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

// Polls the condition, delivering posted events between polls, for at most a minute; false when it never held.
inline bool waitFor(const std::function<bool()>& condition)
{
    const auto giveUp = SteadyClock::now() + std::chrono::seconds(60);
    while (!condition()) {
        QCoreApplication::processEvents();
        if (SteadyClock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

} // namespace kestro::bench
