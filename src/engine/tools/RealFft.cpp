#include "engine/tools/RealFft.h"

#include "os/thread/Mutex.h"
#include "platform/fft/FftwPlanner.h"

#include <fftw3.h>

#include <cmath>
#include <complex>
#include <mutex>
#include <new>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace engine::tools
{
namespace
{

// FFTW's planner is not thread-safe: every plan is made and destroyed under this lock. It is never freed, so that
// objects destroyed at process exit can still take it.
os::thread::Mutex& plannerLock()
{
    static auto* lock = new os::thread::Mutex();
    return *lock;
}

} // namespace

RealFft::RealFft(int size)
    : sizeM(size)
{
    if (size < 2 || size % 2 != 0)
        throw std::invalid_argument("RealFft: the size must be even and at least 2");
    timeM = fftwf_alloc_real(static_cast<size_t>(size));
    spectrumM = reinterpret_cast<std::complex<float>*>(fftwf_alloc_complex(static_cast<size_t>(binCount())));
    if (timeM != nullptr && spectrumM != nullptr) {
        // The planner is shared with other FFTW users in the process (the beat tracker's aubio), which do not take
        // our lock.
        platform::fft::makePlannerThreadSafe();
        std::lock_guard<os::thread::Mutex> guard(plannerLock());
        auto* spectrum = reinterpret_cast<fftwf_complex*>(spectrumM);
        // FFTW_ESTIMATE: planning does not touch the buffers and takes no measurable time.
        forwardPlanM = fftwf_plan_dft_r2c_1d(size, timeM, spectrum, FFTW_ESTIMATE);
        inversePlanM = fftwf_plan_dft_c2r_1d(size, spectrum, timeM, FFTW_ESTIMATE);
    }
    if (forwardPlanM == nullptr || inversePlanM == nullptr) {
        release();
        throw std::bad_alloc();
    }
    for (int i = 0; i < size; ++i)
        timeM[i] = 0.0f;
    for (int k = 0; k < binCount(); ++k)
        spectrumM[k] = {};
}

RealFft::~RealFft()
{
    release();
}

void RealFft::release() noexcept
{
    if (forwardPlanM != nullptr || inversePlanM != nullptr) {
        std::lock_guard<os::thread::Mutex> guard(plannerLock());
        if (forwardPlanM != nullptr)
            fftwf_destroy_plan(static_cast<fftwf_plan>(forwardPlanM));
        if (inversePlanM != nullptr)
            fftwf_destroy_plan(static_cast<fftwf_plan>(inversePlanM));
    }
    forwardPlanM = inversePlanM = nullptr;
    fftwf_free(timeM);
    fftwf_free(spectrumM);
    timeM = nullptr;
    spectrumM = nullptr;
}

void RealFft::forward() noexcept
{
    fftwf_execute(static_cast<fftwf_plan>(forwardPlanM));
}

void RealFft::inverse() noexcept
{
    fftwf_execute(static_cast<fftwf_plan>(inversePlanM));
}

void RealFft::magnitudes(float* out, int count) const noexcept
{
    const int n = count < binCount() ? count : binCount();
    // The plain root of the squares: std::abs guards against overflow and underflow (hypot), which audio spectra
    // never reach, at several times the cost. Four bins at a time where SSE is there (the same single-precision
    // products, sum and correctly rounded root).
    int k = 0;
#if defined(__SSE2__)
    const auto* bins = reinterpret_cast<const float*>(spectrumM);
    for (; k + 4 <= n; k += 4) {
        const __m128 a = _mm_loadu_ps(bins + 2 * k);     // re, im of bins k and k + 1
        const __m128 b = _mm_loadu_ps(bins + 2 * k + 4); // of bins k + 2 and k + 3
        const __m128 re = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 im = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
        _mm_storeu_ps(out + k, _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(re, re), _mm_mul_ps(im, im))));
    }
#endif
    for (; k < n; ++k) {
        const float re = spectrumM[k].real();
        const float im = spectrumM[k].imag();
        out[k] = std::sqrt(re * re + im * im);
    }
}

void RealFft::optimalBlackmanWindow(float* out, int n) noexcept
{
    if (n < 1)
        return;
    if (n == 1) {
        out[0] = 1.0f;
        return;
    }
    const double pi = 4.0 * std::atan(1.0);
    const double m = static_cast<double>(n - 1);
    const double alpha = -0.5 / (1.0 + std::cos(2.0 * pi / m));
    for (int i = 0; i < n; ++i) {
        const double x = static_cast<double>(i);
        out[i] = static_cast<float>((alpha + 1.0) / 2.0 - 0.5 * std::cos(2.0 * pi * x / m) -
                                    (alpha / 2.0) * std::cos(4.0 * pi * x / m));
    }
}

} // namespace engine::tools
