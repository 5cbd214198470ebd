#pragma once

#include <cstdint>

// Coefficients of the 33-tap windowed-sinc interpolator used by LimiterSampleformatConversion.
//
// Row K (0 to 512) serves the fractional source position K / 512 and holds, for tap k (0 to 32),
//   h_K[k] = sinc(x) x I0(5 sqrt(1 - (x / 17)^2)) / I0(5),   x = k - 16 - K / 512,
// a sinc with its zeros on whole source frames (cut-off at the source's Nyquist frequency) under a Kaiser window
// (beta 5, half-width 17 frames). Rows are not normalised (row 256 sums to 0.99967). Row 0 is a unit impulse on
// tap 16, row 512 one on tap 17. The rows are held in double and, rounded, in single precision; a row's 33
// coefficients are consecutive.
//
// For steps above 1 (fewer output frames than source frames) lowPassKernel builds a kernel whose cut-off follows the
// destination's Nyquist frequency, so that source content above it does not fold into the output.
//
// Built once at program start, constant afterwards: any thread may read it, the audio threads included.
class InterpolationTable
{
  public:
    static constexpr int32_t Phases = 513;
    static constexpr int32_t Taps = 33;
    // Tap of the position itself: the output at source position t comes from source frame t + 16.
    static constexpr int32_t CentreTap = 16;
    // Row length of the window tables and the low-pass kernel: the taps plus one of padding, so that their loops
    // run in pairs.
    static constexpr int32_t WindowStride = 34;

    [[nodiscard]] static const InterpolationTable& instance() noexcept;

    [[nodiscard]] const double* row(int32_t phase) const noexcept { return &rowsM[phase * Taps]; }
    [[nodiscard]] const float* rowFloat(int32_t phase) const noexcept { return &rowsFloatM[phase * Taps]; }

    // What the low-pass kernel of one step needs, computed once per conversion call.
    struct LowPass
    {
        double invStep = 1.0;
        double delta = 0.0; // pi / step: the sinc's phase per source frame
        double blend = 0.0; // 0: the table's window (beta 5), 1: the beta 7 window
        alignas(16) double sinK[WindowStride] = {};
        alignas(16) double cosK[WindowStride] = {};
    };
    // For a step above 1.
    [[nodiscard]] static LowPass lowPassFor(double step) noexcept;

    // The 33 coefficients for the exact fractional position `fraction` (0 <= fraction < 1) at the step of
    // `lowPass` (above 1 source frame per output frame):
    //   g[k] = sinc(x / step) / step x w(x),   x = k - 16 - fraction.
    // The window w blends the table's Kaiser window (beta 5) into a beta 7 Kaiser window of the same width as the
    // step rises from 1 to 1.05, so the kernel joins the table's rows without a jump at step 1 and rejects images
    // by about 75 dB once the step is clearly above 1 (the 33-tap footprint stays, so the buffers of the callers fit
    // every step). `coefficients` has room for WindowStride values; the one past the 33 taps is scratch.
    void lowPassKernel(const LowPass& lowPass, double fraction, double* coefficients) const noexcept;
    // The same for a single step (tests and one-off use).
    void lowPassKernel(double fraction, double step, double* coefficients) const noexcept;

    InterpolationTable(const InterpolationTable&) = delete;
    InterpolationTable& operator=(const InterpolationTable&) = delete;

  private:
    InterpolationTable() noexcept;

    double rowsM[Phases * Taps];
    float rowsFloatM[Phases * Taps];
    // The Kaiser windows (beta 5 and beta 7) at the table's phases divided by pi x, except on taps 16 and 17 (bare
    // window); read with linear interpolation between phases.
    alignas(16) double lowPassBeta5M[Phases * WindowStride];
    alignas(16) double lowPassBeta7M[Phases * WindowStride];
};
