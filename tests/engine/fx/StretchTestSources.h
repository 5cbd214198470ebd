#pragma once

// Sources and measurements for the position-engine and time-stretch tests: a sine or staircase pull source that counts
// what it delivered (optionally silent after a given frame), its seekable counterpart, and the peak frequency and the
// audible length of a signal.

#include "engine/DataReadAbs.h"
#include "engine/DataReadSeekableAbs.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

namespace engine::fx::test
{

enum class Signal
{
    Sine,      // 0.5 x sin(2 pi f k / 44,100) on both channels
    Staircase, // frame k: left k, right k + 0.25 (exposes off-by-one reads)
};

inline float signalSample(Signal signal, double frequency, int64_t frame, int channel)
{
    if (signal == Signal::Staircase)
        return static_cast<float>(frame) + 0.25f * static_cast<float>(channel);
    return static_cast<float>(0.5 * std::sin(2.0 * M_PI * frequency * static_cast<double>(frame) / 44100.0));
}

// Plain face: frame k of its output (counted from its first read) is signal frame k; silence from `silentFrom` on.
class SignalSource : public DataReadAbs
{
  public:
    explicit SignalSource(Signal signal = Signal::Sine, double frequency = 440.0, int64_t silentFrom = INT64_MAX)
        : signal_(signal)
        , frequency_(frequency)
        , silentFrom_(silentFrom)
    {
        setSourceChannels(2);
    }
    int process(float* buffer, int bytes) noexcept override
    {
        const int64_t frames = bytes / 8;
        const int64_t start = delivered_.load();
        for (int64_t k = 0; k < frames; ++k) {
            const int64_t frame = start + k;
            for (int c = 0; c < 2; ++c)
                buffer[k * 2 + c] = frame < silentFrom_ ? signalSample(signal_, frequency_, frame, c) : 0.0f;
        }
        delivered_.store(start + frames);
        reads_.fetch_add(1);
        return bytes;
    }
    void setSilentFrom(int64_t frame) { silentFrom_ = frame; }
    [[nodiscard]] int64_t delivered() const { return delivered_.load(); }
    [[nodiscard]] int reads() const { return reads_.load(); }

  private:
    Signal signal_;
    double frequency_;
    int64_t silentFrom_;
    std::atomic<int64_t> delivered_{0};
    std::atomic<int> reads_{0};
};

// Seekable face: the signal at the asked position (silence before frame 0).
class SeekableSignal : public DataReadSeekableAbs
{
  public:
    explicit SeekableSignal(Signal signal = Signal::Sine, double frequency = 440.0)
        : signal_(signal)
        , frequency_(frequency)
    {}
    int process(float* buffer, int bytes, int64_t position) noexcept override
    {
        const int64_t frames = bytes / 8;
        for (int64_t k = 0; k < frames; ++k) {
            for (int c = 0; c < 2; ++c)
                buffer[k * 2 + c] = position + k < 0 ? 0.0f : signalSample(signal_, frequency_, position + k, c);
        }
        return bytes;
    }

  private:
    Signal signal_;
    double frequency_;
};

// The frequency (Hz) with the largest Hann-windowed DTFT magnitude of channel 0 of `samples` (interleaved stereo)
// between `low` and `high`: a 1 Hz scan, refined to 0.02 Hz around its best.
inline double peakFrequency(const std::vector<float>& samples, double low = 200.0, double high = 900.0)
{
    const size_t frames = samples.size() / 2;
    std::vector<double> windowed(frames);
    for (size_t k = 0; k < frames; ++k)
        windowed[k] =
            (0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(k) / static_cast<double>(frames))) * samples[2 * k];
    auto power = [&](double f) { // Goertzel
        const double coefficient = 2.0 * std::cos(2.0 * M_PI * f / 44100.0);
        double s1 = 0.0;
        double s2 = 0.0;
        for (double x : windowed) {
            const double s0 = x + coefficient * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    };
    auto scan = [&](double from, double to, double step) {
        double best = from;
        double bestPower = -1.0;
        for (double f = from; f <= to; f += step) {
            const double p = power(f);
            if (p > bestPower) {
                bestPower = p;
                best = f;
            }
        }
        return best;
    };
    const double coarse = scan(low, high, 1.0);
    return scan(coarse - 1.0, coarse + 1.0, 0.02);
}

// Where a sine of amplitude 0.5 (channel 0 of `samples`) that was cut off abruptly ends: the RMS over 256 frames is
// half the sine's where a quarter of the window still holds the sine, so the end is that window's start + 64.
inline int64_t audibleEnd(const std::vector<float>& samples)
{
    constexpr int64_t kWindow = 256;
    const double threshold = 0.5 / std::sqrt(2.0) / 2.0;
    const auto frames = static_cast<int64_t>(samples.size() / 2);
    double sum = 0.0;
    int64_t end = 0;
    for (int64_t k = 0; k < frames; ++k) {
        sum += static_cast<double>(samples[2 * k]) * samples[2 * k];
        if (k >= kWindow)
            sum -= static_cast<double>(samples[2 * (k - kWindow)]) * samples[2 * (k - kWindow)];
        if (k + 1 >= kWindow && std::sqrt(std::max(sum, 0.0) / kWindow) >= threshold)
            end = k + 1 - kWindow + kWindow / 4;
    }
    return end;
}

} // namespace engine::fx::test
