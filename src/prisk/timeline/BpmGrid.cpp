/*
 * Does the tempo arithmetic of a deck. The base tempo alone fixes the beat length used for
 * rounding; the deck's tempo affects only the ratio, which is stored before the listener hears of
 * it.
 */
#include "prisk/timeline/BpmGrid.h"

#include "prisk/timeline/TimelineItem.h"
#include "prisk/timeline/TimelinePositioningNotificationIf.h"

#include <cmath>

namespace prisk::timeline
{
namespace
{

// Half away from zero, then n x step + 0.5 truncated toward zero.
int64_t roundToStep(int64_t position, double step) noexcept
{
    // Written as a negation so that NaN is rejected too.
    if (!(step > 0.0) || !std::isfinite(step))
        return 0;
    // With a step of 22,050, position 33,075 is 1.5 steps, rounds to 2 and gives 44,100.
    const double n = std::round(static_cast<double>(position) / step);
    return static_cast<int64_t>(n * step + 0.5);
}

} // namespace

BpmGrid::BpmGrid(TimelinePositioningNotificationIf* listener)
    : listener_(listener)
{
    if (listener_ != nullptr)
        listener_->gridRatioChanged(1.0);
}

void BpmGrid::setBpm(double bpm)
{
    // The exchange returns the previous tempo, so setting the same value again does not notify the
    // listener.
    const double old = bpm_.exchange(bpm, std::memory_order_relaxed);
    if (old != bpm)
        updateRatio();
}

void BpmGrid::setBaseBpm(double bpm)
{
    const double old = base_.exchange(bpm, std::memory_order_relaxed);
    if (old != bpm)
        updateRatio();
}

void BpmGrid::updateRatio()
{
    const double base = baseBpm();
    const double ratio = base != 0.0 ? bpm() / base : 1.0;
    ratio_.store(ratio, std::memory_order_relaxed);
    if (listener_ != nullptr)
        listener_->gridRatioChanged(ratio);
}

double BpmGrid::beatLength() const noexcept
{
    const double base = baseBpm();
    return base != 0.0 ? 44100.0 / (base / 60.0) : 0.0;
}

int64_t BpmGrid::quantize(int64_t position) const noexcept
{
    return roundToStep(position, beatLength());
}

int64_t BpmGrid::snap(int64_t position, double a, double b) const noexcept
{
    const double length = beatLength();
    const double e = b != 0.0 ? a / b : 0.0;
    const int ei = std::isfinite(e) ? static_cast<int>(e) : 0;
    int f = length > 0.0 ? static_cast<int>(a / length) : 0;
    int g = 1;
    // Example with 22,050 frames per beat, a = 441,000 and b = 100,000: e is 4 and f is 20; f
    // falls to 10, 5, 2 while g grows to 8, a step of 176,400 frames.
    while (ei < f) {
        f /= 2;
        g *= 2;
    }
    if (g == 2)
        g = 4;
    return roundToStep(position, g * length);
}

void BpmGrid::applyRatio(TimelineItem& item) const
{
    item.setEffectiveRatio(ratio() * item.stretchRatio());
}

} // namespace prisk::timeline
