#pragma once

// The median, 99th percentile and largest of a series of measured values, for benchmarks that print their figures,
// and the calling thread's CPU time.

#include <algorithm>
#include <cstddef>
#include <ctime>
#include <vector>

namespace kestro::bench
{

struct Figures
{
    double median;
    double p99;
    double max;
};

// The figures of a non-empty series.
inline Figures figuresOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) {
        return values[std::min(values.size() - 1, static_cast<std::size_t>(q * static_cast<double>(values.size())))];
    };
    return {at(0.5), at(0.99), values.back()};
}

// The CPU time the calling thread has used, in milliseconds.
inline double threadCpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1.0e3 + static_cast<double>(now.tv_nsec) / 1.0e6;
}

} // namespace kestro::bench
