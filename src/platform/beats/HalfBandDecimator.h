#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace platform::beats
{

// Halves a signal's rate: a 31-tap windowed-sinc low-pass at a quarter of the input rate (the new Nyquist), then
// every second sample. Enough for onset and tempo analysis (the band above 80 % of the new Nyquist is attenuated,
// not removed). Each output stands for the input kDelay samples before the one that completed it.
class HalfBandDecimator
{
  public:
    static constexpr int kTaps = 31;
    static constexpr int kDelay = (kTaps - 1) / 2;

    HalfBandDecimator()
    {
        double sum = 0.0;
        for (int n = 0; n < kTaps; ++n) {
            const double x = n - kDelay;
            // Every second tap of a half-band filter is zero (its sinc crosses zero there): exactly, not as sin()
            // rounds it, so that push() can leave those taps out.
            const double sinc = x == 0.0 ? 0.5
                                : static_cast<int>(x) % 2 == 0
                                    ? 0.0
                                    : std::sin(0.5 * std::numbers::pi * x) / (std::numbers::pi * x);
            const double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (n + 1) / (kTaps + 1));
            taps_[static_cast<size_t>(n)] = static_cast<float>(sinc * window);
            sum += sinc * window;
        }
        for (float& t : taps_)
            t = static_cast<float>(t / sum);
    }

    // Takes one input sample; true, with `out` set, on every second one (the first, the third, ...).
    bool push(float sample, float& out)
    {
        history_[static_cast<size_t>(position_)] = sample;
        history_[static_cast<size_t>(position_ + kTaps)] = sample;
        if (++position_ == kTaps) // not a remainder: a division per sample cost more than the filter
            position_ = 0;
        odd_ = !odd_;
        if (odd_)
            return false;
        // history_[position_ .. position_ + kTaps) holds the last kTaps samples, oldest first. The taps are
        // symmetric, so their order does not matter.
        const float* h = history_.data() + position_;
        // The taps at odd distances from the centre, then the centre (the even distances are zero).
        float sum = 0.0f;
        for (int n = 0; n < kTaps; n += 2)
            sum += taps_[static_cast<size_t>(n)] * h[n];
        sum += taps_[kDelay] * h[kDelay];
        out = sum;
        return true;
    }

    // Takes `count` input samples (at most kBlock) and writes the outputs push() would give for them, in order, to
    // `out`; returns how many. The same sums in the same order as push(), without its ring of samples: the outputs
    // fall on every second sample, so the taps at odd distances from the centre read consecutive samples of one
    // parity and the centre one the other; four outputs are summed at a time, each in push()'s order.
    static constexpr int kBlock = 2048;
    int pushBlock(const float* in, int count, float* out)
    {
        if (count <= 0)
            return 0;
        // The last kTaps - 1 samples (oldest first), then the block.
        std::array<float, kTaps - 1 + kBlock> line;
        std::copy_n(history_.data() + position_ + 1, kTaps - 1, line.data());
        std::copy_n(in, count, line.data() + kTaps - 1);
        // Input sample i completes an output when the parity flipped by it turns false: the first output is at
        // `first`, then every second sample. Output k reads line[i .. i + kTaps) with i = first + 2k.
        const int first = odd_ ? 0 : 1;
        const int produced = first < count ? (count - first + 1) / 2 : 0;
        if ((count & 1) != 0)
            odd_ = !odd_;
        // same[m] = line[first + 2m] (the taps at odd distances), other[m] = line[first + 1 + 2m] (the centre).
        std::array<float, (kTaps - 1 + kBlock) / 2 + 1> same;
        std::array<float, (kTaps - 1 + kBlock) / 2 + 1> other;
        const int lineSize = kTaps - 1 + count;
        for (int m = 0; first + 2 * m < lineSize; ++m)
            same[static_cast<size_t>(m)] = line[static_cast<size_t>(first + 2 * m)];
        for (int m = 0; first + 1 + 2 * m < lineSize; ++m)
            other[static_cast<size_t>(m)] = line[static_cast<size_t>(first + 1 + 2 * m)];
        int k = 0;
#if defined(__SSE2__)
        for (; k + 4 <= produced; k += 4) {
            __m128 sum = _mm_setzero_ps();
            for (int n = 0; n < kTaps; n += 2)
                sum = _mm_add_ps(
                    sum, _mm_mul_ps(_mm_set1_ps(taps_[static_cast<size_t>(n)]), _mm_loadu_ps(same.data() + k + n / 2)));
            sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(taps_[kDelay]), _mm_loadu_ps(other.data() + k + kDelay / 2)));
            _mm_storeu_ps(out + k, sum);
        }
#endif
        for (; k < produced; ++k) {
            float sum = 0.0f;
            for (int n = 0; n < kTaps; n += 2)
                sum += taps_[static_cast<size_t>(n)] * same[static_cast<size_t>(k + n / 2)];
            sum += taps_[kDelay] * other[static_cast<size_t>(k + kDelay / 2)];
            out[k] = sum;
        }
        // The ring again holds the last kTaps samples, oldest first, from position 0.
        std::copy_n(line.data() + count - 1, kTaps, history_.data());
        std::copy_n(line.data() + count - 1, kTaps, history_.data() + kTaps);
        position_ = 0;
        return produced;
    }

  private:
    std::array<float, kTaps> taps_{};
    std::array<float, 2 * kTaps> history_{}; // each sample twice, so that the last kTaps are always contiguous
    int position_ = 0;
    bool odd_ = true; // flipped by every sample: an output is due when it turns false
};

} // namespace platform::beats
