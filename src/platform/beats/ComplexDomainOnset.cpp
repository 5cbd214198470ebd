#include "platform/beats/ComplexDomainOnset.h"

#include <cmath>

namespace platform::beats
{

ComplexDomainOnset::ComplexDomainOnset(int32_t bins)
    : magnitude_(static_cast<size_t>(bins > 0 ? bins : 0), 0.0f)
    , phasor_(magnitude_.size(), 1.0f)
    , oldPhasor_(magnitude_.size(), 1.0f)
{
    // aubio starts from zero phases of its window turned about its centre, where bin k's phase is k half turns
    // more than here; the second hop's prediction reaches back to them.
    for (size_t k = 1; k < phasor_.size(); k += 2)
        phasor_[k] = -1.0f;
}

float ComplexDomainOnset::push(const float* complexBins) noexcept
{
    float sum = 0.0f;
    for (size_t k = 0; k < magnitude_.size(); ++k) {
        const float re = complexBins[2 * k];
        const float im = complexBins[2 * k + 1];
        const float r = std::sqrt(re * re + im * im);
        // A zero bin has phase 0, as its arc tangent gives.
        const float ur = r > 0.0f ? re / r : 1.0f;
        const float ui = r > 0.0f ? im / r : 0.0f;
        // The predicted phase 2 * last - before, as a phasor (written out: std::complex's product guards against
        // infinities at a cost); cos(predicted - phase) is the real part of it times this phasor's conjugate.
        const float ar = phasor_[k].real();
        const float ai = phasor_[k].imag();
        const float br = oldPhasor_[k].real();
        const float bi = -oldPhasor_[k].imag();
        const float sr = ar * ar - ai * ai;
        const float si = 2.0f * ar * ai;
        const float pr = sr * br - si * bi;
        const float pi = sr * bi + si * br;
        const float cosine = pr * ur + pi * ui;
        const float r1 = magnitude_[k];
        sum += std::sqrt(std::fabs(r1 * r1 + r * r - 2.0f * r1 * r * cosine));
        oldPhasor_[k] = phasor_[k];
        phasor_[k] = {ur, ui};
        magnitude_[k] = r;
    }
    return sum;
}

} // namespace platform::beats
