#include "engine/timeline/BpmGrid.h"

#include "engine/cache/BeatGenerator.h"
#include "engine/timeline/TimelineItem.h"
#include "engine/timeline/TimelinePositioningNotificationIf.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace engine::timeline
{
namespace
{

// Positions far beyond any track: a double outside this range is clamped before it becomes an integer.
constexpr double kFrameLimit = 4.0e18;

// The frame nearest a double, clamped to the int64 range (0 for a value that is not a number).
int64_t toFrames(double value) noexcept
{
    if (std::isnan(value))
        return 0;
    return static_cast<int64_t>(std::clamp(value, -kFrameLimit, kFrameLimit));
}

// Truncated toward zero like a C conversion, clamped to the int range (0 for a value that is not a number).
int toInt(double value) noexcept
{
    if (std::isnan(value))
        return 0;
    return static_cast<int>(std::clamp(value, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

// Half away from zero, then n x step + 0.5 truncated toward zero (so -0.5 steps gives -step + 1); 0 without a step.
int64_t roundToStep(int64_t position, double step) noexcept
{
    if (!(step > 0.0) || !std::isfinite(step))
        return 0;
    const double n = std::round(static_cast<double>(position) / step);
    return toFrames(n * step + 0.5);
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
    if (!(bpm >= 0.0) || !std::isfinite(bpm))
        return;
    const double old = bpm_.exchange(bpm, std::memory_order_relaxed);
    if (old != bpm)
        updateRatio();
}

void BpmGrid::setBaseBpm(double bpm)
{
    if (!(bpm >= 0.0) || !std::isfinite(bpm))
        return;
    const double old = base_.exchange(bpm, std::memory_order_relaxed);
    if (old != bpm)
        updateRatio();
}

void BpmGrid::updateRatio()
{
    const double base = baseBpm();
    const double ratio = base > 0.0 ? bpm() / base : 1.0;
    ratio_.store(ratio, std::memory_order_relaxed);
    if (listener_ != nullptr)
        listener_->gridRatioChanged(ratio);
}

double BpmGrid::beatLength() const noexcept
{
    const double base = baseBpm();
    return base > 0.0 ? 44100.0 / (base / 60.0) : 0.0;
}

int64_t BpmGrid::quantize(int64_t position) const noexcept
{
    return roundToStep(position, beatLength());
}

int64_t BpmGrid::snap(int64_t position, double a, double b) const noexcept
{
    const double length = beatLength();
    // A zero (or non-number) argument gives e = 0 rather than an infinite quotient.
    const int e = b != 0.0 ? toInt(a / b) : 0;
    int f = length > 0.0 ? toInt(a / length) : 0;
    int64_t g = 1;
    // f reaches 0 after at most 31 halvings; a negative e would otherwise never leave the loop.
    while (e < f && f != 0) {
        f /= 2;
        g *= 2;
    }
    if (g == 2)
        g = 4;
    return roundToStep(position, static_cast<double>(g) * length);
}

void BpmGrid::applyRatio(TimelineItem& item) const
{
    item.setEffectiveRatio(ratio() * item.stretchRatio());
}

int64_t BpmGrid::firstBeatOffset(TimelineItem& item) const
{
    if (item.getCacheItem() == nullptr)
        return 0;
    cache::GeneratorIf* generator = item.beatGenerator();
    if (generator == nullptr)
        generator = item.fetchBeatGenerator();
    auto* beats = dynamic_cast<cache::BeatGenerator*>(generator);
    if (beats == nullptr)
        return 0;
    int64_t beat = 0;
    {
        DoubleBufferedVector<int64_t>::Reader reader(beats->beats());
        const std::vector<int64_t>& list = reader.list();
        if (list.empty())
            return 0;
        const int64_t cutIn = item.cutIn();
        if (cutIn == 0) {
            beat = list.front();
        } else {
            const auto found = std::lower_bound(list.begin(), list.end(), cutIn);
            beat = found != list.end() ? *found : item.cutOut();
        }
    }
    return toFrames(static_cast<double>(beat) / item.stretchRatio());
}

void BpmGrid::restretch(TimelineItem& item, double stretch) const
{
    const double cutIn = static_cast<double>(item.cutIn());
    const double old = item.stretchRatio();
    item.setStretchRatio(stretch);
    const double moved = static_cast<double>(item.position()) + cutIn / old - cutIn / stretch;
    item.setPosition(toFrames(std::round(moved)), true);
}

void BpmGrid::syncItemTempo(TimelineItem& item, bool force) const
{
    if (!item.isReady() || !(isEnabled() || force)) {
        item.setStretchRatio(1.0);
        return;
    }
    const double tempo = item.bpm();
    const double base = baseBpm();
    // A track without a tempo (or a grid without a base tempo) gives no finite stretch ratio: the clip keeps its own.
    if (!(tempo > 0.0) || !std::isfinite(tempo) || !(base > 0.0))
        return;
    const double stretch = base / tempo;
    if (!(stretch > 0.0) || !std::isfinite(stretch))
        return;
    restretch(item, stretch);
    item.setEffectiveRatio(ratio() * stretch);
}

void BpmGrid::resetItemTempo(TimelineItem& item) const
{
    const double r = ratio();
    if (!(r > 0.0) || !std::isfinite(r))
        return;
    const double stretch = 1.0 / r;
    restretch(item, stretch);
    item.setEffectiveRatio(r * stretch);
}

bool BpmGrid::positionOnGrid(TimelineItem& item) const
{
    const int64_t position = item.position();
    if (!item.isReady())
        return quantize(position) == position;
    const int64_t s = position + firstBeatOffset(item);
    return s == roundToStep(s, beatLength());
}

bool BpmGrid::isItemOnGrid(TimelineItem& item) const
{
    const double tempo = item.bpm();
    if (!(tempo > 0.0) || !std::isfinite(tempo))
        return false;
    return item.stretchRatio() == baseBpm() / tempo && positionOnGrid(item);
}

int64_t BpmGrid::snapTarget(TimelineItem& item) const
{
    const int64_t position = item.position();
    if (!item.isReady())
        return quantize(position);
    const int64_t offset = firstBeatOffset(item);
    return roundToStep(position + offset, beatLength()) - offset;
}

void BpmGrid::snapItemToBeat(TimelineItem& item) const
{
    syncItemTempo(item, true);
    item.setPosition(snapTarget(item), true);
}

} // namespace engine::timeline
