#pragma once

// The figures the GUI benchmarks print of a series of frame or paint times: median, 99th percentile and maximum.

#include <algorithm>
#include <cstddef>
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

} // namespace kestro::bench
