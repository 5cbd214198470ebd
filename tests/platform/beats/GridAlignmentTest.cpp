// The sums the grid fit decides by, against plain computations of the same measures: the alignment share of a grid
// (alignmentShare, the measure behind alignmentCandidates: every onset's phase by std::fmod, the smoothing's taps
// wrapped by modulo) and the onsets' autocorrelation (every lag's products summed in order). They decide which tempo
// family, which pulse and which candidates the fit takes, so they must come out the same to the last bit.
#include "platform/beats/GridFit.h"
#include "platform/beats/OnsetSignal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <thread>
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

// The strongest of a scan of periods (each one taken where its share is above the best so far) is what the same scan
// over alignmentShare takes, to the last bit, though periods that cannot win are not smoothed. The scans of the local
// look (the DJ range in steps of 0.2 %, then quarter steps either side of the strongest, from the best so far) over a
// dozen seconds of onsets whose shares lie close together: a steady beat with jitter, two tempi at once, hits in
// pairs the smoothing's near and far taps join, a loose beat (its onsets under those taps too), onsets scattered, and
// weights below zero (where no bound holds).
TEST(GridAlignment, TheStrongestOfAScanIsThePlainScansToTheLastBit)
{
    using platform::beats::Alignment;
    for (const double rate : {44100.0, 22050.0}) {
        std::mt19937 random(5);
        std::normal_distribution<double> jitter(0.0, 0.002 * rate);
        std::uniform_real_distribution<double> weight(0.5, 2.0);
        auto beatsAt = [&](double bpm, double offsetSeconds, double jitterShare, std::vector<Onset>& out) {
            for (double t = offsetSeconds; t < 12.0; t += 60.0 / bpm)
                out.push_back({t * rate + jitterShare * jitter(random), weight(random)});
        };
        std::vector<OnsetSet> sets;
        OnsetSet steady{"a steady beat with 2 ms of jitter", {}};
        beatsAt(121.3, 0.1, 1.0, steady.onsets);
        OnsetSet two{"two tempi at once", {}};
        beatsAt(90.0, 0.2, 1.0, two.onsets);
        beatsAt(128.0, 0.05, 1.0, two.onsets);
        OnsetSet pairs{"hits in pairs 8 and 14 bins apart", {}};
        beatsAt(100.0, 0.3, 0.0, pairs.onsets);
        beatsAt(100.0, 0.316, 0.0, pairs.onsets);
        beatsAt(50.0, 0.328, 0.0, pairs.onsets);
        OnsetSet scattered{"scattered", {}};
        std::uniform_real_distribution<double> anywhere(0.0, 12.0 * rate);
        for (int k = 0; k < 60; ++k)
            scattered.onsets.push_back({anywhere(random), weight(random)});
        OnsetSet loose{"a loose beat, 12 ms of jitter", {}};
        beatsAt(97.7, 0.3, 6.0, loose.onsets);
        OnsetSet negative{"weights below zero 16 ms either side of the beats", {}};
        beatsAt(140.0, 0.0, 1.0, negative.onsets);
        for (size_t k = 0, n = negative.onsets.size(); k < n; ++k) {
            negative.onsets.push_back({negative.onsets[k].frame - 0.016 * rate, -0.3 * negative.onsets[k].weight});
            negative.onsets.push_back({negative.onsets[k].frame + 0.016 * rate, -0.3 * negative.onsets[k].weight});
        }
        sets.push_back(std::move(steady));
        sets.push_back(std::move(loose));
        sets.push_back(std::move(two));
        sets.push_back(std::move(pairs));
        sets.push_back(std::move(scattered));
        sets.push_back(std::move(negative));
        std::vector<double> steps;
        for (double period = 60.0 * rate / 180.0; period <= 60.0 * rate / 70.0; period *= 1.002)
            steps.push_back(period);
        for (OnsetSet& set : sets) {
            SCOPED_TRACE(testing::Message() << set.name << " at " << rate << " Hz");
            std::sort(set.onsets.begin(), set.onsets.end(),
                      [](const Onset& a, const Onset& b) { return a.frame < b.frame; });
            auto plainScan = [&](const std::vector<double>& periods, Alignment best) {
                for (const double period : periods) {
                    const double share = alignmentShare(set.onsets, period, rate);
                    if (share > best.share)
                        best = {period, share};
                }
                return best;
            };
            const Alignment coarse = platform::beats::strongestAlignment(set.onsets, steps, {}, rate);
            const Alignment plainCoarse = plainScan(steps, {});
            ASSERT_EQ(coarse.period, plainCoarse.period);
            ASSERT_EQ(coarse.share, plainCoarse.share);
            std::vector<double> refined;
            for (double r = -0.002; r <= 0.002; r += 0.0005)
                refined.push_back(coarse.period * (1.0 + r));
            const Alignment best = platform::beats::strongestAlignment(set.onsets, refined, coarse, rate);
            const Alignment plainBest = plainScan(refined, coarse);
            EXPECT_EQ(best.period, plainBest.period);
            EXPECT_EQ(best.share, plainBest.share);
        }
    }
}

// The candidates of a range of periods are what the plain spectrum gives, to the last bit, though periods that cannot
// reach its peaks are not smoothed: every period of the range (steps of 0.05 %) by alignmentShare, its local maxima
// strongest first, each refined in steps of 0.01 % unless a power of two relates it to one taken. Five minutes of a
// join of two tempi (with hits between the beats), three tempi at once, a beat with 12 ms of jitter, scattered onsets
// (peaks that lie close together), a handful of hits on one grid (peaks of the very same share, which the full sort
// orders), weights below zero (where no bound holds); the DJ range for three candidates and a narrow range for one.
TEST(GridAlignment, TheCandidatesAreThePlainSpectrumsToTheLastBit)
{
    using platform::beats::Alignment;
    auto plainCandidates = [](const std::vector<Onset>& onsets, double minPeriod, double maxPeriod, size_t count,
                              double rate) {
        std::vector<Alignment> spectrum;
        for (double period = minPeriod; period <= maxPeriod; period *= 1.0005)
            spectrum.push_back({period, alignmentShare(onsets, period, rate)});
        std::vector<Alignment> peaks;
        for (size_t i = 1; i + 1 < spectrum.size(); ++i)
            if (spectrum[i].share >= spectrum[i - 1].share && spectrum[i].share > spectrum[i + 1].share)
                peaks.push_back(spectrum[i]);
        std::sort(peaks.begin(), peaks.end(), [](const Alignment& a, const Alignment& b) { return a.share > b.share; });
        std::vector<Alignment> out;
        for (const Alignment& peak : peaks) {
            if (out.size() >= count)
                break;
            const bool related = std::any_of(out.begin(), out.end(), [&](const Alignment& a) {
                const double octaves = std::log2(peak.period / a.period);
                return std::fabs(octaves - std::round(octaves)) < std::log2(1.005);
            });
            if (related)
                continue;
            Alignment best = peak;
            for (double r = -0.0005; r <= 0.0005; r += 0.0001) {
                const double share = alignmentShare(onsets, peak.period * (1.0 + r), rate);
                if (share > best.share)
                    best = {peak.period * (1.0 + r), share};
            }
            out.push_back(best);
        }
        return out;
    };
    for (const double rate : {44100.0, 22050.0}) {
        std::mt19937 random(3);
        std::normal_distribution<double> jitter(0.0, 0.002 * rate);
        std::uniform_real_distribution<double> weight(0.5, 2.0);
        auto beatsAt = [&](double bpm, double from, double to, double jitterShare, std::vector<Onset>& out) {
            for (double t = from; t < to; t += 60.0 / bpm)
                out.push_back({t * rate + jitterShare * jitter(random), weight(random)});
        };
        std::vector<OnsetSet> sets;
        OnsetSet join{"a join of 125 and 87.5 BPM over five minutes, hits between the beats", {}};
        beatsAt(125.0, 0.1, 150.0, 1.0, join.onsets);
        beatsAt(62.5, 0.38, 150.0, 1.0, join.onsets);
        beatsAt(87.5, 150.05, 300.0, 1.0, join.onsets);
        beatsAt(87.5, 150.05 + 60.0 / 87.5 / 3.0, 300.0, 1.0, join.onsets);
        OnsetSet three{"three tempi at once", {}};
        beatsAt(90.0, 0.2, 40.0, 1.0, three.onsets);
        beatsAt(128.0, 0.05, 40.0, 1.0, three.onsets);
        beatsAt(111.0, 0.3, 40.0, 1.0, three.onsets);
        OnsetSet loose{"a beat with 12 ms of jitter", {}};
        beatsAt(97.7, 0.3, 60.0, 6.0, loose.onsets);
        OnsetSet scattered{"scattered", {}};
        std::uniform_real_distribution<double> anywhere(0.0, 30.0 * rate);
        for (int k = 0; k < 150; ++k)
            scattered.onsets.push_back({anywhere(random), weight(random)});
        // Three stretches of 30 beats of hits in pairs 24 ms apart, whose grids' bounds lie far above their shares
        // (the bounds take both hits of a pair at the kernel's highest), and a stretch of 30 single hits whose grid
        // gathers more than two of the pairs' grids do, under a lower bound than theirs: the single hits' grid is
        // smoothed after theirs.
        OnsetSet medley{"stretches of hits in pairs and a stretch of single hits", {}};
        double from = 0.1;
        for (const auto& [bpm, pairs] :
             {std::pair{100.0, true}, std::pair{117.0, true}, std::pair{109.0, false}, std::pair{133.0, true}}) {
            for (int k = 0; k < 30; ++k, from += 60.0 / bpm) {
                medley.onsets.push_back({from * rate, pairs ? 1.0 : 1.3});
                if (pairs)
                    medley.onsets.push_back({(from + 0.024) * rate, 1.0});
            }
            from += 0.3;
        }
        OnsetSet few{"a handful of hits on one grid", {}};
        for (int k = 0; k < 6; ++k)
            few.onsets.push_back({static_cast<double>(k) * 0.8 * rate, 1.0});
        OnsetSet negative{"weights below zero 16 ms either side of the beats", {}};
        beatsAt(140.0, 0.0, 30.0, 1.0, negative.onsets);
        for (size_t k = 0, n = negative.onsets.size(); k < n; ++k) {
            negative.onsets.push_back({negative.onsets[k].frame - 0.016 * rate, -0.3 * negative.onsets[k].weight});
            negative.onsets.push_back({negative.onsets[k].frame + 0.016 * rate, -0.3 * negative.onsets[k].weight});
        }
        sets.push_back(std::move(join));
        sets.push_back(std::move(three));
        sets.push_back(std::move(loose));
        sets.push_back(std::move(scattered));
        sets.push_back(std::move(medley));
        sets.push_back(std::move(few));
        sets.push_back(std::move(negative));
        for (OnsetSet& set : sets) {
            std::sort(set.onsets.begin(), set.onsets.end(),
                      [](const Onset& a, const Onset& b) { return a.frame < b.frame; });
            const double family = 60.0 * rate / 93.0;
            struct Range
            {
                double minPeriod;
                double maxPeriod;
                size_t count;
            };
            for (const Range range :
                 {Range{60.0 * rate / 180.0, 60.0 * rate / 70.0, 3}, Range{family * 0.96, family * 1.04, 1}}) {
                SCOPED_TRACE(testing::Message() << set.name << " at " << rate << " Hz, " << range.count
                                                << " candidates from period " << range.minPeriod);
                const std::vector<Alignment> candidates = platform::beats::alignmentCandidates(
                    set.onsets, range.minPeriod, range.maxPeriod, range.count, rate);
                const std::vector<Alignment> plain =
                    plainCandidates(set.onsets, range.minPeriod, range.maxPeriod, range.count, rate);
                ASSERT_EQ(candidates.size(), plain.size());
                for (size_t k = 0; k < plain.size(); ++k) {
                    EXPECT_EQ(candidates[k].period, plain[k].period) << "candidate " << k;
                    EXPECT_EQ(candidates[k].share, plain[k].share) << "candidate " << k;
                }
            }
        }
    }
}

// Every lag of the correlation, as the normalised sum of the products of the two centred signals at that lag, summed
// in order; for lags up to the signal's length and beyond, and signals of a few samples.
TEST(OnsetCorrelation, EveryLagIsTheStepByStepSumToTheLastBit)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<double> value(0.0, 2.0);
    for (const size_t n : {size_t{1}, size_t{3}, size_t{4}, size_t{9}, size_t{1000}, size_t{5003}}) {
        for (const size_t maxLag : {size_t{0}, size_t{2}, size_t{3}, size_t{5}, size_t{722}, size_t{6000}}) {
            SCOPED_TRACE(testing::Message() << n << " samples, lags to " << maxLag);
            std::vector<double> a(n);
            std::vector<double> b(n + 7);
            for (double& v : a)
                v = value(random) * value(random);
            for (double& v : b)
                v = value(random);
            const std::vector<double> out = platform::beats::onset::correlation(a, b, maxLag);
            ASSERT_EQ(out.size(), maxLag + 1);
            double meanA = 0.0;
            double meanB = 0.0;
            for (size_t h = 0; h < n; ++h) {
                meanA += a[h];
                meanB += b[h];
            }
            meanA /= static_cast<double>(n);
            meanB /= static_cast<double>(n);
            double normA = 0.0;
            double normB = 0.0;
            for (size_t h = 0; h < n; ++h) {
                normA += (a[h] - meanA) * (a[h] - meanA);
                normB += (b[h] - meanB) * (b[h] - meanB);
            }
            const double scale = 1.0 / std::sqrt(normA * normB);
            for (size_t lag = 0; lag <= maxLag; ++lag) {
                double sum = 0.0;
                for (size_t h = 0; h + lag < n; ++h)
                    sum += (a[h] - meanA) * (b[h + lag] - meanB);
                const double expected = lag < n && normA > 0.0 && normB > 0.0 ? sum * scale : 0.0;
                ASSERT_EQ(out[lag], expected) << "lag " << lag;
            }
        }
    }
}

// The candidates and whole-track fits asked for again are those computed for exactly these onsets and arguments: a
// change of one onset's weight, of a period or of the onsets' count gives what a thread that never asked before gets.
TEST(GridAlignment, FitsAskedForAgainAreThoseOfTheSameOnsets)
{
    std::vector<Onset> onsets;
    for (int k = 0; k < 400; ++k) // 120 BPM with an accent every fourth beat and a pickup before some
        onsets.push_back({22050.0 * k + 40.0 * std::sin(k), k % 4 == 0 ? 2.0 : 1.0});
    std::vector<Onset> reweighted = onsets;
    reweighted[200].weight = 1.5;
    std::vector<Onset> shorter(onsets.begin(), onsets.end() - 40);
    const double length = 400.0 * 22050.0;
    struct Ask
    {
        const std::vector<Onset>* onsets;
        double period;
    };
    const Ask asks[] = {{&onsets, 22050.0},  {&onsets, 22050.0}, {&reweighted, 22050.0}, {&onsets, 22060.0},
                        {&shorter, 22050.0}, {&onsets, 22050.0}, {&reweighted, 22060.0}, {&onsets, 11025.0}};
    for (const Ask& ask : asks) {
        SCOPED_TRACE(testing::Message() << ask.onsets->size() << " onsets, period " << ask.period);
        const platform::beats::TrackFit fit = platform::beats::fitWholeTrack(*ask.onsets, ask.period, length, 44100.0);
        const std::vector<platform::beats::Alignment> candidates =
            platform::beats::alignmentCandidates(*ask.onsets, ask.period * 0.6, ask.period * 1.5, 3, 44100.0);
        platform::beats::TrackFit freshFit;
        std::vector<platform::beats::Alignment> freshCandidates;
        std::thread([&] {
            freshFit = platform::beats::fitWholeTrack(*ask.onsets, ask.period, length, 44100.0);
            freshCandidates =
                platform::beats::alignmentCandidates(*ask.onsets, ask.period * 0.6, ask.period * 1.5, 3, 44100.0);
        }).join();
        EXPECT_EQ(fit.whole.period, freshFit.whole.period);
        EXPECT_EQ(fit.whole.phase, freshFit.whole.phase);
        EXPECT_EQ(fit.window.period, freshFit.window.period);
        EXPECT_EQ(fit.windowFrom, freshFit.windowFrom);
        ASSERT_EQ(candidates.size(), freshCandidates.size());
        for (size_t k = 0; k < candidates.size(); ++k) {
            EXPECT_EQ(candidates[k].period, freshCandidates[k].period) << k;
            EXPECT_EQ(candidates[k].share, freshCandidates[k].share) << k;
        }
    }
}

// The grid point an onset is measured from is the nearest one, a point half way between two the one away from the
// grid's start (as std::round takes halves): also before the start, at zero of either sign and far out.
TEST(GridAlignment, TheNearestGridPointIsRoundedLikeStdRound)
{
    const platform::beats::GridFit grid{100.0, 1000.0};
    for (const double frame : {100.0, 599.0, 600.0, 601.0, 1099.5, -400.0, -399.0, -401.0, -900.0, 99.9, 100.1,
                               1e12 + 600.0, -1e12 - 400.0, 1e300, -1e300, 4.5e18}) {
        double index = 7.0;
        const double distance = platform::beats::distanceToGrid(frame, grid, &index);
        const double expected = std::round((frame - grid.phase) / grid.period);
        EXPECT_EQ(std::signbit(index), std::signbit(expected)) << frame;
        EXPECT_EQ(index, expected) << frame;
        EXPECT_EQ(distance, frame - (grid.phase + expected * grid.period)) << frame;
    }
    double index = 0.0;
    (void)platform::beats::distanceToGrid(std::nan(""), grid, &index);
    EXPECT_TRUE(std::isnan(index));
}

TEST(GridAlignment, NoOnsetsOrNoWeightGatherNothing)
{
    EXPECT_EQ(alignmentShare({}, 22050.0, 44100.0), 0.0);
    EXPECT_EQ(alignmentShare({{1000.0, 0.0}, {23050.0, 0.0}}, 22050.0, 44100.0), 0.0);
}

} // namespace
