#pragma once

#include <cstdint>

namespace engine::timeline
{

class TimelineItem;

// One anchor of a clip's beat grid, edited and drawn by the timeline view (which gives the fields their meaning); the
// clip stores and copies them only.
struct BeatGridAnchor
{
    int64_t position = 0; // source frames
    double shift = 0.0;
    double length = 44100.0;
    double scale = 1.0;
    uint8_t flagA = 0;
    uint8_t flagB = 0;
    int64_t extra = 0;
    TimelineItem* item = nullptr;
};

} // namespace engine::timeline
