/*
 * Reverberates a mono signal sample by sample through recirculating delay lines. The constructor
 * scales the line lengths to the sample rate and makes them prime, and the comb feedback is then
 * derived from those lengths and the decay time. The lines and the low-pass state carry the tail
 * from one process() call to the next, until clear() silences it.
 */
#include "engine/fx/ReverbT60.h"

#include "engine/fx/DspGuards.h"

#include <cmath>

namespace engine::fx
{
namespace
{

constexpr double kCombBase[ReverbT60::kCombCount] = {1433, 1601, 1867, 2053, 2251, 2399};
constexpr double kAllpassBase[ReverbT60::kAllpassCount] = {347, 113, 37, 59, 53, 43};
constexpr double kReferenceRate = 25641.0;

// 2 counts as prime; an odd d is prime when no odd divisor from 3 up to trunc(sqrt(d)) divides it.
[[nodiscard]] bool isPrime(uint64_t d)
{
    if (d == 2)
        return true;
    if (d % 2 == 0)
        return false;
    // For d = 1 the loop does not run and 1 passes as prime, so the shortest length scaledPrime()
    // returns is 1.
    const auto limit = static_cast<uint64_t>(std::sqrt(static_cast<double>(d)));
    for (uint64_t k = 3; k <= limit; k += 2) {
        if (d % k == 0)
            return false;
    }
    return true;
}

// The base length scaled to the rate, made odd, then raised in steps of 2 to a prime.
[[nodiscard]] uint32_t scaledPrime(double base, uint64_t rate)
{
    // At 44,100 Hz the base 1433 scales to 2464, is made odd as 2465 (5 x 493), and ends at the
    // prime 2467.
    auto d = static_cast<uint64_t>(std::floor(base * (static_cast<double>(rate) / kReferenceRate)));
    if (d % 2 == 0)
        ++d;
    while (!isPrime(d))
        d += 2;
    return static_cast<uint32_t>(d);
}

} // namespace

ReverbT60::ReverbT60(float t60, uint64_t sampleRate)
    : sampleRateM(sampleRate)
{
    for (int i = 0; i < kCombCount; ++i) {
        const uint32_t d = scaledPrime(kCombBase[i], sampleRate);
        combsM[static_cast<size_t>(i)] = std::make_unique<DelayLine>(d, d);
    }
    for (int i = 0; i < kAllpassCount; ++i) {
        const uint32_t d = scaledPrime(kAllpassBase[i], sampleRate);
        allpassesM[static_cast<size_t>(i)] = std::make_unique<DelayLine>(d, d);
    }
    // Reads the comb delays, so the combs must exist by now.
    computeCoefficients(t60);
    allpassCoefficientM = 0.7;
    effectMixM = 0.3;
    clear();
}

void ReverbT60::setT60(float seconds) noexcept
{
    if (seconds != t60M)
        computeCoefficients(seconds);
}

void ReverbT60::computeCoefficients(float seconds) noexcept
{
    const float t = std::isfinite(seconds) && seconds > 0.0f ? seconds : 0.0f;
    const float span = static_cast<float>(sampleRateM) * t; // formed in float
    for (int i = 0; i < kCombCount; ++i) {
        const double d = static_cast<double>(combsM[static_cast<size_t>(i)]->delay());
        // A delay of 2467 at 44,100 Hz and 1 second gives about 0.68 per pass; the 17.9 passes in
        // that second multiply to 0.001, which is -60 dB.
        combCoefficientsM[static_cast<size_t>(i)] = span > 0.0f ? std::pow(10.0, -3.0 * d / span) : 0.0;
    }
    // Keeps the time as passed, not the limited one, so that setT60() recognises a repeated
    // negative time as unchanged.
    t60M = seconds;
}

double ReverbT60::process(double x) noexcept
{
    double s = 0.0;
    for (int i = 0; i < kCombCount; ++i) {
        DelayLine& comb = *combsM[static_cast<size_t>(i)];
        s += comb.process(dsp::flushed(x + combCoefficientsM[static_cast<size_t>(i)] * comb.lastOutput()));
    }
    const double g = allpassCoefficientM;
    const auto allpass = [this, g](int i, double in) {
        DelayLine& line = *allpassesM[static_cast<size_t>(i)];
        // Read before process() stores the new value, because both the feedback and the result
        // need the earlier output.
        const double p = line.lastOutput();
        const double v = dsp::flushed(g * p + in);
        line.process(v);
        return p - g * v;
    };
    for (int i = 0; i < 3; ++i)
        s = allpass(i, s);
    // The weights sum to 1, so a constant input keeps its level.
    lowpassStateM = dsp::flushed(0.7 * lowpassStateM + 0.3 * s);
    const double u = allpass(3, lowpassStateM);
    double left = effectMixM * allpass(4, u);
    double right = effectMixM * allpass(5, u);
    const double dry = (1.0 - effectMixM) * x;
    left += dry;
    right += dry;
    lastLeftM = left;
    lastRightM = right;
    // With silent wet taps this is 0.35 x: 0.7 x in each tap, summed and quartered.
    return (left + right) * 0.25;
}

void ReverbT60::clear() noexcept
{
    for (auto& comb : combsM)
        comb->reset();
    for (auto& allpass : allpassesM)
        allpass->reset();
    lowpassStateM = 0.0;
    lastLeftM = 0.0;
    lastRightM = 0.0;
}

} // namespace engine::fx
