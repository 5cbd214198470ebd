/*
 * Switches on FFTW's planner locking once; concurrent first callers wait until it is done.
 */
#include "platform/fft/FftwPlanner.h"

#include <fftw3.h>

#include <mutex>

namespace platform::fft
{

void makePlannerThreadSafe()
{
    static std::once_flag once;
    std::call_once(once, [] { fftwf_make_planner_thread_safe(); });
}

} // namespace platform::fft
