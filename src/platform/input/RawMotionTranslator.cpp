/*
 * Sums the motion of several devices into two totals that take() empties in whole counts.
 * setDevice() decides how feed() reads an axis: as a motion, or as a position to subtract the last
 * one from. An absolute device must be described before its first event.
 */
#include "platform/input/RawMotionTranslator.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace platform::input
{

double RawMotionTranslator::Axis::feed(double value)
{
    if (mode == AxisMode::Relative)
        return value;
    const double motion = last ? value - *last : 0.0;
    last = value;
    return motion;
}

void RawMotionTranslator::setDevice(int device, AxisMode x, AxisMode y)
{
    Device& entry = devices_[device];
    entry.x = Axis{x, std::nullopt};
    entry.y = Axis{y, std::nullopt};
}

void RawMotionTranslator::forgetPositions()
{
    for (auto& [id, device] : devices_) {
        device.x.last.reset();
        device.y.last.reset();
    }
}

void RawMotionTranslator::add(int device, std::optional<double> x, std::optional<double> y)
{
    Device& entry = devices_[device];
    // One NaN or infinity would spoil the running sum for good.
    if (x && std::isfinite(*x))
        sumX_ += entry.x.feed(*x);
    if (y && std::isfinite(*y))
        sumY_ += entry.y.feed(*y);
}

void RawMotionTranslator::take(int32_t& dx, int32_t& dy)
{
    constexpr double kLimit = std::numeric_limits<int32_t>::max();
    // Truncates toward zero, so the rest keeps its sign: -2.7 gives -2 and leaves -0.7.
    const double wholeX = std::trunc(sumX_);
    const double wholeY = std::trunc(sumY_);
    sumX_ -= wholeX;
    sumY_ -= wholeY;
    dx = static_cast<int32_t>(std::clamp(wholeX, -kLimit, kLimit));
    dy = static_cast<int32_t>(std::clamp(wholeY, -kLimit, kLimit));
}

} // namespace platform::input
