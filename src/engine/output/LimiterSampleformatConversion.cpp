#include "engine/output/LimiterSampleformatConversion.h"

#include "engine/output/InterpolationTable.h"
#include "os/file/LogFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// A float source is summed in single precision with the single-precision table where SSE is present (always so on
// x86-64, so no run-time query is needed), otherwise in double precision with the double table and rounded at the end.
#if defined(__SSE__)
constexpr bool kSinglePrecisionSums = true;
#else
constexpr bool kSinglePrecisionSums = false;
#endif

namespace
{

constexpr int32_t kTaps = InterpolationTable::Taps;
constexpr int64_t kCentreTap = InterpolationTable::CentreTap;
// A position this close below a whole frame is that frame: t grows by the step once per frame, so a whole position
// can arrive a few units of the last place short (1e-6 frame is a phase error far below the filter's own).
constexpr double kWholeFrameTolerance = 1e-6;

// ---- destination stores: y is written little-endian at `out` ----

template <int Bytes, bool IsUnsigned> struct IntegerStore
{
    static constexpr int bytes = Bytes;
    static constexpr int64_t full = (int64_t{1} << (8 * Bytes)) - 1; // 65535, 16777215, 4294967295
    static constexpr int64_t half = full >> 1;                       // 32767, 8388607, 2147483647

    // Truncates toward zero and clips to the format's range; NaN is silence.
    void operator()(uint8_t* out, double y) const noexcept
    {
        if (y != y)
            y = 0.0;
        double v;
        int64_t low;
        int64_t high;
        if constexpr (IsUnsigned) {
            v = (y + 1.0) * 0.5 * static_cast<double>(full);
            low = 0;
            high = full;
        } else {
            v = y * static_cast<double>(half);
            low = -half - 1;
            high = half;
        }
        int64_t q;
        if (v >= static_cast<double>(high))
            q = high;
        else if (v <= static_cast<double>(low))
            q = low;
        else
            q = static_cast<int64_t>(v);
        const auto word = static_cast<uint64_t>(q);
        std::memcpy(out, &word, Bytes);
    }
};

struct FloatStore
{
    static constexpr int bytes = 4;
    void operator()(uint8_t* out, double y) const noexcept
    {
        const auto f = static_cast<float>(y);
        std::memcpy(out, &f, sizeof f);
    }
};

struct DoubleStore
{
    static constexpr int bytes = 8;
    void operator()(uint8_t* out, double y) const noexcept { std::memcpy(out, &y, sizeof y); }
};

// ---- dot products of one coefficient row with the source ----

// Channel `c` of frames 0..taps-1 (taps <= 33) at `s`, in Acc precision.
template <typename Acc, typename Sample, typename Coef>
Acc dotStrided(const Sample* s, const Coef* h, int32_t channels, int32_t taps) noexcept
{
    Acc sum = 0;
    for (int32_t k = 0; k < taps; ++k)
        sum += static_cast<Acc>(s[static_cast<int64_t>(k) * channels]) * static_cast<Acc>(h[k]);
    return sum;
}

#if defined(__SSE2__)
// Both channels of 33 interleaved stereo frames, four products at a time.
inline void dotStereo(const float* s, const float* h, float& left, float& right) noexcept
{
    __m128 a0 = _mm_setzero_ps();
    __m128 a1 = _mm_setzero_ps();
    for (int32_t k = 0; k < 32; k += 4) {
        const __m128 hk = _mm_loadu_ps(h + k);
        a0 = _mm_add_ps(a0, _mm_mul_ps(_mm_loadu_ps(s + 2 * k), _mm_unpacklo_ps(hk, hk)));
        a1 = _mm_add_ps(a1, _mm_mul_ps(_mm_loadu_ps(s + 2 * k + 4), _mm_unpackhi_ps(hk, hk)));
    }
    __m128 acc = _mm_add_ps(a0, a1);                // L R L R
    acc = _mm_add_ps(acc, _mm_movehl_ps(acc, acc)); // L R . .
    left = _mm_cvtss_f32(acc) + s[64] * h[32];
    right = _mm_cvtss_f32(_mm_shuffle_ps(acc, acc, 1)) + s[65] * h[32];
}

// 33 consecutive mono frames, four products at a time.
inline float dotMono(const float* s, const float* h) noexcept
{
    __m128 a0 = _mm_setzero_ps();
    __m128 a1 = _mm_setzero_ps();
    for (int32_t k = 0; k < 32; k += 8) {
        a0 = _mm_add_ps(a0, _mm_mul_ps(_mm_loadu_ps(s + k), _mm_loadu_ps(h + k)));
        a1 = _mm_add_ps(a1, _mm_mul_ps(_mm_loadu_ps(s + k + 4), _mm_loadu_ps(h + k + 4)));
    }
    __m128 acc = _mm_add_ps(a0, a1);
    acc = _mm_add_ps(acc, _mm_movehl_ps(acc, acc));
    acc = _mm_add_ss(acc, _mm_shuffle_ps(acc, acc, 1));
    return _mm_cvtss_f32(acc) + s[32] * h[32];
}

// Eight output frames of the doubled rate from the stereo frames at `s`: four half way, from the 33 frames at `s`,
// `s` + 2, `s` + 4 and `s` + 6 (out[0..1], out[4..5], out[8..9], out[12..13]), each followed by the whole frame after
// it (its centre tap). `spread` holds each of the 33 coefficients four times. Each sum is taken in dotStereo's order
// (four partial sums over every fourth tap, from zero, paired (0 + 2) + (1 + 3), then the last tap), so the results
// are dotStereo's to the last bit.
inline void doubledStereoOctet(const float* s, const float* spread, float* out) noexcept
{
    __m128 a0 = _mm_setzero_ps();
    __m128 a1 = _mm_setzero_ps();
    __m128 a2 = _mm_setzero_ps();
    __m128 a3 = _mm_setzero_ps();
    __m128 b0 = _mm_setzero_ps();
    __m128 b1 = _mm_setzero_ps();
    __m128 b2 = _mm_setzero_ps();
    __m128 b3 = _mm_setzero_ps();
    for (int32_t k = 0; k < 32; k += 4) {
        const float* at = s + 2 * k;
        const float* h = spread + 4 * k;
        __m128 hk = _mm_load_ps(h);
        a0 = _mm_add_ps(a0, _mm_mul_ps(_mm_loadu_ps(at), hk));
        b0 = _mm_add_ps(b0, _mm_mul_ps(_mm_loadu_ps(at + 4), hk));
        hk = _mm_load_ps(h + 4);
        a1 = _mm_add_ps(a1, _mm_mul_ps(_mm_loadu_ps(at + 2), hk));
        b1 = _mm_add_ps(b1, _mm_mul_ps(_mm_loadu_ps(at + 6), hk));
        hk = _mm_load_ps(h + 8);
        a2 = _mm_add_ps(a2, _mm_mul_ps(_mm_loadu_ps(at + 4), hk));
        b2 = _mm_add_ps(b2, _mm_mul_ps(_mm_loadu_ps(at + 8), hk));
        hk = _mm_load_ps(h + 12);
        a3 = _mm_add_ps(a3, _mm_mul_ps(_mm_loadu_ps(at + 6), hk));
        b3 = _mm_add_ps(b3, _mm_mul_ps(_mm_loadu_ps(at + 10), hk));
    }
    const __m128 last = _mm_load_ps(spread + 4 * 32);
    const __m128 sumsA = _mm_add_ps(_mm_add_ps(a0, a2), _mm_add_ps(a1, a3));
    const __m128 sumsB = _mm_add_ps(_mm_add_ps(b0, b2), _mm_add_ps(b1, b3));
    const __m128 halfA = _mm_add_ps(sumsA, _mm_mul_ps(_mm_loadu_ps(s + 64), last));
    const __m128 halfB = _mm_add_ps(sumsB, _mm_mul_ps(_mm_loadu_ps(s + 68), last));
    // The whole frames after each of them: their centre taps, stored through double as the frame loop stores them.
    const auto asStored = [](__m128 frames) noexcept {
        return _mm_movelh_ps(_mm_cvtpd_ps(_mm_cvtps_pd(frames)),
                             _mm_cvtpd_ps(_mm_cvtps_pd(_mm_movehl_ps(frames, frames))));
    };
    const __m128 wholeA = asStored(_mm_loadu_ps(s + 2 * (kCentreTap + 1)));
    const __m128 wholeB = asStored(_mm_loadu_ps(s + 2 * (kCentreTap + 3)));
    _mm_storeu_ps(out, _mm_movelh_ps(halfA, wholeA));
    _mm_storeu_ps(out + 4, _mm_movehl_ps(wholeA, halfA));
    _mm_storeu_ps(out + 8, _mm_movelh_ps(halfB, wholeB));
    _mm_storeu_ps(out + 12, _mm_movehl_ps(wholeB, halfB));
}

// Row 256 of the single-precision table, each coefficient four times (for doubledStereoOctet).
const float* spreadHalfRow() noexcept
{
    struct Spread
    {
        alignas(16) float values[4 * kTaps];
        Spread()
        {
            const float* h = InterpolationTable::instance().rowFloat(256);
            for (int32_t k = 0; k < kTaps; ++k)
                for (int32_t lane = 0; lane < 4; ++lane)
                    values[4 * k + lane] = h[k];
        }
    };
    static const Spread spread;
    return spread.values;
}

// Stereo float doubled in rate (step 0.5 from a whole or half position, no limit): output frame i lies at source
// position t + i / 2, a whole frame (its source frame, the centre tap) or half way between two (row 256). Writes the
// output frames [first, end), which must have every tap inside the source; four half-way frames are summed together.
// The same frames as the frame loop gives them.
void convertDoubledStereo(const float* source, double t, int64_t first, int64_t end, float* destination) noexcept
{
    const float* h = InterpolationTable::instance().rowFloat(256);
    const float* spread = spreadHalfRow();
    const auto twice = static_cast<int64_t>(2.0 * t); // t is whole or half: 2t is exact
    auto copy = [&](int64_t i) noexcept {
        const float* frame = source + ((twice + i) / 2 + kCentreTap) * 2;
        destination[2 * i] = static_cast<float>(static_cast<double>(frame[0]));
        destination[2 * i + 1] = static_cast<float>(static_cast<double>(frame[1]));
    };
    int64_t i = first;
    while (i < end) {
        if ((twice + i) % 2 == 0) {
            copy(i++);
            continue;
        }
        const float* s = source + (twice + i) / 2 * 2;
        if (i + 7 < end) {
            // Half way at i, i + 2, i + 4, i + 6; whole frames between and at i + 7.
            doubledStereoOctet(s, spread, destination + 2 * i);
            i += 8;
        } else {
            dotStereo(s, h, destination[2 * i], destination[2 * i + 1]);
            ++i;
        }
    }
}
#endif

inline double limited(double y, bool limit) noexcept
{
    if (!limit)
        return y;
    if (y > 1.0)
        return 1.0;
    if (y < -1.0)
        return -1.0;
    return y == y ? y : 0.0;
}

template <typename Coef> const Coef* tableRow(const InterpolationTable& table, int32_t phase) noexcept
{
    if constexpr (sizeof(Coef) == sizeof(float))
        return table.rowFloat(phase);
    else
        return table.row(phase);
}

// The frame loop. Sample: source type; Coef/Acc: coefficient and sum precision.
template <typename Sample, typename Coef, typename Acc, typename Store>
void convertFrames(const Sample* source, int64_t available, int32_t channels, double step, double t, int32_t frames,
                   bool limit, uint8_t* destination, const Store& store) noexcept
{
    const InterpolationTable& table = InterpolationTable::instance();
    const bool lowPass = step > 1.0;
    const InterpolationTable::LowPass lowPassSteps =
        lowPass ? InterpolationTable::lowPassFor(step) : InterpolationTable::LowPass{};
    alignas(16) double lowPassCoefficients[InterpolationTable::WindowStride];
    Coef kernel[kTaps];
    const int64_t frameBytes = static_cast<int64_t>(channels) * Store::bytes;

    // Frames [0, fastFirst) and [fastEnd, frames) go through the loop below; those between, when the rate doubles
    // (the decoder wrapper's path from 22,050 Hz), through convertDoubledStereo.
    int32_t fastFirst = frames;
    int32_t fastEnd = frames;
#if defined(__SSE2__)
    if constexpr (std::is_same_v<Sample, float> && std::is_same_v<Coef, float> && std::is_same_v<Store, FloatStore>) {
        // From a whole or half position t, every position t + i / 2 is exact, also as the loop sums it.
        if (step == 0.5 && channels == 2 && !limit && t >= -1e9 && t <= 1e9 && 2.0 * t == std::floor(2.0 * t)) {
            // Every tap inside the source: t + i / 2 >= 0 and its frame + 32 below `available`.
            const auto twice = static_cast<int64_t>(2.0 * t);
            const int64_t first = std::max<int64_t>(0, -twice);
            const int64_t end = std::min<int64_t>(frames, 2 * (available - kTaps + 1) - twice);
            if (first < end) {
                fastFirst = static_cast<int32_t>(first);
                fastEnd = static_cast<int32_t>(end);
                convertDoubledStereo(source, t, first, end, reinterpret_cast<float*>(destination));
            }
        }
    }
#endif

    for (int32_t i = 0; i < frames; ++i, t += step) {
        if (i == fastFirst) {
            // Positions past the doubled stretch continue from where it ends (exact: see above).
            t += step * static_cast<double>(fastEnd - fastFirst);
            i = fastEnd;
            if (i >= frames)
                break;
        }
        uint8_t* out = destination + i * frameBytes;
        if (!(t >= 0.0 && t < static_cast<double>(available))) {
            for (int32_t c = 0; c < channels; ++c)
                store(out + c * Store::bytes, limited(0.0, limit));
            continue;
        }
        auto m = static_cast<int64_t>(t);
        double fraction = t - static_cast<double>(m);
        if (fraction > 1.0 - kWholeFrameTolerance) {
            // A whole frame that the running sum of steps reached from below: its kernel is the one at the frame
            // itself, centred on tap 16. Taken from the frame before at a fraction of almost 1, the low-pass kernel
            // would lose its last tap (x = 16 lies past tap 32) and err by up to -72 dB.
            ++m;
            fraction = 0.0;
        }
        const Coef* h;
        if (!lowPass) {
            // Nearest of the 513 phases, halves away from zero (the product is exact in double).
            const double position = fraction * 512.0;
            auto phase = static_cast<int32_t>(position);
            if (position - phase >= 0.5)
                ++phase;
            // Rows 0 and 512 are unit impulses (their other taps are sinc zeros, rounding aside): the output is
            // the source frame itself. Every output of a whole-number step, and every second one when the rate is
            // doubled, needs no sum.
            const int64_t impulse = phase == 0 ? kCentreTap : phase == 512 ? kCentreTap + 1 : -1;
            if (impulse >= 0 && available - m > impulse) {
                const Sample* frame = source + (m + impulse) * channels;
                for (int32_t c = 0; c < channels; ++c)
                    store(out + c * Store::bytes, limited(static_cast<double>(frame[c]), limit));
                continue;
            }
            h = tableRow<Coef>(table, phase);
        } else {
            table.lowPassKernel(lowPassSteps, fraction, lowPassCoefficients);
            for (int32_t k = 0; k < kTaps; ++k)
                kernel[k] = static_cast<Coef>(lowPassCoefficients[k]);
            h = kernel;
        }
        const Sample* s = source + m * channels;
        const auto taps = static_cast<int32_t>(available - m < kTaps ? available - m : kTaps);

#if defined(__SSE2__)
        if constexpr (std::is_same_v<Sample, float> && std::is_same_v<Acc, float>) {
            if (taps == kTaps && channels == 2) {
                float left;
                float right;
                dotStereo(s, h, left, right);
                store(out, limited(left, limit));
                store(out + Store::bytes, limited(right, limit));
                continue;
            }
            if (taps == kTaps && channels == 1) {
                store(out, limited(dotMono(s, h), limit));
                continue;
            }
        }
#endif
        for (int32_t c = 0; c < channels; ++c) {
            const Acc y = dotStrided<Acc>(s + c, h, channels, taps);
            store(out + c * Store::bytes, limited(static_cast<double>(static_cast<Sample>(y)), limit));
        }
    }
}

template <typename Sample, typename Coef, typename Acc>
bool convertTo(const engine::SampleFormat& destinationFormat, const Sample* source, int64_t available, int32_t channels,
               double step, double start, int32_t frames, bool limit, uint8_t* out) noexcept
{
    switch (destinationFormat.getType()) {
    case engine::PCM_S16:
        convertFrames<Sample, Coef, Acc>(source, available, channels, step, start, frames, limit, out,
                                         IntegerStore<2, false>{});
        return true;
    case engine::PCM_S24:
        convertFrames<Sample, Coef, Acc>(source, available, channels, step, start, frames, limit, out,
                                         IntegerStore<3, false>{});
        return true;
    case engine::PCM_S32:
        convertFrames<Sample, Coef, Acc>(source, available, channels, step, start, frames, limit, out,
                                         IntegerStore<4, false>{});
        return true;
    case engine::PCM_U16:
        convertFrames<Sample, Coef, Acc>(source, available, channels, step, start, frames, limit, out,
                                         IntegerStore<2, true>{});
        return true;
    case engine::PCM_U24:
        convertFrames<Sample, Coef, Acc>(source, available, channels, step, start, frames, limit, out,
                                         IntegerStore<3, true>{});
        return true;
    case engine::PCM_U32:
        convertFrames<Sample, Coef, Acc>(source, available, channels, step, start, frames, limit, out,
                                         IntegerStore<4, true>{});
        return true;
    case engine::PCM_FLOAT:
        convertFrames<Sample, Coef, Acc>(source, available, channels, step, start, frames, limit, out, FloatStore{});
        return true;
    case engine::PCM_DOUBLE:
        convertFrames<Sample, Coef, Acc>(source, available, channels, step, start, frames, limit, out, DoubleStore{});
        return true;
    default:
        return false; // no such destination: nothing written, nothing reported
    }
}

} // namespace

void LimiterSampleformatConversion(const void* source, int32_t sourceFrames, const engine::SampleFormat& sourceFormat,
                                   void* destination, int32_t frames, const engine::SampleFormat& destinationFormat,
                                   int32_t channels, double step, double startPosition, bool limit) noexcept
{
    const bool isFloat = sourceFormat == engine::SampleFormat(engine::PCM_FLOAT);
    const bool isDouble = sourceFormat == engine::SampleFormat(engine::PCM_DOUBLE);
    if (!isFloat && !isDouble) {
        debugMessage("", "Unsupported source sampleformat in LimiterSampleformatConversion");
        return;
    }
    if (source == nullptr || destination == nullptr || frames <= 0 || channels <= 0)
        return;
    const int64_t available = static_cast<int64_t>(sourceFrames > 0 ? sourceFrames : 0) + kTaps;
    auto* out = static_cast<uint8_t*>(destination);
    if (isDouble) {
        convertTo<double, double, double>(destinationFormat, static_cast<const double*>(source), available, channels,
                                          step, startPosition, frames, limit, out);
    } else if constexpr (kSinglePrecisionSums) {
        convertTo<float, float, float>(destinationFormat, static_cast<const float*>(source), available, channels, step,
                                       startPosition, frames, limit, out);
    } else {
        convertTo<float, double, double>(destinationFormat, static_cast<const float*>(source), available, channels,
                                         step, startPosition, frames, limit, out);
    }
}
