/*
 * Turns interleaved float audio into a lower rate, each output frame being a 33-tap inner product
 * with a kernel looked up by phase. forRates reduces the two rates to a fraction and hands out one
 * shared object per fraction, whose constructor fills the kernel tables. convert then walks the
 * source position and phase in integers and passes stereo frames to stereoFrame. The tables do not
 * change after construction, so convert needs no lock.
 */
#include "engine/output/RationalResampler.h"

#include "engine/output/InterpolationTable.h"

#include <map>
#include <mutex>
#include <numeric>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{

constexpr int32_t kStereoTaps = 32; // taps in the vector loop; tap 32 is added on its own
// Kernels are copied from InterpolationTable tap for tap, so another length or centre there would
// cut or shift the filter here.
static_assert(RationalResampler::Taps == InterpolationTable::Taps);
static_assert(RationalResampler::CentreTap == InterpolationTable::CentreTap);

// Each tap stands twice in pairs, so one multiply covers left and right of two frames. The two
// branches add in a different order, so their results may differ in the last bits.
inline void stereoFrame(const float* s, const float* pairs, const float* plain, float* out) noexcept
{
#if defined(__SSE2__)
    __m128 a0 = _mm_setzero_ps();
    __m128 a1 = _mm_setzero_ps();
    for (int32_t k = 0; k < 2 * kStereoTaps; k += 8) {
        a0 = _mm_add_ps(a0, _mm_mul_ps(_mm_loadu_ps(s + k), _mm_loadu_ps(pairs + k)));
        a1 = _mm_add_ps(a1, _mm_mul_ps(_mm_loadu_ps(s + k + 4), _mm_loadu_ps(pairs + k + 4)));
    }
    __m128 acc = _mm_add_ps(a0, a1);                // L R L R
    acc = _mm_add_ps(acc, _mm_movehl_ps(acc, acc)); // L R . .
    out[0] = _mm_cvtss_f32(acc) + s[64] * plain[32];
    out[1] = _mm_cvtss_f32(_mm_shuffle_ps(acc, acc, 1)) + s[65] * plain[32];
#else
    float left = 0.0f;
    float right = 0.0f;
    for (int32_t k = 0; k < RationalResampler::Taps; ++k) {
        left += s[2 * k] * plain[k];
        right += s[2 * k + 1] * plain[k];
    }
    out[0] = left;
    out[1] = right;
#endif
}

} // namespace

std::shared_ptr<const RationalResampler> RationalResampler::forRates(int32_t sourceRate, int32_t outputRate)
{
    if (sourceRate <= outputRate || outputRate <= 0)
        return nullptr;
    const int32_t divisor = std::gcd(sourceRate, outputRate);
    const int64_t numerator = sourceRate / divisor;
    const int64_t denominator = outputRate / divisor;
    // 50,000 to 44,100 reduces to 500 / 441 and just fits; 44,101 to 44,100 does not reduce and
    // would need 44,100 kernels.
    if (denominator > MaxPhases)
        return nullptr;
    static std::mutex lock;
    static std::map<std::pair<int64_t, int64_t>, std::weak_ptr<const RationalResampler>> made;
    // Held through construction too, so two threads asking for the same fraction build its tables
    // once.
    const std::lock_guard<std::mutex> guard(lock);
    // The map holds weak references: the tables go with their last user, and an expired slot is
    // refilled by the next request.
    std::weak_ptr<const RationalResampler>& slot = made[{numerator, denominator}];
    std::shared_ptr<const RationalResampler> resampler = slot.lock();
    if (resampler == nullptr) {
        resampler = std::make_shared<const RationalResampler>(numerator, denominator);
        slot = resampler;
    }
    return resampler;
}

RationalResampler::RationalResampler(int64_t numerator, int64_t denominator)
    : stepNumeratorM(numerator)
    , stepDenominatorM(denominator)
    , plainM(static_cast<size_t>(denominator * Taps))
    , stereoM(static_cast<size_t>(denominator * 2 * kStereoTaps))
{
    const InterpolationTable& table = InterpolationTable::instance();
    const InterpolationTable::LowPass lowPass =
        InterpolationTable::lowPassFor(static_cast<double>(numerator) / static_cast<double>(denominator));
    double kernel[InterpolationTable::WindowStride];
    for (int64_t phase = 0; phase < denominator; ++phase) {
        table.lowPassKernel(lowPass, static_cast<double>(phase) / static_cast<double>(denominator), kernel);
        float* plain = &plainM[static_cast<size_t>(phase * Taps)];
        float* pairs = &stereoM[static_cast<size_t>(phase * 2 * kStereoTaps)];
        for (int32_t k = 0; k < Taps; ++k)
            plain[k] = static_cast<float>(kernel[k]);
        for (int32_t k = 0; k < kStereoTaps; ++k)
            pairs[2 * k] = pairs[2 * k + 1] = plain[k];
    }
}

void RationalResampler::convert(const float* window, int64_t windowStart, int32_t channels, float* out,
                                int64_t firstOutputFrame, int32_t frames) const noexcept
{
    if (window == nullptr || out == nullptr || channels <= 0 || frames <= 0 || firstOutputFrame < 0)
        return;
    // Position of the first output frame as whole source frames and a remainder in Q-ths; each frame adds P.
    const int64_t p = stepNumeratorM;
    const int64_t q = stepDenominatorM;
    const int64_t start = firstOutputFrame * p;
    // Index within the window of the frame under tap 0. Output frame 0 gives -16 - windowStart, so
    // the window must then begin at source frame -16 or earlier. The division rounds down because
    // negative output frames were turned away above.
    int64_t whole = start / q - CentreTap - windowStart;
    int64_t phase = start % q;
    const int64_t wholeStep = p / q;
    const int64_t phaseStep = p % q;
    for (int32_t i = 0; i < frames; ++i) {
        const float* s = window + whole * channels;
        const float* plain = &plainM[static_cast<size_t>(phase * Taps)];
        float* to = out + static_cast<int64_t>(i) * channels;
        if (channels == 2) {
            stereoFrame(s, &stereoM[static_cast<size_t>(phase * 2 * kStereoTaps)], plain, to);
        } else {
            for (int32_t c = 0; c < channels; ++c) {
                float sum = 0.0f;
                for (int32_t k = 0; k < Taps; ++k)
                    sum += s[static_cast<int64_t>(k) * channels + c] * plain[k];
                to[c] = sum;
            }
        }
        whole += wholeStep;
        phase += phaseStep;
        // Both terms are below q, so one subtraction is enough. At 160 / 147 the phase grows by 13
        // per frame: from 0 it reaches 143 after 11 frames, then 156 wraps to 9 and the position
        // moves one extra frame, to 13 = floor(12 x 160 / 147).
        if (phase >= q) {
            phase -= q;
            ++whole;
        }
    }
}
