/*
 * Turns a stream of samples into one spectrum of squared magnitudes per hop, through a sliding,
 * weighted window. The constructor allocates the buffers and makes the plan last, so a non-null
 * plan means that setup succeeded; without one, push does nothing.
 */
#include "platform/beats/PowerSpectrum.h"

#include "platform/fft/FftwPlanner.h"

#include <fftw3.h>

#include <cmath>
#include <cstring>

namespace platform::beats
{

PowerSpectrum::PowerSpectrum(int32_t window, int32_t hop)
    : window_(window)
    , hop_(hop)
{
    if (window < 2 || hop < 1 || hop > window)
        return;
    const auto n = static_cast<size_t>(window);
    history_ = fftwf_alloc_real(n);
    weights_ = fftwf_alloc_real(n);
    weighted_ = fftwf_alloc_real(n);
    power_ = fftwf_alloc_real(n / 2 + 1);
    auto* spectrum = fftwf_alloc_complex(n / 2 + 1);
    spectrum_ = spectrum;
    // Buffers already allocated stay in their members for the destructor to free.
    if (history_ == nullptr || weights_ == nullptr || weighted_ == nullptr || power_ == nullptr || spectrum == nullptr)
        return;
    std::memset(history_, 0, n * sizeof(float));
    std::memset(power_, 0, (n / 2 + 1) * sizeof(float));
    constexpr double kTwoPi = 6.283185307179586;
    // Dividing by window, not window - 1, makes the weights periodic: 0, 0.5, 1, 0.5 for a window
    // of 4.
    for (int32_t i = 0; i < window; ++i)
        weights_[i] = static_cast<float>(0.5 * (1.0 - std::cos(kTwoPi * i / window)));
    platform::fft::makePlannerThreadSafe();
    // The plan is bound to these two arrays, so they must outlive it and stay in place.
    plan_ = fftwf_plan_dft_r2c_1d(window, weighted_, spectrum, FFTW_ESTIMATE);
}

PowerSpectrum::~PowerSpectrum()
{
    if (plan_ != nullptr) {
        platform::fft::makePlannerThreadSafe();
        fftwf_destroy_plan(static_cast<fftwf_plan>(plan_));
    }
    fftwf_free(history_);
    fftwf_free(weights_);
    fftwf_free(weighted_);
    fftwf_free(power_);
    fftwf_free(spectrum_);
}

void PowerSpectrum::push(const float* samples) noexcept
{
    if (plan_ == nullptr)
        return;
    const int32_t kept = window_ - hop_;
    // The ranges overlap when hop is under half the window, hence memmove: with 1024 and 256, 768
    // samples move down.
    std::memmove(history_, history_ + hop_, static_cast<size_t>(kept) * sizeof(float));
    std::memcpy(history_ + kept, samples, static_cast<size_t>(hop_) * sizeof(float));
    for (int32_t i = 0; i < window_; ++i)
        weighted_[i] = history_[i] * weights_[i];
    fftwf_execute(static_cast<fftwf_plan>(plan_));
    const auto* bins = static_cast<const fftwf_complex*>(spectrum_);
    for (int32_t k = 0; k <= window_ / 2; ++k)
        power_[k] = bins[k][0] * bins[k][0] + bins[k][1] * bins[k][1];
}

} // namespace platform::beats
