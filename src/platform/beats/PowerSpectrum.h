#pragma once

#include <cstdint>

namespace platform::beats
{

// The power spectrum (|X_k|², k = 0 .. window/2) of a sliding window over a mono signal, as aubio's phase vocoder
// frames it: each hop pushes `hop` new samples into the last `window` samples (zeros before the first), weights them
// with a periodic Hann window (aubio's "hanningz") and takes a real FFT. Where only magnitudes are wanted this spares
// the vocoder's phase of every bin (an arc tangent each), which cost the onset strengths most of their time.
//
// Made and destroyed off the audio thread (FFTW plans); push() allocates nothing. One thread at a time.
class PowerSpectrum
{
  public:
    PowerSpectrum(int32_t window, int32_t hop);
    ~PowerSpectrum();
    PowerSpectrum(const PowerSpectrum&) = delete;
    PowerSpectrum& operator=(const PowerSpectrum&) = delete;

    [[nodiscard]] bool isValid() const noexcept { return plan_ != nullptr; }
    [[nodiscard]] int32_t bins() const noexcept { return window_ / 2 + 1; }
    // Slides `hop` samples in and computes the spectrum of the window.
    void push(const float* samples) noexcept;
    // bins() values, valid until the next push().
    [[nodiscard]] const float* power() const noexcept { return power_; }
    // The complex bins (real, imaginary; 2 * bins() values), valid until the next push(). Their phases are those of
    // the unshifted window: bin k's differs from aubio's by k half turns, the same hop after hop.
    [[nodiscard]] const float* complexBins() const noexcept { return static_cast<const float*>(spectrum_); }

  private:
    int32_t window_;
    int32_t hop_;
    float* history_ = nullptr;  // the last `window` samples, oldest first
    float* weights_ = nullptr;  // the Hann window
    float* weighted_ = nullptr; // FFT input
    void* spectrum_ = nullptr;  // FFT output (fftwf_complex[bins])
    float* power_ = nullptr;
    void* plan_ = nullptr;
};

} // namespace platform::beats
