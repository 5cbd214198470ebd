/*
 * Reduces audio samples to peak bytes and spectrum magnitudes to packed 5-6-5 colours, the two
 * halves of a summary entry. The functions keep no state between calls, and windowColour alone
 * writes into its input, using it as working space for the energies. Where SSE2 is available,
 * vector loops take groups of four and leave their index where the scalar loops carry on;
 * elsewhere the scalar loops do all the work. Both paths must keep the same arithmetic, or the
 * same audio would draw differently by platform.
 */
#include "engine/cache/WaveformMath.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace engine::cache::waveform
{

namespace
{

// Band limits in bins of 22,050 / 1,024 Hz: (first bin, bin count).
constexpr double kHzPerBin = 22050.0 / 1024.0;

struct Band
{
    int32_t first;
    int32_t count;
};

// Both results truncate: 300 Hz / 21.53 = 13.93 gives first bin 13, and 900 Hz gives 41 bins,
// hence 13 to 53. Bins 4 to 12, 54 and 1,023 fall in no band.
constexpr Band band(double startHz, double widthHz)
{
    return Band{static_cast<int32_t>(startHz / kHzPerBin), static_cast<int32_t>(widthHz / kHzPerBin)};
}

constexpr Band kLow = band(0.0, 100.0);
constexpr Band kMiddle = band(300.0, 900.0);
constexpr Band kHigh = band(1200.0, 20850.0);

double sumBand(const float* values, Band b)
{
    double sum = 0.0;
    const int32_t end = std::min(b.first + b.count, kColourBins);
    for (int32_t i = b.first; i < end; ++i)
        sum += values[i];
    return sum;
}

// Needs a positive top no smaller than value, which keeps the result within 0 to 255; half of top
// gives 127.
uint8_t scaled(double value, double top)
{
    return static_cast<uint8_t>(static_cast<int32_t>(value / top * 255.0));
}

} // namespace

uint8_t sampleByte(float value) noexcept
{
    // std::clamp would let NaN through, and converting NaN to an integer is undefined.
    if (std::isnan(value))
        value = 0.0f;
    value = std::clamp(value, -1.0f, 1.0f);
    // Truncation, not rounding: 0.5 gives 191.25, stored as 191.
    return static_cast<uint8_t>(static_cast<int32_t>((value + 1.0f) * 0.5f * 255.0f));
}

uint16_t peakPair(const float* samples, int64_t frames, int32_t channels) noexcept
{
    // The extremes start at the opposite ends of the range. If all samples lie below -1, the
    // maximum stays at -1, which is the byte they would clamp to anyway.
    float maximum = -1.0f;
    float minimum = 1.0f;
    if (frames < 1 || channels < 1 || samples == nullptr)
        return static_cast<uint16_t>(sampleByte(0.0f) << 8 | sampleByte(0.0f));
    if (channels == 2) {
        int64_t f = 0;
#if defined(__SSE2__)
        // Four frames at a time: the same mix; a NaN is passed over as std::max and std::min pass it (SSE's max and
        // min give their second operand then), and the lanes' extremes are those of all (a zero's sign, which the
        // lanes may pick differently, maps to the same byte).
        __m128 highest = _mm_set1_ps(maximum);
        __m128 lowest = _mm_set1_ps(minimum);
        const __m128 half = _mm_set1_ps(0.5f);
        // Up to three frames are left for the scalar loop: of 7 frames, 0 to 3 are mixed here and
        // 4 to 6 there.
        for (; f + 4 <= frames; f += 4) {
            const __m128 a = _mm_loadu_ps(samples + 2 * f);
            const __m128 b = _mm_loadu_ps(samples + 2 * f + 4);
            // The first shuffle gathers the four left samples and the second the four right ones,
            // so each lane holds one frame's mix.
            const __m128 v = _mm_mul_ps(_mm_add_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)),
                                                   _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))),
                                        half);
            highest = _mm_max_ps(v, highest);
            lowest = _mm_min_ps(v, lowest);
        }
        float lanes[4];
        _mm_storeu_ps(lanes, highest);
        for (const float lane : lanes)
            maximum = std::max(maximum, lane);
        _mm_storeu_ps(lanes, lowest);
        for (const float lane : lanes)
            minimum = std::min(minimum, lane);
#endif
        for (; f < frames; ++f) {
            const float v = (samples[2 * f] + samples[2 * f + 1]) * 0.5f;
            maximum = std::max(maximum, v);
            minimum = std::min(minimum, v);
        }
    } else {
        // Without a mix the channel order does not matter, so the interleaved samples are scanned
        // as one run.
        const int64_t count = frames * channels;
        for (int64_t i = 0; i < count; ++i) {
            maximum = std::max(maximum, samples[i]);
            minimum = std::min(minimum, samples[i]);
        }
    }
    return static_cast<uint16_t>(sampleByte(maximum) << 8 | sampleByte(minimum));
}

uint16_t windowColour(float* magnitudes) noexcept
{
    float smallest = magnitudes[0] * magnitudes[0];
    float largest = smallest;
    int32_t i = 0;
#if defined(__SSE2__)
    // Four bins at a time: the same squares and quotients; a NaN square is passed over as std::min and std::max pass
    // it (min/max of SSE give their second operand when either is NaN), and the lanes' extremes are those of all.
    __m128 lowest = _mm_set1_ps(smallest);
    __m128 highest = lowest;
    for (; i + 4 <= kColourBins; i += 4) {
        const __m128 m = _mm_loadu_ps(magnitudes + i);
        const __m128 square = _mm_mul_ps(m, m);
        // The squares replace the magnitudes because the second pass normalises them in place,
        // once both extremes are known.
        _mm_storeu_ps(magnitudes + i, square);
        lowest = _mm_min_ps(square, lowest);
        highest = _mm_max_ps(square, highest);
    }
    float lanes[4];
    _mm_storeu_ps(lanes, lowest);
    for (const float lane : lanes)
        smallest = std::min(smallest, lane);
    _mm_storeu_ps(lanes, highest);
    for (const float lane : lanes)
        largest = std::max(largest, lane);
#endif
    for (; i < kColourBins; ++i) {
        const float square = magnitudes[i] * magnitudes[i];
        magnitudes[i] = square;
        smallest = std::min(smallest, square);
        largest = std::max(largest, square);
    }
    // Equal energies would make the range below zero and the division meaningless. The negated
    // test also stops when bin 0 is NaN, since the extremes seeded from it then stay NaN.
    if (!(largest > smallest))
        return 0;
    const float range = largest - smallest;
    i = 0;
#if defined(__SSE2__)
    const __m128 from = _mm_set1_ps(smallest);
    const __m128 over = _mm_set1_ps(range);
    for (; i + 4 <= kColourBins; i += 4)
        _mm_storeu_ps(magnitudes + i, _mm_div_ps(_mm_sub_ps(_mm_loadu_ps(magnitudes + i), from), over));
#endif
    // The smallest energy becomes 0 and the largest 1: with extremes 1 and 5, an energy of 3
    // becomes 0.5.
    for (; i < kColourBins; ++i)
        magnitudes[i] = (magnitudes[i] - smallest) / range;
    const double low = sumBand(magnitudes, kLow);
    const double middle = sumBand(magnitudes, kMiddle);
    const double high = sumBand(magnitudes, kHigh);
    const double top = std::max({low, middle, high});
    // Reached with zero sums when the only energy above the smallest lies outside the bands, for
    // example in bin 8.
    if (!(top > 0.0))
        return 0;
    const uint8_t red = scaled(low, top);
    const uint8_t green = scaled(middle, top);
    const uint8_t blue = scaled(high, top);
    // Band sums of 2, 4 and 1 scale to 127, 255 and 63 and pack to 0x7FE7.
    return static_cast<uint16_t>((red & 0xF8) << 8 | (green & 0xFC) << 3 | blue >> 3);
}

uint16_t packSmoothedColour(double red, double green, double blue) noexcept
{
    const double top = std::max({red, green, blue, 0.0});
    if (!(top > 0.0))
        return 0;
    // Components 100, 50 and 25 become 255, 127 and 63, packed as 0xFBE7.
    const int32_t r = static_cast<int32_t>(red / top * 255.0);
    const int32_t g = static_cast<int32_t>(green / top * 255.0);
    const int32_t b = static_cast<int32_t>(blue / top * 255.0);
    return static_cast<uint16_t>((r / 8) << 11 | (g & ~3) << 3 | b >> 3);
}

} // namespace engine::cache::waveform
