#include "engine/output/InterpolationTable.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{

constexpr double kHalfWidth = 17.0;
constexpr double kBetaTable = 5.0;
constexpr double kBetaLowPass = 7.0;
// Steps between 1 and 1 + kBlendSpan blend the two windows.
constexpr double kBlendSpan = 0.05;

// Modified Bessel function of the first kind, order 0, by its power series (converges fast for the small arguments
// of a Kaiser window).
double besselI0(double x)
{
    double sum = 1.0;
    double term = 1.0;
    const double half = x / 2.0;
    for (int k = 1; k < 100; ++k) {
        term *= half / k;
        const double squared = term * term;
        sum += squared;
        if (squared < 1e-20 * sum)
            break;
    }
    return sum;
}

double kaiser(double x, double beta)
{
    const double r = 1.0 - (x / kHalfWidth) * (x / kHalfWidth);
    return r > 0.0 ? besselI0(beta * std::sqrt(r)) / besselI0(beta) : 0.0;
}

double sinc(double x)
{
    if (x == 0.0)
        return 1.0;
    const double px = std::numbers::pi * x;
    return std::sin(px) / px;
}

// Built during static initialisation of the program, so that the audio thread never builds it.
[[maybe_unused]] const InterpolationTable& builtAtStart = InterpolationTable::instance();

} // namespace

const InterpolationTable& InterpolationTable::instance() noexcept
{
    static const InterpolationTable table;
    return table;
}

InterpolationTable::InterpolationTable() noexcept
    : lowPassBeta5M{}
    , lowPassBeta7M{}
{
    for (int32_t phase = 0; phase < Phases; ++phase) {
        for (int32_t k = 0; k < Taps; ++k) {
            const double x = k - CentreTap - phase / 512.0;
            const double narrow = kaiser(x, kBetaTable);
            const double wide = kaiser(x, kBetaLowPass);
            rowsM[phase * Taps + k] = sinc(x) * narrow;
            rowsFloatM[phase * Taps + k] = static_cast<float>(rowsM[phase * Taps + k]);
            // Taps 16 and 17 (|x| < 1, where 1 / x is not smooth) keep the bare window.
            const double divisor = k == CentreTap || k == CentreTap + 1 ? 1.0 : std::numbers::pi * x;
            lowPassBeta5M[phase * WindowStride + k] = narrow / divisor;
            lowPassBeta7M[phase * WindowStride + k] = wide / divisor;
        }
    }
}

InterpolationTable::LowPass InterpolationTable::lowPassFor(double step) noexcept
{
    LowPass lowPass;
    lowPass.invStep = 1.0 / step;
    lowPass.delta = std::numbers::pi / step;
    lowPass.blend = std::clamp((step - 1.0) / kBlendSpan, 0.0, 1.0);
    for (int32_t k = 0; k < WindowStride; ++k) {
        lowPass.sinK[k] = std::sin(k * lowPass.delta);
        lowPass.cosK[k] = std::cos(k * lowPass.delta);
    }
    return lowPass;
}

// g[k] = sinc(x / step) / step x w(x) = sin(theta) x w(x) / (pi x), theta = x pi / step. The tables hold w / (pi x)
// at the phases, read with linear interpolation; sin(theta) comes from one sine and cosine per call of this function
// and the per-step sines and cosines of k pi / step. Taps 16 and 17 divide by pi x themselves.
void InterpolationTable::lowPassKernel(const LowPass& lowPass, double fraction, double* coefficients) const noexcept
{
    const double position = fraction * 512.0;
    const int32_t phase = std::clamp(static_cast<int32_t>(position), 0, Phases - 2);
    const double between = position - phase;
    const double* narrow0 = &lowPassBeta5M[phase * WindowStride];
    const double* narrow1 = narrow0 + WindowStride;
    const double* wide0 = &lowPassBeta7M[phase * WindowStride];
    const double* wide1 = wide0 + WindowStride;
    const double theta0 = (-CentreTap - fraction) * lowPass.delta;
    const double sin0 = std::sin(theta0);
    const double cos0 = std::cos(theta0);
    const double between0 = 1.0 - between;
    const double narrowShare = 1.0 - lowPass.blend;
    const double wideShare = lowPass.blend;

#if defined(__SSE2__)
    // Two taps at a time (WindowStride is even; the last value is scratch).
    const __m128d vSin0 = _mm_set1_pd(sin0);
    const __m128d vCos0 = _mm_set1_pd(cos0);
    const __m128d vNarrow0 = _mm_set1_pd(between0 * narrowShare);
    const __m128d vNarrow1 = _mm_set1_pd(between * narrowShare);
    const __m128d vWide0 = _mm_set1_pd(between0 * wideShare);
    const __m128d vWide1 = _mm_set1_pd(between * wideShare);
    for (int32_t k = 0; k < WindowStride; k += 2) {
        const __m128d sine = _mm_add_pd(_mm_mul_pd(vSin0, _mm_load_pd(lowPass.cosK + k)),
                                        _mm_mul_pd(vCos0, _mm_load_pd(lowPass.sinK + k)));
        const __m128d narrow =
            _mm_add_pd(_mm_mul_pd(vNarrow0, _mm_load_pd(narrow0 + k)), _mm_mul_pd(vNarrow1, _mm_load_pd(narrow1 + k)));
        const __m128d wide =
            _mm_add_pd(_mm_mul_pd(vWide0, _mm_load_pd(wide0 + k)), _mm_mul_pd(vWide1, _mm_load_pd(wide1 + k)));
        _mm_storeu_pd(coefficients + k, _mm_mul_pd(sine, _mm_add_pd(narrow, wide)));
    }
#else
    for (int32_t k = 0; k < WindowStride; ++k) {
        const double sine = sin0 * lowPass.cosK[k] + cos0 * lowPass.sinK[k];
        const double narrow = between0 * narrowShare * narrow0[k] + between * narrowShare * narrow1[k];
        const double wide = between0 * wideShare * wide0[k] + between * wideShare * wide1[k];
        coefficients[k] = sine * (narrow + wide);
    }
#endif
    // Taps 16 and 17 (|x| < 1): the window times sin(theta) / (pi x). Where theta nears 0 the rotated sine loses its
    // relative precision; there sin(theta) / (pi x) = (1 - theta^2 / 6) / step to double precision.
    for (int32_t k = CentreTap; k <= CentreTap + 1; ++k) {
        const double x = k - CentreTap - fraction;
        const double theta = x * lowPass.delta;
        const double window = narrowShare * (between0 * narrow0[k] + between * narrow1[k]) +
                              wideShare * (between0 * wide0[k] + between * wide1[k]);
        const double sincOverStep = std::abs(theta) < 1e-4
                                        ? (1.0 - theta * theta / 6.0) * lowPass.invStep
                                        : (sin0 * lowPass.cosK[k] + cos0 * lowPass.sinK[k]) / (std::numbers::pi * x);
        coefficients[k] = window * sincOverStep;
    }
}

void InterpolationTable::lowPassKernel(double fraction, double step, double* coefficients) const noexcept
{
    double all[WindowStride];
    lowPassKernel(lowPassFor(step), fraction, all);
    std::copy(all, all + Taps, coefficients);
}
