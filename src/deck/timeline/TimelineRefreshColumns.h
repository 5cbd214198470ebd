#pragma once

#include <cstdint>
#include <vector>

namespace sw::application::refresh
{

// Which columns of the timeline view's row surfaces show a changed part of a clip's source, so that a waveform change
// redraws those columns instead of the whole view. Positions are sample frames; zoom is timeline frames per column.

// Timeline frames [start, end); empty when end <= start.
struct Span
{
    double start = 0.0;
    double end = 0.0;
    [[nodiscard]] bool empty() const { return !(end > start); }
};

// A clip as the waveform strips draw it: source frame s at timeline frame position + s / stretchRatio, shown over
// [timelineStart, timelineStart + timelineLength).
struct ClipPlacement
{
    int64_t position = 0;
    double stretchRatio = 1.0;
    int64_t timelineStart = 0;
    int64_t timelineLength = 0;
};

// The timeline frames that show source frames [sourceStart, sourceEnd) of the clip (empty when none of them is shown
// or the ratio is not a positive finite number).
[[nodiscard]] Span sourceOnTimeline(const ClipPlacement& clip, double sourceStart, double sourceEnd);

// View columns first to last, inclusive.
struct Columns
{
    int first = 0;
    int last = -1;
};

// The view columns, of `width` from column 0 at absolute column `origin` (column v shows timeline frames
// [(origin + v) * zoom, (origin + v + 1) * zoom)), that touch the span, one more on each side for the strips' whole
// columns; false when none of them is in view.
[[nodiscard]] bool viewColumns(const Span& span, double zoom, double origin, int width, Columns& out);

// Sorts the runs and joins those that overlap or touch.
void mergeColumns(std::vector<Columns>& columns);

// Ring columns x1 to x2 (inclusive) holding view columns from `viewColumn` on.
struct RingRun
{
    int x1 = 0;
    int x2 = -1;
    int viewColumn = 0;
};

// The runs of a ring of `width` columns whose view column 0 is at ring column `offset` that hold the view columns:
// one, or two when they wrap past the ring's end. Returns the count.
int ringRuns(const Columns& columns, int offset, int width, RingRun out[2]);

} // namespace sw::application::refresh
