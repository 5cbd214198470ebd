#include "engine/fx/AutomationCurve.h"

#include "engine/fx/AutomationPath.h"
#include "os/thread/AudioThreadScope.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace
{

[[nodiscard]] double usableTimeScale(double timeScale) noexcept
{
    return (timeScale > 0.0 && std::isfinite(timeScale)) ? timeScale : 1.0;
}

// The cached path, rebuilt from the published points when dirty or absent, except on an audio thread. The flag is
// cleared before the points are pinned, so that an edit committed during the build leaves it set.
const AutomationPath* preparedPath(const AutomationCurve& curve, std::atomic<bool>& dirty, AutomationPath*& cache)
{
    if ((cache == nullptr || dirty.load(std::memory_order_acquire)) && !os::thread::isAudioThread()) {
        if (cache == nullptr)
            cache = new AutomationPath();
        dirty.store(false, std::memory_order_release);
        AutomationCurve::Reader reader(curve);
        cache->build(reader.list());
    }
    return cache;
}

[[nodiscard]] bool isStraight(const std::vector<CurvePoint>& points, const AutomationSegment& segment) noexcept
{
    const size_t index = static_cast<size_t>(segment.index);
    if (segment.index < 0 || index + 1 >= points.size())
        return true; // the flat runs before the first and after the last point
    return points[index].outType == 0 && points[index + 1].inType == 0;
}

// Linear interpolation inside one segment (zero length: its end value).
[[nodiscard]] double segmentValueAt(const AutomationSegment& segment, double position) noexcept
{
    const double span = segment.endPosition - segment.startPosition;
    if (!(span > 0.0))
        return segment.endValue;
    return segment.startValue +
           (position - segment.startPosition) * (static_cast<double>(segment.endValue) - segment.startValue) / span;
}

[[nodiscard]] float limited(float value) noexcept
{
    return std::clamp(value, -1.0f, 1.0f);
}

} // namespace

QPainterPath automationPath(const AutomationCurve& curve, std::atomic<bool>& dirty, AutomationPath*& cache)
{
    const AutomationPath* path = preparedPath(curve, dirty, cache);
    return path != nullptr ? path->path() : QPainterPath();
}

std::optional<double> automationValueAt(const AutomationCurve& curve, int64_t position, double timeScale,
                                        std::atomic<bool>& dirty, AutomationPath*& cache)
{
    const AutomationPath* path = preparedPath(curve, dirty, cache);
    AutomationCurve::Reader reader(curve);
    const std::vector<CurvePoint>& points = reader.list();
    if (points.empty())
        return std::nullopt;
    const double scale = usableTimeScale(timeScale);
    if (path == nullptr || path->isEmpty())
        return segmentValueAt(findAutomationSegment(points, position, 1, scale), static_cast<double>(position));
    return path->valueAt(static_cast<double>(position) * scale);
}

bool fillAutomationValues(const AutomationCurve& curve, int64_t start, double timeScale, std::vector<float>& values,
                          std::atomic<bool>& dirty, AutomationPath*& cache)
{
    const AutomationPath* path = preparedPath(curve, dirty, cache);
    AutomationCurve::Reader reader(curve);
    const std::vector<CurvePoint>& points = reader.list();
    if (points.empty())
        return false;
    if (path != nullptr && path->isEmpty())
        path = nullptr; // built before the first point was published
    const double scale = usableTimeScale(timeScale);
    const int64_t count = static_cast<int64_t>(values.size());
    // A segment serves the frames before its end; the frame on a point starts the next segment (the same value,
    // except at a jump, where it is the value after the jump however the frames are cut into buffers).
    int64_t i = 0;
    while (i < count) {
        const int64_t first = start + i;
        const AutomationSegment segment = findAutomationSegment(points, first, count - i, scale);
        if (isStraight(points, segment) || path == nullptr) {
            float slope = 0.0f;
            float value = segment.endValue;
            const double span = segment.endPosition - segment.startPosition;
            if (span > 0.0) {
                slope = (segment.endValue - segment.startValue) / static_cast<float>(span);
                value =
                    segment.startValue + static_cast<float>(static_cast<double>(first) - segment.startPosition) * slope;
            }
            do {
                values[static_cast<size_t>(i)] = limited(value);
                value += slope;
                ++i;
            } while (i < count && static_cast<double>(start + i) < segment.endPosition);
        } else {
            do {
                const double x = static_cast<double>(start + i) * scale;
                values[static_cast<size_t>(i)] = static_cast<float>(path->valueAt(x));
                ++i;
            } while (i < count && static_cast<double>(start + i) < segment.endPosition);
        }
    }
    return true;
}

AutomationSegment findAutomationSegment(const std::vector<CurvePoint>& points, int64_t position, int64_t frameCount,
                                        double timeScale) noexcept
{
    AutomationSegment segment;
    if (points.empty())
        return segment;
    const double scale = usableTimeScale(timeScale);
    const auto scaled = [&points, scale](size_t k) { return static_cast<double>(points[k].position) / scale; };
    const double key = static_cast<double>(position);
    if (key < scaled(0)) {
        segment.startValue = points.front().value;
        segment.endPosition = scaled(0);
        segment.endValue = points.front().value;
        return segment;
    }
    // The last point at or before the position; an exact match ends the search.
    int64_t low = 0;
    int64_t high = static_cast<int64_t>(points.size()) - 1;
    int64_t found = 0;
    while (low <= high) {
        const int64_t middle = low + (high - low) / 2;
        const double at = scaled(static_cast<size_t>(middle));
        if (at == key) {
            found = middle;
            break;
        }
        if (at < key) {
            found = middle;
            low = middle + 1;
        } else {
            high = middle - 1;
        }
    }
    const size_t k = static_cast<size_t>(found);
    segment.index = static_cast<int>(found);
    segment.startPosition = scaled(k);
    segment.startValue = points[k].value;
    if (k + 1 < points.size()) {
        segment.endPosition = scaled(k + 1);
        segment.endValue = points[k + 1].value;
    } else {
        segment.endPosition = key + static_cast<double>(frameCount);
        segment.endValue = points[k].value;
    }
    return segment;
}
