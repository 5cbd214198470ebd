#pragma once

#include <cstdint>

// A reading of the monotonic clock, for audio timing, device clocks, controller message times and UI throttles.
// The counter counts nanoseconds (frequency 1e9). Cheap enough to take several times per audio period.
struct HighResolutionTimestamp
{
    int64_t counter = 0;
    int64_t frequency = 1;

    [[nodiscard]] static HighResolutionTimestamp now() noexcept;
    // Milliseconds from `earlier` to `later`: (later.counter - earlier.counter) * 1000 / frequency.
    [[nodiscard]] static double elapsedMilliseconds(const HighResolutionTimestamp& earlier,
                                                    const HighResolutionTimestamp& later) noexcept;
};
