// Where a hit's onset lies in time when its onset strength rises in two near-equal peaks a few hops apart (an attack,
// then the body or a second transient), and a lossy encoding makes the later one the higher on some hits: the time
// stays put, and so does the tempo of a grid fitted on such hits.
#include "platform/beats/BeatGridFitter.h"
#include "platform/beats/OnsetSignal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace platform::beats
{
namespace
{

constexpr double kRate = 44100.0;
constexpr double kHop = 256.0;
constexpr double kGapHops = 3.0;                        // 17 ms between a hit's two peaks
constexpr double kSmoothingHops = 0.008 * kRate / kHop; // the fitter's 8 ms

// Adds one hit at hop `at`: a peak of `first` there and one of `second` kGapHops later, each a bump a hop wide.
template <typename T> void drawHit(std::vector<T>& signal, double at, double first, double second)
{
    for (size_t h = 0; h < signal.size(); ++h) {
        const double x = static_cast<double>(h);
        const double a = (x - at) * (x - at);
        const double b = (x - at - kGapHops) * (x - at - kGapHops);
        signal[h] += static_cast<T>(first * std::exp(-0.5 * a) + second * std::exp(-0.5 * b));
    }
}

struct PeakCase
{
    const char* name;
    double first;
    double second;
};

class TwoPeaksOfOneHit : public ::testing::TestWithParam<PeakCase>
{
};

// The raw peak jumps by the whole gap when the heights swap; the smoothed one, started from whichever peak was
// picked, lands between them and moves by a fraction of a hop.
TEST_P(TwoPeaksOfOneHit, TheSmoothedPeakStaysPutWhenTheHigherPeakSwaps)
{
    const PeakCase& c = GetParam();
    constexpr double kAt = 20.0;
    std::vector<double> earlier(48, 0.0);
    std::vector<double> later(48, 0.0);
    drawHit(earlier, kAt, c.first, c.second);
    drawHit(later, kAt, c.second, c.first);
    const std::vector<onset::Peak> a = onset::peaks(earlier, 5, 0.1);
    const std::vector<onset::Peak> b = onset::peaks(later, 5, 0.1);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_GT(b[0].hop - a[0].hop, kGapHops - 0.5) << "the raw peak swaps";

    const double ta = onset::smoothedPeak(earlier, a[0].hop, kSmoothingHops);
    const double tb = onset::smoothedPeak(later, b[0].hop, kSmoothingHops);
    EXPECT_GT(ta, kAt);
    EXPECT_LT(ta, kAt + kGapHops);
    EXPECT_NEAR(tb, ta, 0.75);
    // Started from the other peak (as a different pick would), the same time.
    EXPECT_NEAR(onset::smoothedPeak(earlier, kAt + kGapHops, kSmoothingHops), ta, 0.01);
    EXPECT_NEAR(onset::smoothedPeak(later, kAt, kSmoothingHops), tb, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Heights, TwoPeaksOfOneHit,
                         ::testing::Values(PeakCase{"TenPerCentApart", 1.0, 0.9},
                                           PeakCase{"TwoPerCentApart", 1.0, 0.98}),
                         [](const ::testing::TestParamInfo<PeakCase>& info) { return std::string(info.param.name); });

TEST(SmoothedPeak, AFlatOrEmptySignalKeepsTheStart)
{
    EXPECT_EQ(onset::smoothedPeak(std::vector<double>(16, 0.0), 7.5, kSmoothingHops), 7.5);
    EXPECT_EQ(onset::smoothedPeak({}, 3.0, kSmoothingHops), 3.0);
    std::vector<double> lone(16, 0.0);
    lone[9] = 1.0;
    EXPECT_NEAR(onset::smoothedPeak(lone, 8.0, kSmoothingHops), 9.0, 0.01) << "a single spike is its own mode";
}

// 26 s of 144 BPM (a kick on every beat, a snare on 2 and 4, a hat on the off-beats), every kick and snare drawn as
// two near-equal peaks; from `swapFrom` on, the later peak of each hit is the higher, as after a lossy encoding that
// changed some hits' bodies.
BeatFeatures hitsWithTwoPeaks(double swapFrom)
{
    BeatFeatures features;
    constexpr double kSeconds = 26.0;
    const auto hops = static_cast<size_t>(kSeconds * kRate / kHop);
    features.hop = static_cast<int32_t>(kHop);
    features.sampleRate = kRate;
    features.low.assign(hops, 0.0f);
    features.mid.assign(hops, 0.0f);
    features.high.assign(hops, 0.0f);
    features.frames = static_cast<int64_t>(kSeconds * kRate);
    const double beat = 60.0 * kRate / 144.0;
    for (size_t k = 0;; ++k) {
        const double frame = 0.2 * kRate + static_cast<double>(k) * beat;
        const double at = frame / kHop;
        if (at + 10.0 >= static_cast<double>(hops))
            break;
        const bool swapped = frame >= swapFrom;
        const double first = swapped ? 0.95 : 1.0;
        const double second = swapped ? 1.0 : 0.95;
        drawHit(features.low, at, first, second);
        if (k % 2 == 1)
            drawHit(features.mid, at, first, second);
        else
            drawHit(features.mid, at, 0.3 * first, 0.3 * second); // the kick in the snare band
        features.high[static_cast<size_t>(std::lround(at + 0.5 * beat / kHop))] = 0.5f;
    }
    return features;
}

// The hits of the last third swapped, or every hit swapped, or none: one tempo, 144 BPM. A grid fitted on the raw
// peaks follows the swap: the last third's hits 17 ms late bend the fit by about 0.12 BPM. The grid stays where the
// peaks place it (the attack is looked for from there), not at the hits' smoothed times between the peaks.
TEST(OnsetTime, AGridOnHitsWhoseTwoPeaksSwapKeepsItsTempo)
{
    const double length = 26.0 * kRate;
    const BeatGrid none = fitBeatGrid(hitsWithTwoPeaks(length), false);
    const BeatGrid lastThird = fitBeatGrid(hitsWithTwoPeaks(2.0 * length / 3.0), false);
    const BeatGrid all = fitBeatGrid(hitsWithTwoPeaks(0.0), false);
    ASSERT_TRUE(none.constantTempo);
    ASSERT_TRUE(lastThird.constantTempo);
    ASSERT_TRUE(all.constantTempo);
    EXPECT_NEAR(none.bpm, 144.0, 0.01);
    EXPECT_NEAR(all.bpm, 144.0, 0.01);
    EXPECT_NEAR(lastThird.bpm, none.bpm, 0.02);
    const double beat = 60.0 * kRate / 144.0;
    ASSERT_GE(none.beats.size(), 60u);
    for (double b : none.beats) {
        const double k = std::round((b - 0.2 * kRate) / beat);
        ASSERT_NEAR(b, 0.2 * kRate + k * beat, 0.002 * kRate) << "beat " << k << " off the hits' first peaks";
    }
}

} // namespace
} // namespace platform::beats
