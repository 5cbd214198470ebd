#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace platform::beats
{

// A fourth-order Butterworth high-pass in float: at the corner frequency 3 dB down, an octave below it 24 dB, two
// octaves below 48 dB; an octave above it 0.02 dB.
//
// Two biquad sections in a row, written as one linear system of four states, so that four samples can be taken at
// once: the outputs and the states four samples on are sums of the states and the four inputs, whose weights are
// worked out once (in double). One sample after another, each output waits for the last through both sections'
// multiplies and adds, which made the tracker's whole analysis of a track 6-12 % dearer; four at a time that chain is
// walked once per four. process() and push() give the same filter (to float rounding) and may be mixed.
class HighPassFilter
{
  public:
    // `cornerHz` below half of `sampleRate`.
    HighPassFilter(double cornerHz, double sampleRate)
    {
        // The two sections, transposed direct form II, b2 equal to b0: y = b0 x + z1; z1 = b1 x - a1 y + z2;
        // z2 = b0 x - a2 y. Their quality factors are the poles of a fourth-order Butterworth,
        // 1 / (2 cos(pi (2s + 1) / 8)).
        const double w = 2.0 * std::numbers::pi * cornerHz / sampleRate;
        const double cosine = std::cos(w);
        std::array<Section, 2> sections{};
        for (size_t s = 0; s < sections.size(); ++s) {
            const double q = 1.0 / (2.0 * std::cos(std::numbers::pi * (2.0 * static_cast<double>(s) + 1.0) / 8.0));
            const double alpha = std::sin(w) / (2.0 * q);
            const double a0 = 1.0 + alpha;
            sections[s] = {(1.0 + cosine) / (2.0 * a0), -(1.0 + cosine) / a0, -2.0 * cosine / a0, (1.0 - alpha) / a0};
        }
        // One sample through both sections from state `z` (z1, z2 of the first section, then of the second).
        auto step = [&sections](std::array<double, 4>& z, double x) {
            for (size_t s = 0; s < sections.size(); ++s) {
                const Section& c = sections[s];
                double& z1 = z[2 * s];
                double& z2 = z[2 * s + 1];
                const double y = c.b0 * x + z1;
                z1 = c.b1 * x - c.a1 * y + z2;
                z2 = c.b0 * x - c.a2 * y;
                x = y;
            }
            return x;
        };
        // The system is linear: each weight is the response to one state or one input set to 1, the rest 0.
        for (size_t j = 0; j < 4; ++j) {
            std::array<double, 4> z{};
            z[j] = 1.0;
            one_.fromState[j] = static_cast<float>(step(z, 0.0));
            for (size_t r = 0; r < 4; ++r)
                one_.toState[j][r] = static_cast<float>(z[r]);
        }
        {
            std::array<double, 4> z{};
            one_.fromInput = static_cast<float>(step(z, 1.0));
            for (size_t r = 0; r < 4; ++r)
                one_.inputToState[r] = static_cast<float>(z[r]);
        }
        for (size_t j = 0; j < 4; ++j) {
            std::array<double, 4> z{};
            z[j] = 1.0;
            for (size_t k = 0; k < 4; ++k)
                four_.outFromState[j][k] = static_cast<float>(step(z, 0.0));
            for (size_t r = 0; r < 4; ++r)
                four_.stateFromState[j][r] = static_cast<float>(z[r]);
        }
        for (size_t i = 0; i < 4; ++i) {
            std::array<double, 4> z{};
            for (size_t k = 0; k < 4; ++k)
                four_.outFromInput[i][k] = static_cast<float>(step(z, k == i ? 1.0 : 0.0));
            for (size_t r = 0; r < 4; ++r)
                four_.stateFromInput[i][r] = static_cast<float>(z[r]);
        }
    }

    // The next output for one input sample.
    float push(float sample)
    {
        float out = one_.fromInput * sample;
        std::array<float, 4> next{};
        for (size_t r = 0; r < 4; ++r)
            next[r] = one_.inputToState[r] * sample;
        for (size_t j = 0; j < 4; ++j) {
            out += one_.fromState[j] * state_[j];
            for (size_t r = 0; r < 4; ++r)
                next[r] += one_.toState[j][r] * state_[j];
        }
        state_ = next;
        return out;
    }

    // The outputs for `count` input samples, in order (`in` and `out` may be the same).
    void process(const float* in, float* out, int32_t count)
    {
        int32_t n = 0;
#if defined(__SSE2__)
        const Four& f = four_;
        __m128 z = _mm_loadu_ps(state_.data());
        for (; n + 4 <= count; n += 4) {
            const __m128 x = _mm_loadu_ps(in + n);
            const __m128 x0 = _mm_shuffle_ps(x, x, 0x00);
            const __m128 x1 = _mm_shuffle_ps(x, x, 0x55);
            const __m128 x2 = _mm_shuffle_ps(x, x, 0xaa);
            const __m128 x3 = _mm_shuffle_ps(x, x, 0xff);
            const __m128 z0 = _mm_shuffle_ps(z, z, 0x00);
            const __m128 z1 = _mm_shuffle_ps(z, z, 0x55);
            const __m128 z2 = _mm_shuffle_ps(z, z, 0xaa);
            const __m128 z3 = _mm_shuffle_ps(z, z, 0xff);
            auto sum = [](const std::array<std::array<float, 4>, 4>& w, __m128 a, __m128 b, __m128 c, __m128 d) {
                return _mm_add_ps(
                    _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(w[0].data()), a), _mm_mul_ps(_mm_loadu_ps(w[1].data()), b)),
                    _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(w[2].data()), c), _mm_mul_ps(_mm_loadu_ps(w[3].data()), d)));
            };
            _mm_storeu_ps(out + n,
                          _mm_add_ps(sum(f.outFromState, z0, z1, z2, z3), sum(f.outFromInput, x0, x1, x2, x3)));
            z = _mm_add_ps(sum(f.stateFromState, z0, z1, z2, z3), sum(f.stateFromInput, x0, x1, x2, x3));
        }
        _mm_storeu_ps(state_.data(), z);
#endif
        for (; n < count; ++n)
            out[n] = push(in[n]);
    }

  private:
    struct Section
    {
        double b0, b1, a1, a2;
    };
    // One sample: out = fromState . state + fromInput x; state[r] = sum over j of toState[j][r] state[j] +
    // inputToState[r] x.
    struct One
    {
        std::array<float, 4> fromState{};
        float fromInput = 0.0f;
        std::array<std::array<float, 4>, 4> toState{};
        std::array<float, 4> inputToState{};
    };
    // Four samples: out[k] = sum over j of outFromState[j][k] state[j] + sum over i of outFromInput[i][k] x[i], and
    // likewise the state four samples on.
    struct Four
    {
        std::array<std::array<float, 4>, 4> outFromState{};
        std::array<std::array<float, 4>, 4> outFromInput{};
        std::array<std::array<float, 4>, 4> stateFromState{};
        std::array<std::array<float, 4>, 4> stateFromInput{};
    };
    One one_;
    Four four_;
    std::array<float, 4> state_{};
};

} // namespace platform::beats
