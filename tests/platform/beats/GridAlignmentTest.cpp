// The alignment share of a grid (alignmentShare, the measure behind alignmentCandidates) against a plain computation
// of the same measure: every onset's phase by std::fmod, the smoothing's taps wrapped by modulo. The share decides
// which tempo family and which candidates the grid fit takes, so it must come out the same to the last bit.
#include "platform/beats/GridFit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace
{

using platform::beats::alignmentShare;
using platform::beats::Onset;

// The share computed step by step: weights binned by phase (2 ms bins), a circular Gaussian of 6 bins over 37 taps,
// the highest smoothed bin over the total weight.
double plainShare(const std::vector<Onset>& onsets, double period, double sampleRate)
{
    double total = 0.0;
    for (const Onset& o : onsets)
        total += o.weight;
    const auto count = static_cast<size_t>(std::max(8.0, std::round(period / (0.002 * sampleRate))));
    std::vector<double> bins(count, 0.0);
    for (const Onset& o : onsets) {
        double x = std::fmod(o.frame, period);
        if (x < 0.0)
            x += period;
        bins[static_cast<size_t>(x / period * static_cast<double>(count)) % count] += o.weight;
    }
    const auto n = static_cast<long>(count);
    double best = 0.0;
    for (long i = 0; i < n; ++i) {
        double sum = 0.0;
        for (long d = -18; d <= 18; ++d)
            sum += bins[static_cast<size_t>(((i + d) % n + n) % n)] * std::exp(-0.5 * d * d / 36.0);
        best = std::max(best, sum);
    }
    return total > 0.0 ? best / total : 0.0;
}

struct OnsetSet
{
    const char* name;
    std::vector<Onset> onsets;
};

std::vector<OnsetSet> onsetSets(double period)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> frame(0.0, 300.0 * 44100.0);
    std::uniform_real_distribution<double> weight(0.2, 3.0);
    std::vector<OnsetSet> sets;
    OnsetSet scattered{"scattered over five minutes", {}};
    for (int k = 0; k < 1500; ++k)
        scattered.onsets.push_back({frame(random), weight(random)});
    // On the grid's points and a rounding step either side of them, where a quotient rounded to a whole number puts
    // an onset in the wrong cycle unless the remainder is checked.
    OnsetSet edges{"on grid points and a step either side", {}};
    for (int k = 1; k < 600; ++k) {
        const double point = static_cast<double>(k) * period;
        edges.onsets.push_back({point, weight(random)});
        edges.onsets.push_back({std::nextafter(point, 0.0), weight(random)});
        edges.onsets.push_back({std::nextafter(point, 1e300), weight(random)});
        // On the edge of a bin: the phase of a whole number of bins.
        const double bin = period / std::max(8.0, std::round(period / 88.2));
        edges.onsets.push_back({point + std::round(static_cast<double>(k % 97)) * bin, weight(random)});
    }
    OnsetSet outside{"before frame 0 and past 2^52", {}};
    for (int k = 0; k < 200; ++k) {
        outside.onsets.push_back({-frame(random) / 100.0, weight(random)});
        outside.onsets.push_back({-0.0, 1.0});
        outside.onsets.push_back({0x1p52 + frame(random), weight(random)});
        outside.onsets.push_back({frame(random), weight(random)});
    }
    sets.push_back(std::move(scattered));
    sets.push_back(std::move(edges));
    sets.push_back(std::move(outside));
    for (OnsetSet& set : sets)
        std::sort(set.onsets.begin(), set.onsets.end(),
                  [](const Onset& a, const Onset& b) { return a.frame < b.frame; });
    return sets;
}

TEST(GridAlignment, TheShareIsTheStepByStepShareToTheLastBit)
{
    for (const double rate : {44100.0, 22050.0}) {
        // The DJ range's periods, a few uneven ones, and periods of fewer bins than the smoothing's taps.
        std::vector<double> periods;
        for (double p = 60.0 * rate / 180.0; p <= 60.0 * rate / 70.0; p *= 1.0137)
            periods.push_back(p);
        for (const double p : {22050.0, 22050.0 * (1.0 + 1e-4), 18375.123456789, 12345.6789, 999.5, 705.6, 350.0})
            periods.push_back(p * rate / 44100.0);
        for (const double period : periods) {
            for (const OnsetSet& set : onsetSets(period)) {
                const double share = alignmentShare(set.onsets, period, rate);
                ASSERT_EQ(share, plainShare(set.onsets, period, rate))
                    << set.name << ", period " << period << " at " << rate << " Hz";
            }
        }
    }
}

TEST(GridAlignment, NoOnsetsOrNoWeightGatherNothing)
{
    EXPECT_EQ(alignmentShare({}, 22050.0, 44100.0), 0.0);
    EXPECT_EQ(alignmentShare({{1000.0, 0.0}, {23050.0, 0.0}}, 22050.0, 44100.0), 0.0);
}

} // namespace
