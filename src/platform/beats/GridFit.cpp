#include "platform/beats/GridFit.h"

#include "platform/beats/GridSearch.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// The AVX2 paths below are compiled for x86-64 whatever the build's target, and taken where the processor has AVX2
// and fused multiply-adds (wideBinning).
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KESTRO_WIDE_PHASES 1
#endif

namespace platform::beats
{

namespace
{

// The onsets in [from, to), as a range of `onsets` (ascending).
std::pair<const Onset*, const Onset*> within(const std::vector<Onset>& onsets, double from, double to)
{
    auto byFrame = [](const Onset& o, double f) { return o.frame < f; };
    const auto first = std::lower_bound(onsets.begin(), onsets.end(), from, byFrame);
    const auto last = std::lower_bound(first, onsets.end(), to, byFrame);
    return {onsets.data() + (first - onsets.begin()), onsets.data() + (last - onsets.begin())};
}

// The start of the `span`-frame window that holds the most onset weight.
double busiestWindow(const std::vector<Onset>& onsets, double span)
{
    double best = -1.0;
    double start = onsets.empty() ? 0.0 : onsets.front().frame;
    double sum = 0.0;
    size_t first = 0;
    for (size_t last = 0; last < onsets.size(); ++last) {
        sum += onsets[last].weight;
        while (onsets[last].frame - onsets[first].frame > span)
            sum -= onsets[first++].weight;
        if (sum > best) {
            best = sum;
            start = onsets[first].frame;
        }
    }
    return start;
}

// The grid that gathers the most onset weight in [from, to), among periods within `range` (a fraction) of `period`
// in steps of `step` (a fraction), and phases in steps of `phaseStep` frames.
GridFit searchGrid(const std::vector<Onset>& onsets, double period, double range, double step, double phaseStep,
                   double from, double to, double sampleRate)
{
    const double sigma = 0.015 * sampleRate;
    const auto [first, last] = within(onsets, from, to);
    std::vector<GridFit> candidates;
    const auto steps = static_cast<int>(std::lround(range / step));
    for (int s = -steps; s <= steps; ++s) {
        const double p = period * (1.0 + step * s);
        for (double phase = from; phase < from + p; phase += phaseStep)
            candidates.push_back({phase, p});
    }
    // The first of the highest weight, in this order (strongestGrid scores only those that can be).
    double bestScore = -1.0;
    const size_t at = strongestGrid({{first, last}}, candidates, sigma, bestScore);
    return at < candidates.size() ? candidates[at] : GridFit{from, period};
}

// The grid fit asks for the same onsets' candidates and whole-track fits more than once (the step that looks for
// another tempo family and the one that looks for a tempo that holds try the same candidates): the last results of
// this thread for one set of onsets, given back for the same arguments. Both functions are pure, so a result given
// back is the one a new computation would give, to the last bit. Onsets are compared by their bits.
struct FitMemo
{
    std::vector<Onset> onsets;
    struct Candidates
    {
        double minPeriod;
        double maxPeriod;
        std::size_t count;
        double sampleRate;
        std::vector<Alignment> result;
    };
    std::vector<Candidates> candidates;
    struct Fit
    {
        double period;
        double length;
        double sampleRate;
        TrackFit result;
    };
    std::vector<Fit> fits;

    // Forgets what was kept for other onsets.
    void use(const std::vector<Onset>& current)
    {
        const bool same =
            onsets.size() == current.size() &&
            (current.empty() || std::memcmp(onsets.data(), current.data(), current.size() * sizeof(Onset)) == 0);
        if (same)
            return;
        onsets = current;
        candidates.clear();
        fits.clear();
    }
};
static_assert(sizeof(Onset) == 2 * sizeof(double), "onsets are compared as their bits");
constexpr std::size_t kKeptFits = 16;

FitMemo& fitMemo()
{
    thread_local FitMemo memo;
    return memo;
}

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

double matchTolerance(double period, double sampleRate)
{
    return std::min(0.125 * period, kMaxToleranceSeconds * sampleRate);
}

namespace
{

// std::round (halves away from zero) without its call: below 2^52 the whole part is exact as an integer and the
// fraction left over is exact too.
inline double roundHalfAway(double v) noexcept
{
    if (!(std::fabs(v) < 0x1p52))
        return std::round(v);
    const auto whole = static_cast<double>(static_cast<int64_t>(v));
    const double fraction = v - whole;
    if (fraction >= 0.5)
        return whole + 1.0;
    if (fraction <= -0.5)
        return whole - 1.0;
    return whole == 0.0 ? std::copysign(0.0, v) : whole;
}

} // namespace

double distanceToGrid(double frame, const GridFit& fit, double* index)
{
    const double n = roundHalfAway((frame - fit.phase) / fit.period);
    if (index)
        *index = n;
    return frame - (fit.phase + n * fit.period);
}

GridFit leastSquares(const std::vector<Onset>& onsets, const GridFit& start, double from, double to, double tolerance,
                     double sampleRate)
{
    const auto [first, last] = within(onsets, from, to);
    GridFit current = start;
    double limit = tolerance;
    for (int pass = 0; pass < 10; ++pass) {
        double sw = 0.0, sn = 0.0, st = 0.0, snn = 0.0, snt = 0.0, srr = 0.0;
        for (const Onset* o = first; o != last; ++o) {
            double n = 0.0;
            const double r = distanceToGrid(o->frame, current, &n);
            if (std::fabs(r) > limit)
                continue;
            sw += o->weight;
            sn += o->weight * n;
            st += o->weight * o->frame;
            snn += o->weight * n * n;
            snt += o->weight * n * o->frame;
            srr += o->weight * r * r;
        }
        const double det = sw * snn - sn * sn;
        if (sw <= 0.0 || det <= 0.0)
            return current;
        const double period = (sw * snt - sn * st) / det;
        if (period <= 0.0)
            return current;
        const GridFit next{(st - period * sn) / sw, period};
        const double middle = 0.5 * (from + to);
        const double moved = std::fabs(distanceToGrid(middle, current) - distanceToGrid(middle, next));
        current = next;
        limit = std::clamp(3.0 * std::sqrt(srr / sw), kMinToleranceSeconds * sampleRate, tolerance);
        if (pass > 0 && moved < 1e-4 * sampleRate)
            break;
    }
    return current;
}

namespace
{

// A stretch of the track's onsets, [first, last), `run` frames from `from`, and their weight.
struct Run
{
    double from;
    const Onset* first;
    const Onset* last;
    double weight;
};

Run runAt(const std::vector<Onset>& onsets, double from, double run)
{
    const auto [first, last] = within(onsets, from, from + run);
    double weight = 0.0;
    for (const Onset* o = first; o != last; ++o)
        weight += o->weight;
    return {from, first, last, weight};
}

// The track's runs of `run` frames from the grid's phase, and the median run's weight (`typical`).
std::vector<Run> runsOf(const std::vector<Onset>& onsets, const GridFit& fit, double run, double length,
                        double& typical)
{
    std::vector<Run> runs;
    for (double from = fit.phase - std::ceil(fit.phase / run) * run; from < length; from += run)
        runs.push_back(runAt(onsets, from, run));
    std::vector<double> weights;
    weights.reserve(runs.size());
    for (const Run& r : runs)
        weights.push_back(r.weight);
    std::nth_element(weights.begin(), weights.begin() + static_cast<long>(weights.size() / 2), weights.end());
    typical = weights.empty() ? 0.0 : weights[weights.size() / 2];
    return runs;
}

// Runs with few drums (an intro, a break, the track's last seconds) say little.
bool saysLittle(const Run& r, double typical)
{
    return r.last - r.first < 8 || r.weight < 0.25 * typical;
}

// Where a run's beats sit on the grid's half-beats, so that a pattern's move onto the off-beats is no move: the shift
// of the half-beat grid, in 1 ms steps over a quarter beat either way, that gathers the highest weight (the first of
// equal ones; strongestGrid scores only those that can be).
class HalfBeatPlaces
{
  public:
    HalfBeatPlaces(const GridFit& fit, double sampleRate)
        : sigma_(0.01 * sampleRate)
    {
        for (double shift = -fit.period / 4.0; shift <= fit.period / 4.0; shift += 0.001 * sampleRate) {
            shifts_.push_back(shift);
            grids_.push_back({fit.phase + shift, fit.period / 2.0});
        }
    }

    [[nodiscard]] double placeOf(const Run& r) const
    {
        double bestScore = -1.0;
        const size_t at = strongestGrid({{r.first, r.last}}, grids_, sigma_, bestScore);
        return at < shifts_.size() ? shifts_[at] : 0.0;
    }

  private:
    double sigma_;
    std::vector<double> shifts_;
    std::vector<GridFit> grids_;
};

} // namespace

bool isSteady(const std::vector<Onset>& onsets, const GridFit& fit, double length, double sampleRate)
{
    double typical = 0.0;
    const std::vector<Run> runs = runsOf(onsets, fit, 16.0 * fit.period, length, typical);
    const HalfBeatPlaces places(fit, sampleRate);
    std::vector<double> shifts;
    for (const Run& r : runs)
        if (!saysLittle(r, typical))
            shifts.push_back(places.placeOf(r));
    if (shifts.empty())
        return true;
    std::vector<double> sorted = shifts;
    const auto middle = sorted.begin() + static_cast<long>(sorted.size() / 2);
    std::nth_element(sorted.begin(), middle, sorted.end());
    return std::all_of(shifts.begin(), shifts.end(),
                       [&](double shift) { return std::fabs(shift - *middle) <= kSteadyLimitSeconds * sampleRate; });
}

bool tempoHolds(const std::vector<Onset>& onsets, const GridFit& fit, double length, double sampleRate)
{
    if (onsets.empty() || fit.period <= 0.0)
        return true;
    const double run = kTempoRunPeriods * fit.period;
    double typical = 0.0;
    const std::vector<Run> runs = runsOf(onsets, fit, run, length, typical);
    std::vector<Onset> part;
    // The share the grid's period gathers of the run at its best phase, or -1 where a period within kTempoSearch of
    // it gathers clearly more (the first such period settles it; the grid's own share never beats itself by the
    // margin).
    auto holdsOver = [&](const Run& r) {
        part.assign(r.first, r.last);
        const double atGrid = alignmentShare(part, fit.period, sampleRate);
        for (double step = -kTempoSearch; step <= kTempoSearch; step += 0.0005) {
            if (atGrid < kTempoHoldShare * alignmentShare(part, fit.period * (1.0 + step), sampleRate))
                return -1.0;
        }
        return atGrid;
    };
    for (const Run& r : runs) {
        if (saysLittle(r, typical) || holdsOver(r) >= 0.0)
            continue;
        // A phase break inside the run (one tempo, a join a quarter beat off) is no other tempo, though a period that
        // bends across it gathers more: the runs half a run either side each hold on their own, the grid's period
        // gathering about as much of either (kPhaseBreakAlike), at places a break apart. A ramp's runs hold there
        // too, but they lie nearly where each other does; past a change to another tempo, the grid's period gathers
        // far less of the later run, though no period near it does better.
        const Run before = runAt(onsets, r.from - 0.5 * run, run);
        const Run after = runAt(onsets, r.from + 0.5 * run, run);
        if (saysLittle(before, typical) || saysLittle(after, typical))
            return false;
        const double early = holdsOver(before);
        const double late = holdsOver(after);
        if (early <= 0.0 || late <= 0.0 || std::min(early, late) < kPhaseBreakAlike * std::max(early, late))
            return false;
        const HalfBeatPlaces places(fit, sampleRate);
        const double moved = std::remainder(places.placeOf(after) - places.placeOf(before), fit.period / 2.0);
        if (std::fabs(moved) < kPhaseBreakShare * fit.period)
            return false;
    }
    return true;
}

namespace
{

TrackFit computeWholeTrackFit(const std::vector<Onset>& onsets, double period, double length, double sampleRate)
{
    TrackFit fit;
    const double span = std::max(12.0 * sampleRate, 8.0 * period);
    fit.windowFrom = busiestWindow(onsets, span);
    fit.windowTo = fit.windowFrom + span;
    const double tolerance = matchTolerance(period, sampleRate);
    // A coarse search over a wide range of periods, then a fine one around its best.
    const GridFit coarse =
        searchGrid(onsets, period, 0.06, 0.002, 0.004 * sampleRate, fit.windowFrom, fit.windowTo, sampleRate);
    const GridFit fine =
        searchGrid(onsets, coarse.period, 0.003, 0.0003, 0.001 * sampleRate, fit.windowFrom, fit.windowTo, sampleRate);
    fit.window = leastSquares(onsets, fine, fit.windowFrom, fit.windowTo, tolerance, sampleRate);
    fit.whole = fit.window;
    const double centre = fit.windowFrom + span / 2.0;
    for (double width = 2.0 * span;; width *= 2.0) {
        const double lo = centre - width / 2.0;
        const double hi = centre + width / 2.0;
        fit.whole = leastSquares(onsets, fit.whole, lo, hi, tolerance, sampleRate);
        if (lo <= 0.0 && hi >= length)
            break;
    }
    return fit;
}

} // namespace

TrackFit fitWholeTrack(const std::vector<Onset>& onsets, double period, double length, double sampleRate)
{
    FitMemo& memo = fitMemo();
    memo.use(onsets);
    for (const FitMemo::Fit& kept : memo.fits) {
        if (sameBits(kept.period, period) && sameBits(kept.length, length) && sameBits(kept.sampleRate, sampleRate))
            return kept.result;
    }
    const TrackFit fit = computeWholeTrackFit(onsets, period, length, sampleRate);
    if (memo.fits.size() < kKeptFits)
        memo.fits.push_back({period, length, sampleRate, fit});
    return fit;
}

namespace
{

// Where `frame` falls in a cycle of `period` frames (period > 0): std::fmod(frame, period), a negative remainder
// wrapped by adding the period. The remainder frame - n * period of the truncated quotient n is a double exactly, so
// one fused multiply-add gives it once n is right: the same value as fmod, without its bit-by-bit division. The
// quotient, rounded, is never below the true one, and may be a whole number the true one falls just short of: then
// the remainder comes out negative and n is one less.
inline double phaseInCycle(double frame, double period) noexcept
{
    if (!(frame >= 0.0 && frame < 0x1p52)) {
        const double x = std::fmod(frame, period);
        return x < 0.0 ? x + period : x;
    }
    const auto n = static_cast<double>(static_cast<int64_t>(frame / period));
    const double x = std::fma(-n, period, frame);
    return x < 0.0 ? std::fma(-(n - 1.0), period, frame) : x;
}

// The Gaussian of 6 bins (12 ms) that smooths the phase bins, three sigmas either side.
constexpr int kReach = 18;
const std::array<double, 2 * kReach + 1>& phaseKernel()
{
    static const auto kernel = [] {
        std::array<double, 2 * kReach + 1> k{};
        for (int d = -kReach; d <= kReach; ++d)
            k[static_cast<size_t>(d + kReach)] = std::exp(-0.5 * d * d / 36.0);
        return k;
    }();
    return kernel;
}

// Work space of bestAlignment, reused from one period to the next.
struct AlignmentScratch
{
    std::vector<double> bins;
    std::vector<double> wrapped; // the bins with kReach bins of the other end before and after them
    std::vector<double> smoothed;
    std::vector<double> sums; // sums[j]: the wrapped bins before j
};

#if defined(KESTRO_WIDE_PHASES)
// Whether this processor runs the AVX2 paths below: it has AVX2, and the fused multiply-adds the binning takes.
bool wideBinning()
{
    static const bool wide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return wide;
}

// smoothedBound's bins [0, 4 * (count / 4)), four at a time in AVX2 registers, each bin's bound computed as
// smoothedBound computes it; their highest in `bound`, the number of bins done.
__attribute__((target("avx2"))) size_t widestBound(const double* sums, size_t count, double near, double far,
                                                   double& bound)
{
    const __m256d nearTap = _mm256_set1_pd(near);
    const __m256d farTap = _mm256_set1_pd(far);
    __m256d best = _mm256_setzero_pd();
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const double* at = sums + i;
        const __m256d first = _mm256_loadu_pd(at);
        const __m256d farBefore = _mm256_loadu_pd(at + kReach - 12);
        const __m256d nearBefore = _mm256_loadu_pd(at + kReach - 6);
        const __m256d nearAfter = _mm256_loadu_pd(at + kReach + 7);
        const __m256d farAfter = _mm256_loadu_pd(at + kReach + 13);
        const __m256d last = _mm256_loadu_pd(at + 2 * kReach + 1);
        const __m256d centre = _mm256_sub_pd(nearAfter, nearBefore);
        const __m256d nearSides =
            _mm256_sub_pd(_mm256_add_pd(_mm256_sub_pd(nearBefore, farBefore), farAfter), nearAfter);
        const __m256d farSides = _mm256_sub_pd(_mm256_add_pd(_mm256_sub_pd(farBefore, first), last), farAfter);
        const __m256d value =
            _mm256_add_pd(_mm256_add_pd(centre, _mm256_mul_pd(nearTap, nearSides)), _mm256_mul_pd(farTap, farSides));
        best = _mm256_max_pd(best, value);
    }
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, best);
    bound = std::max({bound, lanes[0], lanes[1], lanes[2], lanes[3]});
    return i;
}
#endif

// More than the smoothed bins of `wrapped` can reach: each bin's taps taken at the kernel's highest in three bands
// (within 6 bins of the centre, within 12, and the rest), times the sum of the bins under that band. For weights of
// zero or more only.
double smoothedBound(AlignmentScratch& scratch, size_t count)
{
    const std::vector<double>& wrapped = scratch.wrapped;
    std::vector<double>& sums = scratch.sums;
    const size_t m = wrapped.size();
    sums.resize(m + 1);
    sums[0] = 0.0;
    // Summed in four quarters side by side, each quarter then moved up by the ones before it: four chains of
    // additions rather than one, whose rounding differs from one chain's far inside the bound's margin.
    const size_t quarter = m / 4;
    std::array<double, 4> run{};
    for (size_t j = 0; j < quarter; ++j) {
        for (size_t q = 0; q < 4; ++q) {
            run[q] += wrapped[q * quarter + j];
            sums[q * quarter + j + 1] = run[q];
        }
    }
    for (size_t j = 4 * quarter; j < m; ++j) {
        run[3] += wrapped[j];
        sums[j + 1] = run[3];
    }
    double before = 0.0;
    for (size_t q = 1; q < 4; ++q) {
        before += run[q - 1];
        const size_t end = q == 3 ? m : (q + 1) * quarter;
        for (size_t j = q * quarter + 1; j <= end; ++j)
            sums[j] += before;
    }
    const auto& kernel = phaseKernel();
    const double near = kernel[kReach + 7];
    const double far = kernel[kReach + 13];
    double bound = 0.0;
    size_t i = 0;
#if defined(KESTRO_WIDE_PHASES)
    if (wideBinning())
        i = widestBound(sums.data(), count, near, far, bound);
#endif
    for (; i < count; ++i) {
        // The taps of bin i are wrapped[i .. i + 2 kReach], its centre at i + kReach.
        const double* at = sums.data() + i;
        const double centre = at[kReach + 7] - at[kReach - 6];
        const double nearSides = at[kReach - 6] - at[kReach - 12] + at[kReach + 13] - at[kReach + 7];
        const double farSides = at[kReach - 12] - at[0] + at[2 * kReach + 1] - at[kReach + 13];
        bound = std::max(bound, centre + near * nearSides + far * farSides);
    }
    return bound;
}

// The bin of an onset's phase `x` in `period` (binPhases).
inline size_t phaseBin(double x, double period, size_t count) noexcept
{
    // x / period is below 1, or 1 once rounded: the bin past the last is the first.
    const auto bin = static_cast<size_t>(x / period * static_cast<double>(count));
    return bin < count ? bin : 0;
}

// Each onset's weight added to the bin of its phase in `period`, one onset after the other.
void binPhases(const Onset* onsets, size_t n, double period, std::vector<double>& bins)
{
    const size_t count = bins.size();
    for (size_t i = 0; i < n; ++i)
        bins[phaseBin(phaseInCycle(onsets[i].frame, period), period, count)] += onsets[i].weight;
}

#if defined(KESTRO_WIDE_PHASES)
// binPhases with the phases and bins of four onsets at a time in AVX2 registers: the same divisions, fused
// multiply-adds and truncations as phaseInCycle and phaseBin, each rounded as they round it, and the weights added
// in the same order, so the bins are the same to the last bit. Frames outside [0, 2^31) and periods under a frame go
// the scalar way.
__attribute__((target("avx2,fma"))) void binPhasesWide(const Onset* onsets, size_t n, double period,
                                                       std::vector<double>& bins)
{
    const size_t count = bins.size();
    if (!(period >= 1.0) || count >= (size_t{1} << 30)) {
        binPhases(onsets, n, period, bins);
        return;
    }
    const __m256d p = _mm256_set1_pd(period);
    const __m256d binsInPeriod = _mm256_set1_pd(static_cast<double>(count));
    const __m256d zero = _mm256_setzero_pd();
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d limit = _mm256_set1_pd(2147483648.0);
    alignas(16) int32_t at[4];
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        // The four frames, out of the frame and weight pairs.
        const __m256d a = _mm256_loadu_pd(&onsets[i].frame);
        const __m256d b = _mm256_loadu_pd(&onsets[i + 2].frame);
        const __m256d f = _mm256_permute4x64_pd(_mm256_unpacklo_pd(a, b), 0xD8);
        const __m256d inRange = _mm256_and_pd(_mm256_cmp_pd(f, zero, _CMP_GE_OQ), _mm256_cmp_pd(f, limit, _CMP_LT_OQ));
        if (_mm256_movemask_pd(inRange) != 0xF) {
            binPhases(onsets + i, 4, period, bins);
            continue;
        }
        const __m256d whole = _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(_mm256_div_pd(f, p)));
        __m256d x = _mm256_fnmadd_pd(whole, p, f);
        const __m256d below = _mm256_cmp_pd(x, zero, _CMP_LT_OQ);
        if (_mm256_movemask_pd(below) != 0)
            x = _mm256_blendv_pd(x, _mm256_fnmadd_pd(_mm256_sub_pd(whole, one), p, f), below);
        _mm_store_si128(reinterpret_cast<__m128i*>(at),
                        _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_div_pd(x, p), binsInPeriod)));
        for (size_t k = 0; k < 4; ++k) {
            const auto bin = static_cast<size_t>(at[k]);
            bins[bin < count ? bin : 0] += onsets[i + k].weight;
        }
    }
    binPhases(onsets + i, n - i, period, bins);
}
#endif

// The onsets' weights binned by their phase in `period` (2 ms bins) into scratch.wrapped, with kReach bins of the
// other end before and after them; the number of bins.
size_t wrapPhases(const std::vector<Onset>& onsets, double period, double sampleRate, AlignmentScratch& scratch)
{
    const double binFrames = 0.002 * sampleRate;
    const auto count = static_cast<size_t>(std::max(8.0, std::round(period / binFrames)));
    std::vector<double>& bins = scratch.bins;
    bins.assign(count, 0.0);
#if defined(KESTRO_WIDE_PHASES)
    if (wideBinning())
        binPhasesWide(onsets.data(), onsets.size(), period, bins);
    else
#endif
        binPhases(onsets.data(), onsets.size(), period, bins);
    const auto n = static_cast<long>(count);
    std::vector<double>& wrapped = scratch.wrapped;
    wrapped.resize(count + 2 * kReach);
    if (n >= kReach) {
        // The last kReach bins, all of them, the first kReach.
        std::copy(bins.end() - kReach, bins.end(), wrapped.begin());
        std::copy(bins.begin(), bins.end(), wrapped.begin() + kReach);
        std::copy(bins.begin(), bins.begin() + kReach, wrapped.begin() + kReach + n);
    } else {
        // Fewer bins than the taps either side: they wrap more than once.
        for (long j = 0; j < n + 2 * kReach; ++j)
            wrapped[static_cast<size_t>(j)] = bins[static_cast<size_t>(((j - kReach) % n + n) % n)];
    }
    return count;
}

#if defined(KESTRO_WIDE_PHASES)
// The first bins of bestAlignment's smoothing, sixteen at a time in AVX2 registers (without fused multiply-adds:
// each product rounded, then added, in the order of the taps from 0.0, as the loops there add them); the number of
// bins done.
__attribute__((target("avx2"))) size_t smoothWide(const double* from, size_t count, double* to)
{
    const auto& kernel = phaseKernel();
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        __m256d a = _mm256_setzero_pd();
        __m256d b = _mm256_setzero_pd();
        __m256d c = _mm256_setzero_pd();
        __m256d d = _mm256_setzero_pd();
        for (size_t tap = 0; tap < kernel.size(); ++tap) {
            const __m256d k4 = _mm256_set1_pd(kernel[tap]);
            const double* at = from + i + tap;
            a = _mm256_add_pd(a, _mm256_mul_pd(_mm256_loadu_pd(at), k4));
            b = _mm256_add_pd(b, _mm256_mul_pd(_mm256_loadu_pd(at + 4), k4));
            c = _mm256_add_pd(c, _mm256_mul_pd(_mm256_loadu_pd(at + 8), k4));
            d = _mm256_add_pd(d, _mm256_mul_pd(_mm256_loadu_pd(at + 12), k4));
        }
        _mm256_storeu_pd(to + i, a);
        _mm256_storeu_pd(to + i + 4, b);
        _mm256_storeu_pd(to + i + 8, c);
        _mm256_storeu_pd(to + i + 12, d);
    }
    return i;
}
#endif

// The share of the onset weight that the grid of `period` gathers at its best phase: the onsets' weights binned by
// their phase (2 ms bins), smoothed by a Gaussian of 12 ms, the highest bin. Each smoothed bin sums its 37 products
// in the order of the kernel's taps, from 0.0, so the result does not depend on how the bins are walked. With a
// `floor` of 0 or more (the onsets' weights all 0 or more), a grid whose bins cannot reach more than that share once
// smoothed (smoothedBound, with a margin far above its rounding) is not smoothed: -1.
double bestAlignment(const std::vector<Onset>& onsets, double period, double total, double sampleRate,
                     AlignmentScratch& scratch, double floor = -1.0)
{
    const size_t count = wrapPhases(onsets, period, sampleRate, scratch);
    if (floor >= 0.0 && smoothedBound(scratch, count) + 1e-9 * total <= floor * total)
        return -1.0;
    const std::vector<double>& wrapped = scratch.wrapped;
    std::vector<double>& smoothed = scratch.smoothed;
    smoothed.assign(count, 0.0);
    const auto& kernel = phaseKernel();
    double* const to = smoothed.data();
    const double* const from = wrapped.data();
    size_t i = 0;
#if defined(KESTRO_WIDE_PHASES)
    if (wideBinning())
        i = smoothWide(from, count, to);
#endif
#if defined(__SSE2__)
    // Eight bins at a time, their sums kept in registers over all the taps: each bin's products added in the order
    // of the taps, from 0.0, as the loop below adds them.
    for (; i + 8 <= count; i += 8) {
        __m128d a = _mm_setzero_pd();
        __m128d b = _mm_setzero_pd();
        __m128d c = _mm_setzero_pd();
        __m128d d = _mm_setzero_pd();
        for (size_t tap = 0; tap < kernel.size(); ++tap) {
            const __m128d k2 = _mm_set1_pd(kernel[tap]);
            const double* at = from + i + tap;
            a = _mm_add_pd(a, _mm_mul_pd(_mm_loadu_pd(at), k2));
            b = _mm_add_pd(b, _mm_mul_pd(_mm_loadu_pd(at + 2), k2));
            c = _mm_add_pd(c, _mm_mul_pd(_mm_loadu_pd(at + 4), k2));
            d = _mm_add_pd(d, _mm_mul_pd(_mm_loadu_pd(at + 6), k2));
        }
        _mm_storeu_pd(to + i, a);
        _mm_storeu_pd(to + i + 2, b);
        _mm_storeu_pd(to + i + 4, c);
        _mm_storeu_pd(to + i + 6, d);
    }
#endif
    for (; i < count; ++i) {
        double sum = 0.0;
        for (size_t tap = 0; tap < kernel.size(); ++tap)
            sum += from[i + tap] * kernel[tap];
        to[i] = sum;
    }
    double best = 0.0;
    for (const double sum : smoothed)
        best = std::max(best, sum);
    return total > 0.0 ? best / total : 0.0;
}

// The onsets' total weight, and whether no weight lies below 0 (the bounds hold only then).
struct Weight
{
    double total = 0.0;
    bool nonNegative = true;
};

Weight weighOnsets(const std::vector<Onset>& onsets)
{
    Weight weight;
    for (const Onset& o : onsets) {
        weight.total += o.weight;
        weight.nonNegative = weight.nonNegative && o.weight >= 0.0;
    }
    return weight;
}

} // namespace

double alignmentShare(const std::vector<Onset>& onsets, double period, double sampleRate)
{
    AlignmentScratch scratch;
    return bestAlignment(onsets, period, weighOnsets(onsets).total, sampleRate, scratch);
}

bool sameFamily(double a, double b, double within)
{
    const double octaves = std::log2(a / b);
    return std::fabs(octaves - std::round(octaves)) < std::log2(within);
}

bool threeToTwoOrFourToThree(double a, double b, double within)
{
    const double octaves = std::log2(a / b);
    const double folded = octaves - std::floor(octaves);
    return std::fabs(folded - std::log2(4.0 / 3.0)) < std::log2(within) ||
           std::fabs(folded - std::log2(3.0 / 2.0)) < std::log2(within);
}

Alignment strongestAlignment(const std::vector<Onset>& onsets, const std::vector<double>& periods, Alignment best,
                             double sampleRate)
{
    const auto [total, weighed] = weighOnsets(onsets);
    AlignmentScratch scratch;
    for (const double period : periods) {
        // A period whose grid cannot gather more than the best so far cannot be taken: its bound suffices.
        const double share =
            bestAlignment(onsets, period, total, sampleRate, scratch, weighed ? std::max(best.share, 0.0) : -1.0);
        if (share > best.share)
            best = {period, share};
    }
    return best;
}

namespace
{

std::vector<Alignment> computeCandidates(const std::vector<Onset>& onsets, double minPeriod, double maxPeriod,
                                         std::size_t count, double sampleRate)
{
    std::vector<Alignment> out;
    if (onsets.empty() || minPeriod <= 0.0 || maxPeriod <= minPeriod)
        return out;
    const Weight weight = weighOnsets(onsets);
    const double total = weight.total;
    const bool weighed = weight.nonNegative && total > 0.0 && std::isfinite(total);
    AlignmentScratch scratch;
    constexpr double kStep = 0.0005; // relative
    std::vector<double> periods;
    for (double period = minPeriod; period <= maxPeriod; period *= 1.0 + kStep)
        periods.push_back(period);
    const size_t n = periods.size();
    // The spectrum: each period's share, smoothed only where it can matter. Every period's bound (smoothedBound,
    // with bestAlignment's margin) first; the periods are then smoothed from the highest bound down, and once the
    // strongest peaks above every bound not yet smoothed settle the candidates, the rest cannot change them: a period
    // whose share lies under a peak's cannot lift a peak above it, nor make a peak of its own that sorts before it.
    std::vector<double> shares(n, 0.0);
    std::vector<char> known(n, 0);
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t{0});
    std::vector<double> caps(n, std::numeric_limits<double>::infinity());
    if (weighed) {
        for (size_t i = 0; i < n; ++i)
            caps[i] = smoothedBound(scratch, wrapPhases(onsets, periods[i], sampleRate, scratch)) + 1e-9 * total;
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return caps[a] > caps[b]; });
    }
    // Each peak refined in steps of 0.01 % around it, kept for the next try.
    std::vector<std::pair<size_t, Alignment>> refinedPeaks;
    auto refine = [&](size_t i) {
        for (const auto& [at, best] : refinedPeaks)
            if (at == i)
                return best;
        Alignment best{periods[i], shares[i]};
        for (double r = -kStep; r <= kStep; r += 0.0001) {
            const double period = periods[i] * (1.0 + r);
            const double share = bestAlignment(onsets, period, total, sampleRate, scratch);
            if (share > best.share)
                best = {period, share};
        }
        refinedPeaks.emplace_back(i, best);
        return best;
    };
    // The candidates from the peaks above `floor` (every period not smoothed has a share of at most `floor`), or
    // false where those do not settle them: fewer candidates than asked for, or two peaks of one share (whose order
    // the sort leaves open).
    struct Peak
    {
        size_t at;
        double share;
    };
    std::vector<Peak> peaks;
    auto settle = [&](double floor, bool all) {
        peaks.clear();
        for (size_t i = 1; i + 1 < n; ++i) {
            if (!known[i] || !(shares[i] > floor))
                continue;
            // A neighbour not smoothed lies at the floor or under it, under this period's share.
            if ((!known[i - 1] || shares[i] >= shares[i - 1]) && (!known[i + 1] || shares[i] > shares[i + 1]))
                peaks.push_back({i, shares[i]});
        }
        std::sort(peaks.begin(), peaks.end(), [](const Peak& a, const Peak& b) { return a.share > b.share; });
        if (!all)
            for (size_t k = 1; k < peaks.size(); ++k)
                if (peaks[k].share == peaks[k - 1].share)
                    return false;
        out.clear();
        for (const Peak& peak : peaks) {
            if (out.size() >= count)
                break;
            const bool related = std::any_of(
                out.begin(), out.end(), [&](const Alignment& a) { return sameFamily(periods[peak.at], a.period); });
            if (related)
                continue;
            out.push_back(refine(peak.at));
        }
        return all || out.size() >= count;
    };
    constexpr size_t kBatch = 32;
    for (size_t done = 0; done < n;) {
        for (const size_t end = std::min(n, done + kBatch); done < end; ++done) {
            const size_t i = order[done];
            shares[i] = bestAlignment(onsets, periods[i], total, sampleRate, scratch);
            known[i] = 1;
        }
        if (done < n && weighed) {
            // The share of a period not smoothed is at most its bound over the total, within the bound's margin.
            size_t above = 0;
            const double floor = caps[order[done]] / total;
            for (size_t i = 1; i + 1 < n; ++i)
                above += known[i] && shares[i] > floor;
            if (above >= count && settle(floor, false))
                return out;
        }
    }
    settle(-std::numeric_limits<double>::infinity(), true);
    return out;
}

} // namespace

std::vector<Alignment> alignmentCandidates(const std::vector<Onset>& onsets, double minPeriod, double maxPeriod,
                                           std::size_t count, double sampleRate)
{
    FitMemo& memo = fitMemo();
    memo.use(onsets);
    for (const FitMemo::Candidates& kept : memo.candidates) {
        if (sameBits(kept.minPeriod, minPeriod) && sameBits(kept.maxPeriod, maxPeriod) && kept.count == count &&
            sameBits(kept.sampleRate, sampleRate))
            return kept.result;
    }
    std::vector<Alignment> out = computeCandidates(onsets, minPeriod, maxPeriod, count, sampleRate);
    if (memo.candidates.size() < kKeptFits)
        memo.candidates.push_back({minPeriod, maxPeriod, count, sampleRate, out});
    return out;
}

namespace
{

// The least-squares line through beats[from..to) over their index: beat ~ a + (k - from) * slope.
struct Line
{
    double a = 0.0;
    double slope = 0.0;
};

Line lineThrough(const std::vector<double>& beats, size_t from, size_t to)
{
    const double n = static_cast<double>(to - from);
    if (to - from < 2)
        return {beats[from], 0.0};
    const double meanK = (n - 1.0) / 2.0;
    double meanBeat = 0.0;
    for (size_t k = from; k < to; ++k)
        meanBeat += beats[k] / n;
    double skb = 0.0;
    double skk = 0.0;
    for (size_t k = from; k < to; ++k) {
        const double dk = static_cast<double>(k - from) - meanK;
        skb += dk * (beats[k] - meanBeat);
        skk += dk * dk;
    }
    const double slope = skb / skk;
    return {meanBeat - meanK * slope, slope};
}

bool fitsLine(const std::vector<double>& beats, size_t from, size_t to, double tolerance)
{
    const Line line = lineThrough(beats, from, to);
    for (size_t k = from; k < to; ++k)
        if (std::fabs(beats[k] - (line.a + static_cast<double>(k - from) * line.slope)) > tolerance)
            return false;
    return true;
}

} // namespace

std::vector<double> constantSegments(const std::vector<double>& beats, double tolerance, size_t minBeats)
{
    minBeats = std::max<size_t>(minBeats, 2);
    if (beats.size() < 2 * minBeats)
        return beats;
    std::vector<std::pair<size_t, size_t>> runs;
    for (size_t from = 0; from < beats.size();) {
        size_t to = std::min(beats.size(), from + minBeats);
        // Grow by doubling, then narrow down by halving the step: the longest run that fits its line.
        size_t step = minBeats;
        while (to < beats.size() && fitsLine(beats, from, std::min(beats.size(), to + step), tolerance)) {
            to = std::min(beats.size(), to + step);
            step *= 2;
        }
        for (step /= 2; step >= 1; step /= 2)
            if (to + step <= beats.size() && fitsLine(beats, from, to + step, tolerance))
                to += step;
        if (beats.size() - to < minBeats)
            to = beats.size();
        runs.emplace_back(from, to);
        from = to;
    }
    std::vector<double> out(beats.size());
    for (const auto& [from, to] : runs) {
        const Line line = lineThrough(beats, from, to);
        for (size_t k = from; k < to; ++k)
            out[k] = line.a + static_cast<double>(k - from) * line.slope;
    }
    // Where two runs meet, a beat may not pass its neighbour.
    for (size_t k = 1; k < out.size(); ++k)
        out[k] = std::max(out[k], out[k - 1] + 1.0);
    return out;
}

} // namespace platform::beats
