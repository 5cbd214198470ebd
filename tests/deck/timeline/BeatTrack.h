#pragma once

// A generated dance-music bar pattern for waveform pictures: a kick on every beat at 128 BPM, a snare burst on beats
// 2 and 4, hi-hats between the beats and a quiet bass line, the same in both channels, so that a waveform shows tall
// kicks, medium snares and low hats over a steady floor.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace kestro::test
{

constexpr double kBeatTrackBpm = 128.0;

[[nodiscard]] inline std::vector<float> beatTrackSignal(int64_t frames, int channels = 2, int rate = 44100)
{
    std::vector<float> samples(static_cast<size_t>(frames * channels));
    const double beat = 60.0 / kBeatTrackBpm;
    uint32_t noise = 2024;
    for (int64_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double inBeat = std::fmod(t, beat);
        const auto beatIndex = static_cast<int64_t>(t / beat);
        noise = noise * 1664525u + 1013904223u;
        const double white = static_cast<double>(noise >> 8) / 8388608.0 - 1.0;
        // Kick: a falling sine with a fast decay.
        const double kickPitch = 50.0 + 90.0 * std::exp(-inBeat / 0.03);
        double value = 0.85 * std::sin(2.0 * M_PI * kickPitch * inBeat) * std::exp(-inBeat / 0.11);
        // Snare on beats 2 and 4 of each bar.
        if (beatIndex % 2 == 1)
            value += 0.35 * white * std::exp(-inBeat / 0.07);
        // Hi-hat on the off-beat.
        const double offBeat = inBeat - beat / 2.0;
        if (offBeat >= 0.0)
            value += 0.18 * white * std::exp(-offBeat / 0.015);
        // Bass line: a note per bar, two octaves apart.
        const double bass = (beatIndex / 4) % 2 == 0 ? 55.0 : 73.4;
        value += 0.12 * std::sin(2.0 * M_PI * bass * t);
        for (int c = 0; c < channels; ++c)
            samples[static_cast<size_t>(i * channels + c)] = static_cast<float>(std::clamp(value, -1.0, 1.0));
    }
    return samples;
}

} // namespace kestro::test
