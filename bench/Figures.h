#pragma once

// The median, 99th percentile and largest of a series of measured values, for benchmarks that print their figures.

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
