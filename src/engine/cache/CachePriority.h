#pragma once

#include <cstdint>

namespace engine::cache
{

// How urgently a hotspot wants its blocks, and in which order the cache system runs the tasks filed for it. A
// sub-priority takes the same three values and orders the tasks of one priority.
//
// High: a playing clip. A read that finds a block missing has it decoded at once (by the cache's urgent thread when
// the reader is an audio thread, else on the reading thread), and the cache system always keeps a worker for high
// tasks. Medium: a clip that is cued. Low: background analysis.
enum CachePriority : int32_t
{
    kPriorityHigh = 0,
    kPriorityMedium = 1,
    kPriorityLow = 2,
};

} // namespace engine::cache
