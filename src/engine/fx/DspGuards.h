#pragma once

#include <cmath>

// Small guards of the insert effects' audio paths. Audio thread; no allocation, no lock.
namespace engine::fx::dsp
{

// Values this close to zero are written as zero into feedback state, so that a decaying filter or delay never runs
// on subnormal numbers (slow on x86 without flush-to-zero) and never keeps a residue far below hearing.
inline constexpr float kFlushFloat = 1e-30f;
inline constexpr double kFlushDouble = 1e-30;

[[nodiscard]] inline float flushed(float x) noexcept
{
    return std::fabs(x) < kFlushFloat ? 0.0f : x;
}

[[nodiscard]] inline double flushed(double x) noexcept
{
    return std::fabs(x) < kFlushDouble ? 0.0 : x;
}

// `x`, or `fallback` when `x` is a NaN or an infinity.
[[nodiscard]] inline float finiteOr(float x, float fallback) noexcept
{
    return std::isfinite(x) ? x : fallback;
}

[[nodiscard]] inline double finiteOr(double x, double fallback) noexcept
{
    return std::isfinite(x) ? x : fallback;
}

} // namespace engine::fx::dsp
