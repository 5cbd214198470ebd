#pragma once

// What the beat benchmarks compare against: aubio's own command (`aubio tempo`, the aubio-tools package) run on a
// file, timed by the CPU it takes (its decoding included).

#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace kestro::bench
{

// CPU seconds (user and system) of this process (RUSAGE_SELF) or of its waited-for children (RUSAGE_CHILDREN).
inline double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// `aubio tempo` on the file: CPU seconds, the fastest of `runs` runs; 0 when the command is not installed or fails.
inline double aubioTempoSeconds(const std::string& file, int runs = 3)
{
    if (file.empty() || std::system("command -v aubio >/dev/null 2>&1") != 0)
        return 0.0;
    double best = 1e9;
    for (int run = 0; run < runs; ++run) {
        const double before = cpuSeconds(RUSAGE_CHILDREN);
        if (std::system(("aubio tempo '" + file + "' >/dev/null 2>&1").c_str()) != 0)
            return 0.0;
        best = std::min(best, cpuSeconds(RUSAGE_CHILDREN) - before);
    }
    return best;
}

} // namespace kestro::bench
