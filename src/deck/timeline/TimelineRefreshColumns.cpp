/*
 * Works out which pixels to redraw when part of a clip's source changes, in functions that share
 * no state. Source frames become timeline frames, then view columns; runs of columns can be
 * joined, and finally mapped to their places in a ring surface.
 */
#include "deck/timeline/TimelineRefreshColumns.h"

#include <algorithm>
#include <cmath>

namespace sw::application::refresh
{

Span sourceOnTimeline(const ClipPlacement& clip, double sourceStart, double sourceEnd)
{
    const double r = clip.stretchRatio;
    // Written as negated comparisons so that NaN is refused too.
    if (!(r > 0.0) || !std::isfinite(r) || !(sourceEnd > sourceStart))
        return Span{};
    const double p = static_cast<double>(clip.position);
    const double shownStart = static_cast<double>(clip.timelineStart);
    const double shownEnd = shownStart + static_cast<double>(clip.timelineLength);
    return Span{std::max(p + sourceStart / r, shownStart), std::min(p + sourceEnd / r, shownEnd)};
}

bool viewColumns(const Span& span, double zoom, double origin, int width, Columns& out)
{
    if (span.empty() || !(zoom > 0.0) || width <= 0)
        return false;
    // With zoom 100 and origin 10, the span 1200 to 1300 fills column 2 and gives columns 1 to 3.
    const double first = std::floor(span.start / zoom - origin) - 1.0;
    const double last = std::ceil(span.end / zoom - origin);
    if (last < 0.0 || first > width - 1.0)
        return false;
    out.first = static_cast<int>(std::max(first, 0.0));
    out.last = static_cast<int>(std::min(last, width - 1.0));
    return true;
}

void mergeColumns(std::vector<Columns>& columns)
{
    std::sort(columns.begin(), columns.end(), [](const Columns& a, const Columns& b) { return a.first < b.first; });
    size_t kept = 0;
    for (const Columns& run : columns) {
        // kept never passes the run being read, so joining in place overwrites nothing unread.
        if (kept > 0 && run.first <= columns[kept - 1].last + 1)
            columns[kept - 1].last = std::max(columns[kept - 1].last, run.last);
        else
            columns[kept++] = run;
    }
    columns.resize(kept);
}

int ringRuns(const Columns& columns, int offset, int width, RingRun out[2])
{
    if (width <= 0 || columns.last < columns.first)
        return 0;
    const int first = std::max(columns.first, 0);
    const int last = std::min(columns.last, width - 1);
    if (last < first)
        return 0;
    // The second modulo handles a negative offset. With width 100 and offset 90, columns 5 to 20
    // become ring columns 95 to 99 and 0 to 10, the second run starting at view column 10.
    const int x1 = ((first + offset) % width + width) % width;
    const int x2 = ((last + offset) % width + width) % width;
    if (x1 <= x2) {
        out[0] = RingRun{x1, x2, first};
        return 1;
    }
    out[0] = RingRun{x1, width - 1, first};
    out[1] = RingRun{0, x2, first + (width - x1)};
    return 2;
}

} // namespace sw::application::refresh
