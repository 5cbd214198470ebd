#pragma once

namespace engine::timeline
{

// 8-point Lagrange interpolation over the nodes -3 .. 4 around a frame: with fraction x (0 <= x < 1) and the samples
// s(-3) .. s(4) of one channel, the value is s(0) when x is 0, else c(x) * sum of w(k) * s(k) / (x - k), where c(x) is
// the product of (x - k) over the eight nodes and w(k) = 1 / product of (k - j) over the other nodes. No state: any
// thread, no allocation.
class LagrangeInterpolator
{
  public:
    // `s0` points at s(0); s0[-3] .. s0[4] are read, `stride` floats apart (the channel count of interleaved audio).
    [[nodiscard]] static float interpolate(const float* s0, int stride, double x) noexcept
    {
        if (x == 0.0)
            return s0[0];
        constexpr double kWeights[8] = {-1.0 / 5040, 1.0 / 720, -1.0 / 240, 1.0 / 144,
                                        -1.0 / 144,  1.0 / 240, -1.0 / 720, 1.0 / 5040};
        double c = 1.0;
        double sum = 0.0;
        for (int k = -3; k <= 4; ++k) {
            const double d = x - k;
            c *= d;
            sum += kWeights[k + 3] * s0[k * stride] / d;
        }
        return static_cast<float>(c * sum);
    }
};

} // namespace engine::timeline
