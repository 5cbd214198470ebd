#pragma once

#include <atomic>
#include <cstdint>

namespace engine
{

// Counts the reads of an audio period that found a block of a track not decoded yet (a read that meets the end of
// what the cache workers have decoded), and the time those reads took from the first missing block to their end.
//
// One counter per output device: the device's period procedure opens a Scope around each period's pull, and the
// track cache's readers report their misses to the counter of the calling thread's scope (none outside a scope).
// add() and figures() are lock-free and allocate nothing; any thread.
class ReadMissCounter
{
  public:
    struct Figures
    {
        uint64_t misses = 0;
        uint64_t nanoseconds = 0;      // summed over the misses
        uint64_t worstNanoseconds = 0; // the longest single miss
    };

    // Makes `counter` the calling thread's counter until the scope ends (null: none). Scopes nest; each restores the
    // previous counter. Construct and destroy on the same thread.
    class Scope
    {
      public:
        explicit Scope(ReadMissCounter* counter) noexcept;
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

      private:
        ReadMissCounter* previous_;
    };

    void add(uint64_t nanoseconds) noexcept;
    [[nodiscard]] Figures figures() const noexcept;
    // Starts counting afresh (not while a period adds).
    void reset() noexcept;

    // The counter of the calling thread's scope, or null.
    [[nodiscard]] static ReadMissCounter* current() noexcept;
    // Reports one miss of `nanoseconds` to the calling thread's counter, if it has one.
    static void note(uint64_t nanoseconds) noexcept
    {
        if (ReadMissCounter* counter = current())
            counter->add(nanoseconds);
    }

  private:
    std::atomic<uint64_t> misses_{0};
    std::atomic<uint64_t> nanoseconds_{0};
    std::atomic<uint64_t> worst_{0};
};

} // namespace engine
