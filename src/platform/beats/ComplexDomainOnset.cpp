#include "platform/beats/ComplexDomainOnset.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    size_t k = 0;
#if defined(__SSE2__)
    // Four bins at a time, each with the operations of the loop below in their order; their terms join the sum one
    // by one, in the order of the bins, so the sum is the loop's to the last bit.
    auto* phasors = reinterpret_cast<float*>(phasor_.data());
    auto* oldPhasors = reinterpret_cast<float*>(oldPhasor_.data());
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 two = _mm_set1_ps(2.0f);
    const __m128 sign = _mm_set1_ps(-0.0f);
    auto evens = [](__m128 a, __m128 b) { return _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)); };
    auto odds = [](__m128 a, __m128 b) { return _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)); };
    for (; k + 4 <= magnitude_.size(); k += 4) {
        const __m128 binsA = _mm_loadu_ps(complexBins + 2 * k);
        const __m128 binsB = _mm_loadu_ps(complexBins + 2 * k + 4);
        const __m128 re = evens(binsA, binsB);
        const __m128 im = odds(binsA, binsB);
        const __m128 r = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(re, re), _mm_mul_ps(im, im)));
        const __m128 nonZero = _mm_cmpgt_ps(r, zero);
        const __m128 ur = _mm_or_ps(_mm_and_ps(nonZero, _mm_div_ps(re, r)), _mm_andnot_ps(nonZero, one));
        const __m128 ui = _mm_and_ps(nonZero, _mm_div_ps(im, r));
        const __m128 phasorA = _mm_loadu_ps(phasors + 2 * k);
        const __m128 phasorB = _mm_loadu_ps(phasors + 2 * k + 4);
        const __m128 ar = evens(phasorA, phasorB);
        const __m128 ai = odds(phasorA, phasorB);
        const __m128 br = evens(_mm_loadu_ps(oldPhasors + 2 * k), _mm_loadu_ps(oldPhasors + 2 * k + 4));
        const __m128 bi =
            _mm_xor_ps(odds(_mm_loadu_ps(oldPhasors + 2 * k), _mm_loadu_ps(oldPhasors + 2 * k + 4)), sign);
        const __m128 sr = _mm_sub_ps(_mm_mul_ps(ar, ar), _mm_mul_ps(ai, ai));
        const __m128 si = _mm_mul_ps(_mm_mul_ps(two, ar), ai);
        const __m128 pr = _mm_sub_ps(_mm_mul_ps(sr, br), _mm_mul_ps(si, bi));
        const __m128 pi = _mm_add_ps(_mm_mul_ps(sr, bi), _mm_mul_ps(si, br));
        const __m128 cosine = _mm_add_ps(_mm_mul_ps(pr, ur), _mm_mul_ps(pi, ui));
        const __m128 r1 = _mm_loadu_ps(magnitude_.data() + k);
        const __m128 squares = _mm_add_ps(_mm_mul_ps(r1, r1), _mm_mul_ps(r, r));
        const __m128 cross = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(two, r1), r), cosine);
        const __m128 term = _mm_sqrt_ps(_mm_andnot_ps(sign, _mm_sub_ps(squares, cross)));
        float terms[4];
        _mm_storeu_ps(terms, term);
        for (const float t : terms)
            sum += t;
        _mm_storeu_ps(oldPhasors + 2 * k, phasorA);
        _mm_storeu_ps(oldPhasors + 2 * k + 4, phasorB);
        _mm_storeu_ps(phasors + 2 * k, _mm_unpacklo_ps(ur, ui));
        _mm_storeu_ps(phasors + 2 * k + 4, _mm_unpackhi_ps(ur, ui));
        _mm_storeu_ps(magnitude_.data() + k, r);
    }
#endif
    for (; k < magnitude_.size(); ++k) {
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
