#pragma once

#include "deck/timeline/TimelineInterfaces.h"
#include "deck/timeline/TimelineViewport.h"
#include "engine/timeline/BeatGridAnchor.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace sw::application
{

// Sizes of the skin images the grid-edit hit test measures against.
struct GridHitSizes
{
    int edgeWidth = 0;        // the beat-measure edge image
    int halveWidth = 0;       // the halve button
    int halveHeight = 0;
    int doubleWidth = 0;      // the double button
    int doubleHeight = 0;
    int tempoBoxHeight = 0;   // the tempo box's background
};

// One clip as the grid-edit hit test sees it.
struct GridHitClip
{
    int64_t position = 0;     // where source frame 0 lies on the timeline
    int64_t sourceLength = 0;
    double stretchRatio = 1.0;
    int row = 0;
    bool gridEdit = false;    // grid markers are hit only in grid-edit mode
    const std::vector<engine::timeline::BeatGridAnchor>* markers = nullptr;
    // The beats in a column range: (start column, width in columns, frames per column, out columns relative to the
    // start, out index of the first) -> count. Empty: the clip has no beats.
    std::function<int(double, int, double, std::vector<double>&, int&)> beatsInRange;
};

// What of a clip in grid-edit mode lies under pixel (x, y) of a view `itemHeight` pixels high, p being the timeline
// position under the pointer: a marker's start or end edge, its halve, double or tempo button, the inside of its
// span, or a beat. kind 7 (and false) for nothing, a clip outside the view or a clip not in grid-edit mode.
bool hitTestGrid(const TimelineViewport& view, double itemHeight, const GridHitClip& clip, const GridHitSizes& sizes,
                 int x, int y, int64_t p, ClipHit& out);

} // namespace sw::application
