#include "platform/beats/GridSearch.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KESTRO_WIDE_BOUNDS 1
#endif

namespace platform::beats
{

namespace
{

// Candidates bounded together: at most kRun by lastClearlyAbove, at first kTopRange by strongestGrid.
constexpr std::size_t kRun = 8;
constexpr std::size_t kTopRange = 16;
// What a bound allows for rounding: a grid point computed a frame off, and the scores' sums and exponentials a
// billionth high (their rounding is below a millionth of that).
constexpr double kMarginFrames = 1.0;
constexpr double kMarginShare = 1e-9;

double gatheredSpan(const OnsetSpan& span, const GridFit& grid, double sigma)
{
    double score = 0.0;
    for (const Onset* o = span.first; o != span.last; ++o) {
        const double d = distanceToGrid(o->frame, grid);
        score += o->weight * std::exp(-0.5 * d * d / (sigma * sigma));
    }
    return score;
}

// The Gaussian exp(-t^2 / 2) from above, without an exponential: its value at t rounded down to a step of the
// table, a little high besides; past the table a value above anything the exponential still gives there.
constexpr double kTableStep = 0.05;
constexpr std::size_t kTableSize = 800; // t up to 40, where the Gaussian is far below the smallest double
struct GaussianTable
{
    std::array<double, kTableSize> value{};
    GaussianTable()
    {
        for (std::size_t k = 0; k < kTableSize; ++k) {
            const double t = static_cast<double>(k) * kTableStep;
            value[k] = std::exp(-0.5 * t * t) * (1.0 + kMarginShare) + 1e-300;
        }
    }
};

const GaussianTable& gaussianTable()
{
    static const GaussianTable table;
    return table;
}

// The onsets of the spans folded into one period: each one's place in the period (from 0 to the period) and its
// weight, so that the bounds of the many runs of one period take no division per onset.
struct Folded
{
    double period = std::numeric_limits<double>::quiet_NaN(); // none folded yet
    std::vector<double> place;
    std::vector<double> weight;

    void fold(const std::vector<OnsetSpan>& spans, double p)
    {
        period = p;
        place.clear();
        weight.clear();
        for (const OnsetSpan& span : spans) {
            for (const Onset* o = span.first; o != span.last; ++o) {
                place.push_back(o->frame - p * std::floor(o->frame / p));
                weight.push_back(o->weight);
            }
        }
    }
};

// The most that any grid of the folded period with a phase within `reach` of `phase` gathers: each onset at its
// distance from the nearest point of the grid through `phase`, less the reach. The fold's rounding (a billionth of a
// frame) is far inside the frame the callers add to the reach.
#if defined(KESTRO_WIDE_BOUNDS)
// boundOf's sum over the onsets [0, 4 * (n / 4)), four at a time in AVX2 registers: each onset's term as boundOf takes
// it, the terms summed in another order (a bound's rounding lies far inside its margin). The onsets left over are
// boundOf's.
__attribute__((target("avx2"))) double wideBoundSum(const Folded& folded, double middle, double reach, double toIndex)
{
    const GaussianTable& table = gaussianTable();
    const std::size_t n = folded.place.size() / 4 * 4;
    const __m256d centre = _mm256_set1_pd(middle);
    const __m256d period = _mm256_set1_pd(folded.period);
    const __m256d within = _mm256_set1_pd(reach);
    const __m256d scale = _mm256_set1_pd(toIndex);
    const __m256d last = _mm256_set1_pd(static_cast<double>(kTableSize - 1));
    const __m256d zero = _mm256_setzero_pd();
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d every = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    __m256d sum = _mm256_setzero_pd();
    for (std::size_t i = 0; i < n; i += 4) {
        const __m256d apart = _mm256_andnot_pd(sign, _mm256_sub_pd(_mm256_loadu_pd(&folded.place[i]), centre));
        const __m256d d =
            _mm256_max_pd(zero, _mm256_sub_pd(_mm256_min_pd(apart, _mm256_sub_pd(period, apart)), within));
        const __m128i k = _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_mul_pd(d, scale), last));
        const __m256d g = _mm256_mask_i32gather_pd(zero, table.value.data(), k, every, 8);
        sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_loadu_pd(&folded.weight[i]), g));
    }
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, sum);
    return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
}

bool wideBounds()
{
    static const bool wide = __builtin_cpu_supports("avx2");
    return wide;
}
#endif

double boundOf(const Folded& folded, double phase, double reach, double sigma)
{
    const GaussianTable& table = gaussianTable();
    const double period = folded.period;
    const double middle = phase - period * std::floor(phase / period);
    const double toIndex = 1.0 / (sigma * kTableStep);
    double bound = 0.0;
    std::size_t first = 0;
#if defined(KESTRO_WIDE_BOUNDS)
    if (wideBounds()) {
        bound = wideBoundSum(folded, middle, reach, toIndex);
        first = folded.place.size() / 4 * 4;
    }
#endif
    for (std::size_t i = first; i < folded.place.size(); ++i) {
        const double apart = std::fabs(folded.place[i] - middle);
        const double d = std::max(0.0, std::min(apart, period - apart) - reach);
        // The Gaussian at d / sigma from above: its value at d rounded down to a step of the table (the table's last
        // value, 1e-300, past it).
        const double k = std::min(d * toIndex, static_cast<double>(kTableSize - 1));
        bound += folded.weight[i] * table.value[static_cast<std::size_t>(k)];
    }
    return bound * (1.0 + kMarginShare);
}

// True when every weight and frame bounds can be taken over: weights of one sign, all finite, and a Gaussian.
bool boundable(const std::vector<OnsetSpan>& spans, double sigma)
{
    bool bounded = sigma > 0.0 && std::isfinite(sigma);
    for (const OnsetSpan& span : spans)
        for (const Onset* o = span.first; o != span.last && bounded; ++o)
            bounded = o->weight >= 0.0 && std::isfinite(o->weight) && std::isfinite(o->frame);
    return bounded;
}

} // namespace

double gatheredWeight(const std::vector<OnsetSpan>& spans, const GridFit& grid, double sigma)
{
    double score = 0.0;
    for (std::size_t k = 0; k < spans.size(); ++k) {
        const double sum = gatheredSpan(spans[k], grid, sigma);
        score = k == 0 ? sum : score + sum;
    }
    return score;
}

std::size_t strongestGrid(const std::vector<OnsetSpan>& spans, const std::vector<GridFit>& candidates, double sigma,
                          double& bestScore)
{
    const std::size_t none = candidates.size();
    // The bounds hold for weights of one sign only.
    if (!boundable(spans, sigma)) {
        std::size_t best = none;
        for (std::size_t c = 0; c < candidates.size(); ++c) {
            const double score = gatheredWeight(spans, candidates[c], sigma);
            if (score > bestScore) {
                bestScore = score;
                best = c;
            }
        }
        return best;
    }

    // Ranges of consecutive candidates of one period, each bounded as a whole, searched best bound first: a range
    // whose bound clears the best weight scored so far (or the starting one) is split in two and each half bounded on
    // its own, down to single candidates, which are scored. Once the best bound left is under that weight, no
    // candidate left can be taken. A range's grids lie up to half its width in phase from its middle, and the weight
    // falls off steeply with distance: the halves' bounds leave out most of what their range's did not.
    struct Range
    {
        std::size_t first;
        std::size_t last;
        std::size_t fold; // the fold of the range's period (folds)
        double bound;
    };
    std::vector<Folded> folds;
    auto bounded = [&](std::size_t first, std::size_t last, std::size_t fold) {
        double lo = candidates[first].phase;
        double hi = lo;
        for (std::size_t c = first; c < last; ++c) {
            lo = std::min(lo, candidates[c].phase);
            hi = std::max(hi, candidates[c].phase);
        }
        return Range{first, last, fold, boundOf(folds[fold], 0.5 * (lo + hi), 0.5 * (hi - lo) + kMarginFrames, sigma)};
    };
    std::vector<Range> ranges;
    for (std::size_t first = 0; first < candidates.size();) {
        std::size_t last = first + 1;
        while (last < candidates.size() && last - first < kTopRange &&
               candidates[last].period == candidates[first].period)
            ++last;
        if (folds.empty() || folds.back().period != candidates[first].period) {
            folds.emplace_back();
            folds.back().fold(spans, candidates[first].period);
        }
        ranges.push_back(bounded(first, last, folds.size() - 1));
        first = last;
    }
    auto lowerBound = [](const Range& a, const Range& b) { return a.bound < b.bound; };
    std::make_heap(ranges.begin(), ranges.end(), lowerBound);

    double threshold = bestScore;
    double found = 0.0;
    std::size_t best = none;
    while (!ranges.empty()) {
        std::pop_heap(ranges.begin(), ranges.end(), lowerBound);
        const Range range = ranges.back();
        ranges.pop_back();
        if (range.bound < threshold)
            break;
        if (range.last - range.first == 1) {
            const std::size_t c = range.first;
            const double score = gatheredWeight(spans, candidates[c], sigma);
            if (best == none || score > found || (score == found && c < best)) {
                found = score;
                best = c;
            }
            threshold = std::max(threshold, score);
            continue;
        }
        const std::size_t middle = range.first + (range.last - range.first) / 2;
        for (const Range& half : {bounded(range.first, middle, range.fold), bounded(middle, range.last, range.fold)}) {
            if (half.bound < threshold)
                continue;
            ranges.push_back(half);
            std::push_heap(ranges.begin(), ranges.end(), lowerBound);
        }
    }
    if (best == none || !(found > bestScore))
        return none;
    bestScore = found;
    return best;
}

std::size_t lastClearlyAbove(const std::vector<OnsetSpan>& spans, const std::vector<GridFit>& candidates, double sigma,
                             double margin, double& bestScore)
{
    const std::size_t none = candidates.size();
    // Each candidate's bound: the candidates of one period in the order of their phases, in runs of up to kRun, each
    // run bounded as a whole. Without bounds (see strongestGrid) every candidate is scored.
    std::vector<double> bound(candidates.size(), std::numeric_limits<double>::infinity());
    if (boundable(spans, sigma)) {
        Folded folded;
        std::vector<std::size_t> order(candidates.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return candidates[a].period != candidates[b].period ? candidates[a].period < candidates[b].period
                                                                : candidates[a].phase < candidates[b].phase;
        });
        for (std::size_t first = 0; first < order.size();) {
            const double period = candidates[order[first]].period;
            std::size_t last = first + 1;
            while (last < order.size() && last - first < kRun && candidates[order[last]].period == period)
                ++last;
            const double lo = candidates[order[first]].phase;
            const double hi = candidates[order[last - 1]].phase;
            if (folded.period != period)
                folded.fold(spans, period);
            const double runBound = boundOf(folded, 0.5 * (lo + hi), 0.5 * (hi - lo) + kMarginFrames, sigma);
            for (std::size_t i = first; i < last; ++i)
                bound[order[i]] = runBound;
            first = last;
        }
    }
    std::size_t taken = none;
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        // A candidate's weight is at most its bound: one whose bound does not clear the best so far is not taken.
        if (!(bound[c] > bestScore + margin))
            continue;
        const double score = gatheredWeight(spans, candidates[c], sigma);
        if (score > bestScore + margin) {
            bestScore = score;
            taken = c;
        }
    }
    return taken;
}

double bestPhaseShift(const std::vector<OnsetSpan>& spans, const GridFit& grid, double sigma, double reach, double step)
{
    std::vector<double> shifts;
    std::vector<GridFit> candidates;
    for (double shift = step; shift < reach * grid.period; shift += step) {
        for (const double signedShift : {shift, -shift}) {
            shifts.push_back(signedShift);
            candidates.push_back({grid.phase + signedShift, grid.period});
        }
    }
    double bestScore = gatheredWeight(spans, grid, sigma);
    const size_t at = lastClearlyAbove(spans, candidates, sigma, 1e-9, bestScore);
    return at < shifts.size() ? shifts[at] : 0.0;
}

} // namespace platform::beats
