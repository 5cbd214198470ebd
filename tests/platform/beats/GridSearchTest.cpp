// The bounded grid search (strongestGrid) against the plain scan it replaces: every candidate scored in order, the
// first whose weight is above the best so far taken. The fits decide by its result, so the index and the weight must
// come out the same to the last bit, also where candidates tie and where none beats the starting weight.
#include "platform/beats/GridSearch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{

using platform::beats::GridFit;
using platform::beats::lastClearlyAbove;
using platform::beats::Onset;
using platform::beats::OnsetSpan;
using platform::beats::strongestGrid;

constexpr double kRate = 44100.0;

// The scan as the fits wrote it: each span's weight summed onset by onset, the spans' sums added.
size_t plainScan(const std::vector<OnsetSpan>& spans, const std::vector<GridFit>& candidates, double sigma,
                 double& bestScore)
{
    size_t best = candidates.size();
    for (size_t c = 0; c < candidates.size(); ++c) {
        double score = 0.0;
        for (size_t k = 0; k < spans.size(); ++k) {
            double sum = 0.0;
            for (const Onset* o = spans[k].first; o != spans[k].last; ++o) {
                const double n = std::round((o->frame - candidates[c].phase) / candidates[c].period);
                const double d = o->frame - (candidates[c].phase + n * candidates[c].period);
                sum += o->weight * std::exp(-0.5 * d * d / (sigma * sigma));
            }
            score = k == 0 ? sum : score + sum;
        }
        if (score > bestScore) {
            bestScore = score;
            best = c;
        }
    }
    return best;
}

// Periods within `range` of `period` in steps of `step`, each with phases from `from` over `phases` frames in steps of
// `phaseStep`, as the seed and window searches make them.
std::vector<GridFit> candidatesAround(double period, double range, double step, double from, double phases,
                                      double phaseStep)
{
    std::vector<GridFit> out;
    const auto steps = static_cast<int>(std::lround(range / step));
    for (int s = -steps; s <= steps; ++s) {
        const double p = period * (1.0 + step * s);
        for (double phase = from; phase < from + phases; phase += phaseStep)
            out.push_back({phase, p});
    }
    return out;
}

// Onsets on a beat of `bpm` from `start` for `seconds` (every beat, some eighths), each `jitterMs` off at most, or at
// random places when `bpm` is 0; weights from 0.2 to 1.
std::vector<Onset> onsetsOf(double bpm, double start, double seconds, double jitterMs, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Onset> out;
    if (bpm <= 0.0) {
        for (double t = start; t < start + seconds; t += 0.05 + 0.6 * unit(random))
            out.push_back({t * kRate, 0.2 + 0.8 * unit(random)});
        return out;
    }
    const double period = 60.0 / bpm;
    for (double t = start; t < start + seconds; t += period / 2.0) {
        const bool beat = std::fmod(t - start, period) < period / 4.0;
        if (beat || unit(random) < 0.3)
            out.push_back({(t + jitterMs / 1000.0 * (2.0 * unit(random) - 1.0)) * kRate, 0.2 + 0.8 * unit(random)});
    }
    return out;
}

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void expectSameAsScan(const std::vector<OnsetSpan>& spans, const std::vector<GridFit>& candidates, double sigma,
                      double startScore, const std::string& what)
{
    double plain = startScore;
    const size_t expected = plainScan(spans, candidates, sigma, plain);
    double bounded = startScore;
    const size_t found = strongestGrid(spans, candidates, sigma, bounded);
    EXPECT_EQ(found, expected) << what;
    EXPECT_TRUE(sameBits(bounded, plain)) << what << ": " << bounded << " against " << plain;
}

TEST(GridSearchTest, TakesWhatThePlainScanTakes)
{
    struct Case
    {
        const char* name;
        double bpm; // 0: onsets at random
        double jitterMs;
        double range; // the periods searched, and their step
        double step;
        double phaseStep; // in seconds
        double sigma;     // in seconds
    };
    const Case cases[] = {
        {"a seed's coarse search on a steady beat", 124.0, 3.0, 0.12, 0.0025, 0.004, 0.015},
        {"a seed's fine search", 124.0, 3.0, 0.003, 0.0003, 0.001, 0.015},
        {"a window's search on a loose beat", 97.0, 12.0, 0.06, 0.002, 0.004, 0.015},
        {"onsets at random", 0.0, 0.0, 0.12, 0.0025, 0.004, 0.015},
        {"a narrow Gaussian over onsets at random", 0.0, 0.0, 0.06, 0.002, 0.001, 0.004},
    };
    for (const Case& c : cases) {
        for (uint32_t seed = 1; seed <= 8; ++seed) {
            const std::vector<Onset> onsets = onsetsOf(c.bpm, 3.0, 16.0, c.jitterMs, seed);
            const double period = 60.0 / (c.bpm > 0.0 ? c.bpm * (1.0 + 0.01 * seed) : 100.0) * kRate;
            const double from = 3.0 * kRate;
            const std::vector<GridFit> candidates =
                candidatesAround(period, c.range, c.step, from, period * 1.12, c.phaseStep * kRate);
            // One span, and the first and third quarters as two.
            const Onset* all = onsets.data();
            const size_t n = onsets.size();
            const std::string what = std::string(c.name) + ", seed " + std::to_string(seed);
            expectSameAsScan({{all, all + n}}, candidates, c.sigma * kRate, -1.0, what);
            expectSameAsScan({{all, all + n / 4}, {all + n / 2, all + 3 * n / 4}}, candidates, c.sigma * kRate, -1.0,
                             what + ", two spans");
            // A search that goes on from an earlier one's best: only what beats that is taken.
            double earlier = -1.0;
            (void)plainScan({{all, all + n}}, candidates, c.sigma * kRate, earlier);
            expectSameAsScan({{all, all + n}}, candidates, c.sigma * kRate, earlier * 0.999, what + ", from 0.999");
            expectSameAsScan({{all, all + n}}, candidates, c.sigma * kRate, earlier, what + ", from its best");
        }
    }
}

TEST(GridSearchTest, TiesGoToTheFirstCandidate)
{
    // One onset: the phases the same distance either side of it score alike, and so does every period through it.
    const std::vector<Onset> one = {{10000.0, 1.0}};
    std::vector<GridFit> candidates;
    for (const double period : {20000.0, 21000.0})
        for (double phase = 9000.0; phase <= 11000.0; phase += 250.0)
            candidates.push_back({phase, period});
    expectSameAsScan({{one.data(), one.data() + 1}}, candidates, 600.0, -1.0, "one onset");
    // No onsets: every candidate scores 0, the first is taken over a start below it, none over a start at 0.
    expectSameAsScan({{one.data(), one.data()}}, candidates, 600.0, -1.0, "no onsets");
    expectSameAsScan({{one.data(), one.data()}}, candidates, 600.0, 0.0, "no onsets from 0");
    // Nothing beats a start above every candidate.
    double start = 5.0;
    EXPECT_EQ(strongestGrid({{one.data(), one.data() + 1}}, candidates, 600.0, start), candidates.size());
    EXPECT_EQ(start, 5.0);
    // A negative weight leaves the bounds nothing to stand on: every candidate is scored.
    const std::vector<Onset> mixed = {{10000.0, 1.0}, {10300.0, -0.5}, {30500.0, 0.7}};
    expectSameAsScan({{mixed.data(), mixed.data() + 3}}, candidates, 600.0, -1.0, "a negative weight");
}

// The shift searches as the fits wrote them: every candidate scored in order, one taken when its weight is above the
// best so far by more than `margin`.
size_t plainClearlyAbove(const std::vector<OnsetSpan>& spans, const std::vector<GridFit>& candidates, double sigma,
                         double margin, double& bestScore)
{
    size_t taken = candidates.size();
    for (size_t c = 0; c < candidates.size(); ++c) {
        double score = 0.0;
        for (const Onset* o = spans[0].first; o != spans[0].last; ++o) {
            const double n = std::round((o->frame - candidates[c].phase) / candidates[c].period);
            const double d = o->frame - (candidates[c].phase + n * candidates[c].period);
            score += o->weight * std::exp(-0.5 * d * d / (sigma * sigma));
        }
        if (score > bestScore + margin) {
            bestScore = score;
            taken = c;
        }
    }
    return taken;
}

// Shifts of the grid (phase, period) outwards in steps of `step` frames up to `reach` frames, each to the later side
// first, as the phase checks try them.
std::vector<GridFit> shiftsOutwards(double phase, double period, double step, double reach)
{
    std::vector<GridFit> out;
    for (double shift = step; shift < reach; shift += step) {
        out.push_back({phase + shift, period});
        out.push_back({phase - shift, period});
    }
    return out;
}

void expectSameAsClearScan(const std::vector<Onset>& onsets, const std::vector<GridFit>& candidates, double sigma,
                           double margin, double startScore, const std::string& what)
{
    const std::vector<OnsetSpan> spans = {{onsets.data(), onsets.data() + onsets.size()}};
    double plain = startScore;
    const size_t expected = plainClearlyAbove(spans, candidates, sigma, margin, plain);
    double bounded = startScore;
    const size_t found = lastClearlyAbove(spans, candidates, sigma, margin, bounded);
    EXPECT_EQ(found, expected) << what;
    EXPECT_TRUE(sameBits(bounded, plain)) << what << ": " << bounded << " against " << plain;
}

TEST(GridSearchTest, ClearlyAboveTakesWhatTheOrderedScanTakes)
{
    struct Case
    {
        const char* name;
        double bpm; // 0: onsets at random
        double jitterMs;
        double offsetMs; // how far the searched grid lies off the onsets' beat
        double reach;    // the shifts searched, as a share of the period
        double sigma;    // in seconds
    };
    const Case cases[] = {
        {"a piece's phase on its own beat", 124.0, 3.0, 0.0, 0.5, 0.01},
        {"a phase break a third of a beat off", 124.0, 3.0, 160.0, 0.5, 0.01},
        {"a loose beat, a narrow reach", 97.0, 12.0, 20.0, 0.25, 0.01},
        {"onsets at random", 0.0, 0.0, 0.0, 0.5, 0.01},
    };
    for (const Case& c : cases) {
        for (uint32_t seed = 1; seed <= 6; ++seed) {
            const std::vector<Onset> onsets = onsetsOf(c.bpm, 3.0, 8.0, c.jitterMs, seed);
            const double period = 60.0 / (c.bpm > 0.0 ? c.bpm : 100.0) * kRate;
            const double phase = (3.0 + c.offsetMs / 1000.0) * kRate;
            const std::vector<GridFit> candidates = shiftsOutwards(phase, period, 0.001 * kRate, c.reach * period);
            const std::string what = std::string(c.name) + ", seed " + std::to_string(seed);
            // From the unshifted grid's weight, with the fits' margin and without one.
            double start = -1.0;
            (void)plainClearlyAbove({{onsets.data(), onsets.data() + onsets.size()}}, {{phase, period}},
                                    c.sigma * kRate, 0.0, start);
            expectSameAsClearScan(onsets, candidates, c.sigma * kRate, 1e-9, start, what);
            expectSameAsClearScan(onsets, candidates, c.sigma * kRate, 0.0, start, what + ", no margin");
            expectSameAsClearScan(onsets, candidates, c.sigma * kRate, 0.0, -1.0, what + ", from below");
        }
    }
    // Two onsets the same distance either side of the grid: the shifts towards them tie, the later side (tried first)
    // is kept, and a margin keeps the grid itself against equal weights.
    const std::vector<Onset> pair = {{10000.0 - 300.0, 1.0}, {10000.0 + 300.0, 1.0}};
    const std::vector<GridFit> around = shiftsOutwards(10000.0, 40000.0, 44.1, 2000.0);
    expectSameAsClearScan(pair, around, 441.0, 1e-9, -1.0, "a tie");
    expectSameAsClearScan(pair, around, 441.0, 0.0, 0.0, "a tie from 0");
    // A negative weight leaves the bounds nothing to stand on: every candidate is scored.
    const std::vector<Onset> mixed = {{9700.0, 1.0}, {10300.0, -0.5}, {30500.0, 0.7}};
    expectSameAsClearScan(mixed, around, 441.0, 1e-9, -1.0, "a negative weight");
}

} // namespace
