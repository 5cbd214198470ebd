#pragma once

#include "os/thread/HighResolutionTimestamp.h"

#include <functional>

namespace sw::application
{

// Where the timeline view and its controller read the time for their throttles and animations: the monotonic clock,
// or a clock a test drives.
using TimelineClock = std::function<HighResolutionTimestamp()>;

[[nodiscard]] inline TimelineClock systemTimelineClock()
{
    return [] { return HighResolutionTimestamp::now(); };
}

} // namespace sw::application
