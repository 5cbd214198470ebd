#pragma once

#include "engine/DoubleBufferedVector.h"
#include "engine/fx/CurvePoint.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

class AutomationPath;
class QPainterPath;

// The automation of one effect parameter: its table of curve points, double-buffered.
//
// The UI edits a copy of the table (beginEdit(), commit()) and then tells the owning effect that the curve changed
// (AudioEffectIf::markAutomationChanged), which rebuilds the curve's drawn path. The audio thread reads the
// published table with the reader protocol (Reader, or pin()/unpin()) and never waits for an edit. The curve belongs
// to one EffectParameter, which creates and deletes it under its effect's critical section.
class AutomationCurve : public DoubleBufferedVector<CurvePoint>
{
};

// The segment of a curve that holds a frame position. Positions are frames after the time scale.
struct AutomationSegment
{
    int index = -1; // the segment's start point; -1 before the first point
    double startPosition = 0.0;
    float startValue = 0.0f;
    double endPosition = 0.0;
    float endValue = 0.0f;
};

// Curve operations. `dirty` and `cache` are the owning record's path flag and path cache (AutomationPath); each
// operation that needs the path rebuilds it first when the flag is set or no path is cached, and clears the flag. On an
// audio thread (os::thread::isAudioThread()) the path is never built: the operations use the path as it stands, and
// segments without one are evaluated as straight lines. A non-positive or non-finite time scale counts as 1.0.
//
// Threads: any thread may evaluate; the point table is read with the reader protocol. The caller serialises the
// operations that share one path cache (an effect's records: under its critical section).

// The curve drawn as a path (x = position in frames before the time scale, y = value), rebuilt first when needed.
// Empty for a curve without points. Not for the audio thread (the copy may allocate).
[[nodiscard]] QPainterPath automationPath(const AutomationCurve& curve, std::atomic<bool>& dirty,
                                          AutomationPath*& cache);

// The curve's value at a frame position: the y of the path at the fraction (position x time scale) / path length,
// limited to 0..1, so that positions at or past the path's end give the last point's value. Empty while the curve
// holds no points.
[[nodiscard]] std::optional<double> automationValueAt(const AutomationCurve& curve, int64_t position, double timeScale,
                                                      std::atomic<bool>& dirty, AutomationPath*& cache);

// One value per frame of a buffer that starts at frame `start`, written into all of `values`. Straight segments (no
// handle on the segment's outgoing and incoming side, and the runs before the first and after the last point)
// interpolate linearly and are limited to -1..1; curved segments take the path's value per frame. False, and
// `values` untouched, while the curve holds no points. Allocates nothing unless the path is rebuilt.
bool fillAutomationValues(const AutomationCurve& curve, int64_t start, double timeScale, std::vector<float>& values,
                          std::atomic<bool>& dirty, AutomationPath*& cache);

// The segment holding `position` (point positions divided by the time scale): before the first point, index -1 from
// (0, first value) to (first position, first value); otherwise from the last point at or before the position to the
// next point, or, from the last point, to position + frameCount with the last point's value. Index -1 with all fields
// 0 for an empty table.
[[nodiscard]] AutomationSegment findAutomationSegment(const std::vector<CurvePoint>& points, int64_t position,
                                                      int64_t frameCount, double timeScale) noexcept;
