#pragma once

#include <complex>
#include <cstdint>
#include <vector>

namespace platform::beats
{

// aubio's complex-domain onset function ("complex"), hop by hop: over the bins, the sum of the distances in the
// complex plane between each bin and its prediction from the two hops before (the last magnitude, with the phase
// advanced as much as it advanced between them). aubio takes every bin's phase (an arc tangent) and a cosine of the
// phase difference; here the same value comes from unit phasors, with products and square roots only.
//
// Allocates at construction only. One thread at a time.
class ComplexDomainOnset
{
  public:
    explicit ComplexDomainOnset(int32_t bins);

    // One hop's spectrum: `bins` complex values, real and imaginary interleaved (PowerSpectrum::complexBins). Bin k
    // may carry a phase offset of its own (the window's centre), as long as it is the same every hop. Returns the
    // onset value.
    float push(const float* complexBins) noexcept;

  private:
    std::vector<float> magnitude_;               // each bin's magnitude at the last hop
    std::vector<std::complex<float>> phasor_;    // each bin's unit phasor at the last hop (1 for a zero bin)
    std::vector<std::complex<float>> oldPhasor_; // and at the hop before
};

} // namespace platform::beats
