#pragma once

// Sources for position-stage tests: a seekable staircase or sine (as a clip's hotspot or the timeline's clip mix) that
// records the reads it served, and the inverse of the position stage's DC filter, which turns its output back into the
// interpolated values.

#include "engine/DataReadSeekableAbs.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

namespace engine::timeline::test
{

enum class Wave
{
    Staircase, // frame k: k on every channel, plus 0.25 x channel (exposes off-by-one reads)
    Sine,      // 0.5 x sin(2 pi 440 k / 44,100)
    Constant,  // 0.5
};

inline float waveSample(Wave wave, int64_t frame, int channel)
{
    switch (wave) {
    case Wave::Staircase:
        return static_cast<float>(frame) + 0.25f * static_cast<float>(channel);
    case Wave::Sine:
        return static_cast<float>(0.5 * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(frame) / 44100.0));
    case Wave::Constant:
        break;
    }
    return 0.5f;
}

struct ReadRecord
{
    int64_t position;
    int frames;
};

// Seekable face of `channels` channels; keeps up to 1,024 read records without allocating once reserved.
class WaveSource : public DataReadSeekableAbs
{
  public:
    explicit WaveSource(Wave wave, int channels = 2)
        : wave_(wave)
        , channels_(channels)
    {
        reads.reserve(1024);
    }
    int process(float* buffer, int bytes, int64_t position) noexcept override
    {
        const int frames = bytes / 4 / channels_;
        for (int k = 0; k < frames; ++k)
            for (int c = 0; c < channels_; ++c)
                buffer[k * channels_ + c] = waveSample(wave_, position + k, c);
        if (reads.size() < reads.capacity())
            reads.push_back({position, frames});
        served.fetch_add(1, std::memory_order_relaxed);
        return bytes;
    }

    std::vector<ReadRecord> reads;
    std::atomic<int> served{0};

  private:
    Wave wave_;
    int channels_;
};

// Undoes y = x - x' + 0.9999 y' on one channel of interleaved output, from a filter state of zeros.
inline std::vector<double> undoDcFilter(const std::vector<float>& out, int channels, int channel)
{
    std::vector<double> x;
    double previousInput = 0.0;
    double previousOutput = 0.0;
    for (size_t k = channel; k < out.size(); k += channels) {
        const double y = out[k];
        const double input = y - 0.9999f * previousOutput + previousInput;
        x.push_back(input);
        previousInput = input;
        previousOutput = y;
    }
    return x;
}

} // namespace engine::timeline::test
