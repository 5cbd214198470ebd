/*
 * Runs each channel through its own second-order peaking filter. For each frame the effect reads
 * its three knobs, hands them to both bands, which recompute only on a change, and then filters
 * the samples. Both bands get the same values, so the channels differ only in their filter
 * history.
 */
#include "engine/fx/GraphicEQ.h"

#include <algorithm>
#include <cmath>

namespace
{

const double kPi = 4.0 * std::atan(1.0);
constexpr float kZeroB[3] = {0.0f, 0.0f, 0.0f};
constexpr float kUnitA[3] = {1.0f, 0.0f, 0.0f};
constexpr double kMinHalfAngle = 0.001;

[[nodiscard]] bool differs(float stored, float value) noexcept
{
    // A NaN on either side counts as a change, so it is never taken for an up-to-date value.
    return stored != value || std::isnan(stored) || std::isnan(value);
}

} // namespace

// The filter is built with zero b coefficients, which would give silence; the call replaces them
// before the first sample.
PeakingBand::PeakingBand()
    : filterM(3, kZeroB, 3, kUnitA)
{
    computeCoefficients();
}

void PeakingBand::update(float width, float frequency, float gain) noexcept
{
    // The coefficients depend only on the three stored values: one recomputation covers any number of changes.
    bool changed = false;
    if (differs(frequencyM, frequency)) {
        frequencyM = frequency;
        changed = true;
    }
    if (differs(gainM, gain)) {
        gainM = gain;
        changed = true;
    }
    if (differs(widthM, width)) {
        widthM = width;
        changed = true;
    }
    if (changed)
        computeCoefficients();
}

float PeakingBand::process(float x) noexcept
{
    float y = 0.0f;
    filterM.process(&x, &y, 1);
    return y;
}

void PeakingBand::computeCoefficients() noexcept
{
    const auto dB = static_cast<float>((static_cast<double>(gainM) - 0.5) * 24.0);
    // The square root of the linear gain, so a * a is the gain at the centre: at gain 1, 12 dB
    // gives a = 1.995 and a * a = 3.98. At gain 0.5, a is 1, b equals as and the band is flat.
    const float a = std::sqrt(static_cast<float>(std::pow(10.0, static_cast<double>(dB) / 20.0)));
    const double halfAngle = std::clamp(static_cast<double>(static_cast<float>(widthM * kPi)) * 0.5, kMinHalfAngle,
                                        kPi / 2.0 - kMinHalfAngle);
    const auto ka = static_cast<float>(std::tan(halfAngle) * a);
    const float k = ka / a;
    const float den = 1.0f + k;
    const float c = std::cos(static_cast<float>(frequencyM * kPi));
    const float b[3] = {(1.0f + ka * a) / den, -2.0f * c / den, (1.0f - ka * a) / den};
    const float as[3] = {1.0f, -2.0f * c / den, (1.0f - k) / den};
    for (float v : {b[0], b[1], b[2], as[1], as[2]}) {
        // The filter goes on with its previous coefficients, although update() has already stored
        // the new values.
        if (!std::isfinite(v))
            return;
    }
    filterM.setCoefficients(3, b, 3, as);
}

namespace engine::fx
{

GraphicEQ::GraphicEQ(ConnectionManager* manager)
    : InsertEffectAbs(manager)
{
    makeNumber(gainM, "Gain", 0, 0.5, 0);
    makeNumber(frequencyM, "Frequency", 1, 0.5, 1);
    makeNumber(widthM, "Q", 2, 0.5, 1);
    registerParameter(gainM);
    registerParameter(frequencyM);
    registerParameter(widthM);
    setAutomatedParameters({&gainM, &frequencyM, &widthM});
    registerFaces("ParamEQ", "ParamEQ");
}

GraphicEQ::~GraphicEQ()
{
    unregisterFaces();
}

void GraphicEQ::seekableStep(float& left, float& right, int64_t) noexcept
{
    const float gain = knob(gainM, 0.5f);
    const float w = knob(frequencyM, 0.5f);
    // The cube gives the low frequencies more of the knob's travel: 0.5 becomes 0.125, a centre of
    // about 2,756 Hz at 44,100 Hz.
    const auto frequency = static_cast<float>(static_cast<double>(w) * w * w);
    const float width = knob(widthM, 0.5f);
    // Updating before filtering replaces the band's built-in gain of 1.0 (+12 dB) with the knob's
    // value before any sample is heard.
    leftM.update(width, frequency, gain);
    rightM.update(width, frequency, gain);
    left = leftM.process(left);
    right = rightM.process(right);
}

void GraphicEQ::resetState() noexcept
{
    leftM.clear();
    rightM.clear();
}

} // namespace engine::fx
