/*
 * Reads the monotonic clock as nanoseconds and turns two readings into milliseconds.
 */
#include "os/thread/HighResolutionTimestamp.h"

#include <ctime>

HighResolutionTimestamp HighResolutionTimestamp::now() noexcept
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Widened before multiplying; 2 s and 5 ns give 2000000005.
    return {static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec, 1000000000};
}

double HighResolutionTimestamp::elapsedMilliseconds(const HighResolutionTimestamp& earlier,
                                                    const HighResolutionTimestamp& later) noexcept
{
    if (later.frequency <= 0)
        return 0.0;
    // Subtracting as integers first keeps precision that large counters would lose as doubles.
    return static_cast<double>(later.counter - earlier.counter) * 1000.0 / static_cast<double>(later.frequency);
}
