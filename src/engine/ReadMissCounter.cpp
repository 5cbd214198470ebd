/*
 * Keeps running totals of read misses in relaxed atomics, and a thread-local pointer to the
 * counter in force. A Scope swaps that pointer and later puts the old one back, so current()
 * yields the innermost scope's counter.
 */
#include "engine/ReadMissCounter.h"

namespace engine
{

namespace
{
// Constant-initialised: reading it never runs a TLS initialiser or allocates.
constinit thread_local ReadMissCounter* currentCounter = nullptr;
} // namespace

ReadMissCounter::Scope::Scope(ReadMissCounter* counter) noexcept
    : previous_(currentCounter)
{
    currentCounter = counter;
}

ReadMissCounter::Scope::~Scope()
{
    currentCounter = previous_;
}

void ReadMissCounter::add(uint64_t nanoseconds) noexcept
{
    misses_.fetch_add(1, std::memory_order_relaxed);
    nanoseconds_.fetch_add(nanoseconds, std::memory_order_relaxed);
    // A failed exchange reloads `worst`, so the loop ends once this time is stored or another
    // thread has stored one at least as long.
    uint64_t worst = worst_.load(std::memory_order_relaxed);
    while (nanoseconds > worst && !worst_.compare_exchange_weak(worst, nanoseconds, std::memory_order_relaxed)) {
    }
}

ReadMissCounter::Figures ReadMissCounter::figures() const noexcept
{
    // The loads are separate, so a miss being added meanwhile may show in one figure and not yet
    // in another.
    return Figures{misses_.load(std::memory_order_relaxed), nanoseconds_.load(std::memory_order_relaxed),
                   worst_.load(std::memory_order_relaxed)};
}

void ReadMissCounter::reset() noexcept
{
    misses_.store(0, std::memory_order_relaxed);
    nanoseconds_.store(0, std::memory_order_relaxed);
    worst_.store(0, std::memory_order_relaxed);
}

ReadMissCounter* ReadMissCounter::current() noexcept
{
    return currentCounter;
}

} // namespace engine
