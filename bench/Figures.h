#pragma once

// The median, 99th percentile and largest of a benchmark's measured values, for programs that print their figures.

#include <algorithm>
#include <cstddef>
#include <vector>

struct Figures
{
    double median;
    double p99;
    double max;
};

inline Figures figuresOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) {
        return values[std::min(values.size() - 1, static_cast<std::size_t>(q * static_cast<double>(values.size())))];
    };
    return {at(0.5), at(0.99), values.back()};
}
