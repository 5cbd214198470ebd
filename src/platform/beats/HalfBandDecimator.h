#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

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
    // `out`; returns how many. The same sums in the same order as push(), without its ring of samples.
    static constexpr int kBlock = 2048;
    int pushBlock(const float* in, int count, float* out)
    {
        if (count <= 0)
            return 0;
        // The last kTaps - 1 samples (oldest first), then the block.
        std::array<float, kTaps - 1 + kBlock> line;
        std::copy_n(history_.data() + position_ + 1, kTaps - 1, line.data());
        std::copy_n(in, count, line.data() + kTaps - 1);
        int produced = 0;
        for (int i = 0; i < count; ++i) {
            odd_ = !odd_;
            if (odd_)
                continue;
            const float* h = line.data() + i; // the kTaps samples ending at in[i]
            float sum = 0.0f;
            for (int n = 0; n < kTaps; n += 2)
                sum += taps_[static_cast<size_t>(n)] * h[n];
            sum += taps_[kDelay] * h[kDelay];
            out[produced++] = sum;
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
