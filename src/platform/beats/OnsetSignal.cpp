#include "platform/beats/OnsetSignal.h"

#include <algorithm>
#include <cmath>
#include <functional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform::beats::onset
{

std::vector<double> normalised(const std::vector<float>& signal)
{
    std::vector<double> out(signal.begin(), signal.end());
    double squares = 0.0;
    for (double v : out)
        squares += v * v;
    if (out.empty() || squares <= 0.0)
        return out;
    const double scale = 1.0 / std::sqrt(squares / static_cast<double>(out.size()));
    for (double& v : out)
        v *= scale;
    return out;
}

std::vector<Peak> peaks(const std::vector<double>& signal, int radius, double threshold)
{
    std::vector<Peak> out;
    const auto n = static_cast<long>(signal.size());
    for (long h = 0; h < n; ++h) {
        const double v = signal[static_cast<size_t>(h)];
        if (v <= threshold)
            continue;
        bool isPeak = true;
        for (long d = 1; d <= radius && isPeak; ++d) {
            if (h - d >= 0 && signal[static_cast<size_t>(h - d)] >= v)
                isPeak = false;
            if (h + d < n && signal[static_cast<size_t>(h + d)] > v)
                isPeak = false;
        }
        if (!isPeak)
            continue;
        double offset = 0.0;
        if (h > 0 && h + 1 < n) {
            const double a = signal[static_cast<size_t>(h - 1)];
            const double c = signal[static_cast<size_t>(h + 1)];
            const double curvature = a - 2.0 * v + c;
            if (curvature < 0.0)
                offset = std::clamp(0.5 * (a - c) / curvature, -0.5, 0.5);
        }
        out.push_back({static_cast<double>(h) + offset, v});
    }
    return out;
}

namespace
{

// The mean-shift step at `at` (hops): the centre of mass of the signal's non-negative values around it, weighted by a
// Gaussian of `sigma` hops, less `at`. Positive where the signal smoothed by that Gaussian rises, negative where it
// falls, 0 at its maxima and minima (and where the signal around `at` is all 0).
double meanShift(const std::vector<double>& signal, double at, double sigma)
{
    const double reach = 4.0 * sigma;
    const double last = static_cast<double>(signal.size()) - 1.0;
    const auto lo = static_cast<size_t>(std::clamp(std::ceil(at - reach), 0.0, last));
    const auto hi = static_cast<size_t>(std::clamp(std::floor(at + reach), 0.0, last));
    const double scale = -0.5 / (sigma * sigma);
    double sum = 0.0;
    double moment = 0.0;
    for (size_t h = lo; h <= hi; ++h) {
        const double d = static_cast<double>(h) - at;
        const double w = std::max(signal[h], 0.0) * std::exp(scale * d * d);
        sum += w;
        moment += w * d;
    }
    return sum > 0.0 ? moment / sum : 0.0;
}

} // namespace

double smoothedPeak(const std::vector<double>& signal, double start, double sigma)
{
    if (signal.empty() || sigma <= 0.0)
        return start;
    const double first = meanShift(signal, start, sigma);
    if (first == 0.0)
        return start;
    // Uphill in quarter hops until the smoothed signal falls, then the maximum between the last two steps by
    // bisection (the mean-shift step changes its sign there). Iterating the mean-shift step itself converges the
    // same way, but slowly where the maximum is flat, as between two near-equal peaks.
    const double direction = first > 0.0 ? 1.0 : -1.0;
    const double last = static_cast<double>(signal.size()) - 1.0;
    double below = start;
    double above = start;
    for (;;) {
        above = std::clamp(below + 0.25 * direction, 0.0, last);
        if (above == below)
            return below;
        if (meanShift(signal, above, sigma) * direction <= 0.0)
            break;
        below = above;
    }
    for (int step = 0; step < 12; ++step) {
        const double middle = 0.5 * (below + above);
        (meanShift(signal, middle, sigma) * direction > 0.0 ? below : above) = middle;
    }
    return 0.5 * (below + above);
}

double strongPeakThreshold(const std::vector<double>& signal, double share, size_t strongCount)
{
    std::vector<double> maxima;
    for (const Peak& p : peaks(signal, 1, 0.0))
        maxima.push_back(p.strength);
    if (maxima.empty() || strongCount == 0)
        return 0.0;
    // The median of the strongest `strongCount` maxima.
    std::sort(maxima.begin(), maxima.end(), std::greater<>());
    const size_t count = std::min(strongCount, maxima.size());
    return share * maxima[count / 2];
}

std::vector<double> correlation(const std::vector<double>& a, const std::vector<double>& b, size_t maxLag)
{
    std::vector<double> out(maxLag + 1, 0.0);
    const size_t n = std::min(a.size(), b.size());
    if (n == 0)
        return out;
    double meanA = 0.0;
    double meanB = 0.0;
    for (size_t h = 0; h < n; ++h) {
        meanA += a[h];
        meanB += b[h];
    }
    meanA /= static_cast<double>(n);
    meanB /= static_cast<double>(n);
    std::vector<double> x(n);
    std::vector<double> y(n);
    double normA = 0.0;
    double normB = 0.0;
    for (size_t h = 0; h < n; ++h) {
        x[h] = a[h] - meanA;
        y[h] = b[h] - meanB;
        normA += x[h] * x[h];
        normB += y[h] * y[h];
    }
    if (normA <= 0.0 || normB <= 0.0)
        return out;
    const double scale = 1.0 / std::sqrt(normA * normB);
    size_t lag = 0;
#if defined(__SSE2__)
    // Four lags at a time: each lane sums its products in the order of h, as the loop below does, so every lag's sum
    // is the loop's to the last bit (four running sums instead of one, which the adds' latency held up).
    for (; lag + 3 <= maxLag && lag + 3 < n; lag += 4) {
        const size_t common = n - (lag + 3); // the products all four lags have
        __m128d low = _mm_setzero_pd();      // lags lag, lag + 1
        __m128d high = _mm_setzero_pd();     // lags lag + 2, lag + 3
        const double* py = y.data() + lag;
        for (size_t h = 0; h < common; ++h) {
            const __m128d xh = _mm_set1_pd(x[h]);
            low = _mm_add_pd(low, _mm_mul_pd(xh, _mm_loadu_pd(py + h)));
            high = _mm_add_pd(high, _mm_mul_pd(xh, _mm_loadu_pd(py + h + 2)));
        }
        double sums[4];
        _mm_storeu_pd(sums, low);
        _mm_storeu_pd(sums + 2, high);
        for (size_t k = 0; k < 4; ++k) {
            for (size_t h = common; h < n - (lag + k); ++h)
                sums[k] += x[h] * y[h + lag + k];
            out[lag + k] = sums[k] * scale;
        }
    }
#endif
    for (; lag <= maxLag && lag < n; ++lag) {
        double sum = 0.0;
        const double* px = x.data();
        const double* py = y.data() + lag;
        const size_t count = n - lag;
        for (size_t h = 0; h < count; ++h)
            sum += px[h] * py[h];
        out[lag] = sum * scale;
    }
    return out;
}

double maxNear(const std::vector<double>& values, double index, double reach)
{
    const double lo = std::max(0.0, std::ceil(index - reach));
    const double hi = std::min(static_cast<double>(values.size()) - 1.0, std::floor(index + reach));
    double best = 0.0;
    bool found = false;
    for (double i = lo; i <= hi; i += 1.0) {
        const double v = values[static_cast<size_t>(i)];
        if (!found || v > best)
            best = v;
        found = true;
    }
    return best;
}

namespace
{

// The highest local maximum in [lo, hi] (whole lags), refined by a parabola; `value` receives its height (-1 when
// there is none).
double bestPeak(const std::vector<double>& acf, double lo, double hi, double& value)
{
    const auto first = static_cast<size_t>(std::max(1.0, std::ceil(lo)));
    const auto last = static_cast<size_t>(std::min(std::floor(hi), static_cast<double>(acf.size()) - 2.0));
    double best = 0.0;
    value = -1.0;
    for (size_t l = first; l <= last && l + 1 < acf.size(); ++l) {
        if (acf[l] < acf[l - 1] || acf[l] < acf[l + 1] || acf[l] <= value)
            continue;
        value = acf[l];
        best = static_cast<double>(l);
    }
    if (best <= 0.0)
        return 0.0;
    const auto l = static_cast<size_t>(best);
    const double a = acf[l - 1];
    const double c = acf[l + 1];
    const double curvature = a - 2.0 * acf[l] + c;
    if (curvature < 0.0)
        best += std::clamp(0.5 * (a - c) / curvature, -0.5, 0.5);
    return best;
}

} // namespace

double strongestLag(const std::vector<double>& acf, double minLag, double maxLag)
{
    double value = 0.0;
    return bestPeak(acf, minLag, maxLag, value);
}

} // namespace platform::beats::onset
