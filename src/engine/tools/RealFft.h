#pragma once

#include <complex>
#include <cstdint>

namespace engine::tools
{

// A real discrete Fourier transform of a fixed size (FFTW, single precision), with its own aligned time buffer of
// size() floats and spectrum buffer of size() / 2 + 1 complex bins.
//
// - forward(): time buffer -> spectrum, unscaled (a full-scale sine of bin k gives |X[k]| = size() / 2); the time
//   buffer is kept.
// - inverse(): spectrum (bins 0 and size() / 2 are taken as real) -> time buffer, unscaled: forward() then inverse()
//   gives size() times the input. The spectrum is overwritten.
//
// Threads: construction and destruction make and free the transform plans under one process-wide planner lock; they
// allocate and must not run on the audio thread. forward(), inverse() and magnitudes() allocate nothing and take no
// lock; one thread at a time per object (different objects may transform at the same time).
class RealFft
{
  public:
    // `size` is even and at least 2 (2,048 and 8,192 are the sizes in use). Throws std::invalid_argument for other
    // sizes and std::bad_alloc when the memory or a plan cannot be had.
    explicit RealFft(int size);
    ~RealFft();
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    [[nodiscard]] int size() const noexcept { return sizeM; }
    [[nodiscard]] int binCount() const noexcept { return sizeM / 2 + 1; }

    [[nodiscard]] float* timeData() noexcept { return timeM; }
    [[nodiscard]] std::complex<float>* spectrum() noexcept { return spectrumM; }

    void forward() noexcept;
    void inverse() noexcept;
    // |X[k]| for bins 0 .. count - 1 (count is cut to binCount()).
    void magnitudes(float* out, int count) const noexcept;

    // The optimal Blackman window of n points: w[i] = (a + 1) / 2 - 0.5 cos(2 pi i / (n - 1)) - (a / 2) cos(4 pi i /
    // (n - 1)), a = -0.5 / (1 + cos(2 pi / (n - 1))). n of 1 gives {1}; n below 1 writes nothing.
    static void optimalBlackmanWindow(float* out, int n) noexcept;

  private:
    // Frees the plans (under the planner lock) and the buffers.
    void release() noexcept;

    int sizeM;
    float* timeM = nullptr;
    std::complex<float>* spectrumM = nullptr;
    void* forwardPlanM = nullptr; // fftwf_plan
    void* inversePlanM = nullptr; // fftwf_plan
};

} // namespace engine::tools
