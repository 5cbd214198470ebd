// The high-pass under the tracker's upper energy envelope: the response of a fourth-order Butterworth at 100 Hz, and
// four samples at a time giving what the two sections give one sample after another.
#include "platform/beats/HighPassFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace platform::beats
{
namespace
{

constexpr double kRate = 44100.0;

// The gain (dB) for a sine of `hz` after the filter has settled (a second in, measured over the next second).
double gainDb(double hz)
{
    HighPassFilter filter(100.0, kRate);
    const auto frames = static_cast<size_t>(2.0 * kRate);
    std::vector<float> sine(frames);
    for (size_t i = 0; i < frames; ++i)
        sine[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / kRate));
    std::vector<float> out(frames);
    filter.process(sine.data(), out.data(), static_cast<int32_t>(frames));
    double in = 0.0;
    double through = 0.0;
    for (size_t i = frames / 2; i < frames; ++i) {
        in += static_cast<double>(sine[i]) * sine[i];
        through += static_cast<double>(out[i]) * out[i];
    }
    return 10.0 * std::log10(through / in);
}

TEST(HighPassFilter, PassesTheHitsAndCutsTheBass)
{
    struct Case
    {
        double hz;
        double db;
        double tolerance;
    };
    // A Butterworth's gain: -10 log10(1 + (fc / f)^8).
    const Case cases[] = {{25.0, -48.2, 0.3},   {50.0, -24.1, 0.2},  {100.0, -3.01, 0.1},
                          {200.0, -0.02, 0.05}, {1000.0, 0.0, 0.05}, {8000.0, 0.0, 0.05}};
    for (const Case& c : cases)
        EXPECT_NEAR(gainDb(c.hz), c.db, c.tolerance) << c.hz << " Hz";
}

// The two biquad sections in double, one sample after another, as the reference.
std::vector<double> reference(const std::vector<float>& input)
{
    const double w = 2.0 * std::numbers::pi * 100.0 / kRate;
    std::vector<double> x(input.begin(), input.end());
    for (int s = 0; s < 2; ++s) {
        const double q = 1.0 / (2.0 * std::cos(std::numbers::pi * (2.0 * s + 1.0) / 8.0));
        const double alpha = std::sin(w) / (2.0 * q);
        const double a0 = 1.0 + alpha;
        const double b0 = (1.0 + std::cos(w)) / (2.0 * a0);
        const double b1 = -(1.0 + std::cos(w)) / a0;
        const double a1 = -2.0 * std::cos(w) / a0;
        const double a2 = (1.0 - alpha) / a0;
        double z1 = 0.0;
        double z2 = 0.0;
        for (double& v : x) {
            const double y = b0 * v + z1;
            z1 = b1 * v - a1 * y + z2;
            z2 = b0 * v - a2 * y;
            v = y;
        }
    }
    return x;
}

TEST(HighPassFilter, BlocksOfAnySizeAndSingleSamplesFollowTheSections)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> input(30000);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = 0.6f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 45.0 * static_cast<double>(i) / kRate)) +
                   0.3f * noise(random);
    const std::vector<double> expected = reference(input);

    // Sizes that leave one to three samples over, single samples between blocks, empty blocks.
    HighPassFilter filter(100.0, kRate);
    std::vector<float> found(input.size());
    const int sizes[] = {1, 0, 7, 2048, 1, 31, 30, 2, 1000, 513, 4, 3};
    size_t at = 0;
    for (size_t k = 0; at < input.size(); ++k) {
        const int count = std::min<int>(sizes[k % std::size(sizes)], static_cast<int>(input.size() - at));
        if (count == 1)
            found[at] = filter.push(input[at]);
        else
            filter.process(input.data() + at, found.data() + at, count);
        at += static_cast<size_t>(count);
    }
    double worst = 0.0;
    for (size_t i = 0; i < input.size(); ++i)
        worst = std::max(worst, std::fabs(found[i] - expected[i]));
    // Float rounding: about 70 dB under the signal, nothing an energy envelope could show.
    EXPECT_LT(worst, 2e-4) << "largest difference from the sections in double";
}

} // namespace
} // namespace platform::beats
