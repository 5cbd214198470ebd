#pragma once

#include <array>
#include <cmath>
#include <numbers>

namespace platform::beats
{

// A fourth-order Butterworth high-pass: two biquad sections (transposed direct form II) in float. At the corner
// frequency 3 dB down, an octave below it 24 dB, two octaves below 48 dB; an octave above it 0.02 dB.
class HighPassFilter
{
  public:
    // `cornerHz` below half of `sampleRate`.
    HighPassFilter(double cornerHz, double sampleRate)
    {
        const double w = 2.0 * std::numbers::pi * cornerHz / sampleRate;
        const double cosine = std::cos(w);
        for (size_t s = 0; s < sections_.size(); ++s) {
            // The two sections' quality factors: the poles of a fourth-order Butterworth, 1 / (2 cos(pi (2s + 1) / 8)).
            const double q = 1.0 / (2.0 * std::cos(std::numbers::pi * (2.0 * static_cast<double>(s) + 1.0) / 8.0));
            const double alpha = std::sin(w) / (2.0 * q);
            const double a0 = 1.0 + alpha;
            Section& section = sections_[s];
            section.b0 = static_cast<float>((1.0 + cosine) / (2.0 * a0));
            section.b1 = static_cast<float>(-(1.0 + cosine) / a0);
            section.a1 = static_cast<float>(-2.0 * cosine / a0);
            section.a2 = static_cast<float>((1.0 - alpha) / a0);
        }
    }

    // The next output for one input sample.
    float push(float sample)
    {
        for (Section& s : sections_) {
            // b2 equals b0 in a high-pass section.
            const float out = s.b0 * sample + s.z1;
            s.z1 = s.b1 * sample - s.a1 * out + s.z2;
            s.z2 = s.b0 * sample - s.a2 * out;
            sample = out;
        }
        return sample;
    }

  private:
    struct Section
    {
        float b0 = 1.0f;
        float b1 = 0.0f;
        float a1 = 0.0f;
        float a2 = 0.0f;
        float z1 = 0.0f;
        float z2 = 0.0f;
    };
    std::array<Section, 2> sections_{};
};

} // namespace platform::beats
