/*
 * Filters a stereo signal with one knob: low-pass below the middle, high-pass above it, untouched
 * at exactly 0.5. Each step settles the histories and coefficients for the knob's position before
 * it filters. The channels use equal coefficients but keep separate histories.
 */
#include "engine/fx/ComboFilter.h"

#include "engine/fx/DspGuards.h"

#include <cmath>

// The histories shift before x is stored, so index 0 is the current frame and 1 and 2 are the
// feedback terms.
float ComboFilterStage::step(float x) noexcept
{
    inputHistory[2] = inputHistory[1];
    inputHistory[1] = inputHistory[0];
    outputHistory[2] = outputHistory[1];
    outputHistory[1] = outputHistory[0];
    inputHistory[0] = x;
    float y = x * b[0];
    for (size_t j = 1; j <= 2; ++j)
        y = inputHistory[j] * b[j] - outputHistory[j] * a[j] + y;
    y = y / a[0];
    outputHistory[0] = engine::fx::dsp::flushed(y);
    return y;
}

void ComboFilterStage::clearHistory() noexcept
{
    inputHistory.fill(0.0f);
    outputHistory.fill(0.0f);
}

namespace engine::fx
{
namespace
{

constexpr float kNeutral = 0.5f;
const double kPi = 4.0 * std::atan(1.0);

} // namespace

ComboFilter::ComboFilter(ConnectionManager* manager)
    : InsertEffectAbs(manager)
{
    makeNumber(knobM, "Knob", 0, kNeutral, 0);
    registerParameter(knobM);
    setAutomatedParameters({&knobM});
    registerFaces("ComboFilter", "ComboFilter");
}

ComboFilter::~ComboFilter()
{
    unregisterFaces();
}

void ComboFilter::seekableStep(float& left, float& right, int64_t) noexcept
{
    const float m = knob(knobM, kNeutral);
    if (m == kNeutral) {
        // Recorded here so that leaving the middle counts as a knob change and computes
        // coefficients.
        lastKnobM = m;
        return;
    }
    const bool lowPass = m < kNeutral;
    // Old history does not fit a very different filter: 0.30 to 0.45 clears it, 0.30 to 0.35 keeps
    // it.
    if (lowPass != lowPassM || std::fabs(lastKnobM - m) > 0.1) {
        leftM.clearHistory();
        rightM.clearHistory();
    }
    if (m != lastKnobM) // the coefficients depend on m alone
        computeCoefficients(m, lowPass);
    left = leftM.step(left);
    right = rightM.step(right);
    lowPassM = lowPass;
    lastKnobM = m;
}

void ComboFilter::computeCoefficients(float m, bool lowPass) noexcept
{
    // The cutoff as a share of the sample rate, rising with the knob on both sides: 0.25 and 0.75
    // each give 0.0625. The upper limit stays clear of 0.5, where the tangent below has its pole.
    float u = lowPass ? static_cast<float>(static_cast<double>(m) * m * m / 0.25)
                      : static_cast<float>(std::pow(static_cast<double>(m - kNeutral), 3.0) / 0.25);
    if (u < 0.0002f)
        u = 0.0002f;
    if (u > 0.45f)
        u = 0.45f;
    const auto k = static_cast<float>(std::tan(static_cast<double>(u) * kPi));
    const float k2 = k * k;
    const auto d = static_cast<float>(1.0 / static_cast<double>(2.0f * k2 + k + 2.0f));
    // Gain is 1 at zero frequency for the low-pass and at half the sample rate for the high-pass.
    if (lowPass)
        leftM.b = {2.0f * k2 * d, 4.0f * k2 * d, 2.0f * k2 * d};
    else
        leftM.b = {2.0f * d, -4.0f * d, 2.0f * d};
    leftM.a = {1.0f, 4.0f * (k2 - 1.0f) * d, (2.0f * k2 - k + 2.0f) * d};
    rightM.b = leftM.b;
    rightM.a = leftM.a;
}

// The coefficients stay, as they still match lastKnobM.
void ComboFilter::resetState() noexcept
{
    leftM.clearHistory();
    rightM.clearHistory();
}

} // namespace engine::fx
