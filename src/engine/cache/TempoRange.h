#pragma once

#include <cmath>

namespace engine::cache
{

// The tempi a track, a grid marker or the tempo box can carry. A tempo outside them (a damaged track-data file, a
// stray typed value) is unknown or bounded: every beat list built from one stays a bounded length.
inline constexpr double kLowestTempo = 20.0;
inline constexpr double kHighestTempo = 999.0;

// False for 0, for a value outside the range and for a value that is not a number.
[[nodiscard]] inline bool isUsableTempo(double tempo) noexcept
{
    return tempo >= kLowestTempo && tempo <= kHighestTempo;
}

} // namespace engine::cache
