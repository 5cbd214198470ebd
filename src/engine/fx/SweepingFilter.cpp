/*
 * Filters each channel through four one-pole stages in a row, with the last stage's output fed
 * back to the input for resonance. seekableStep() turns the knobs into coefficients once per frame
 * and runs ladder() for left and right with the same ones; only the pole memories differ between
 * the channels.
 */
#include "engine/fx/SweepingFilter.h"

#include "engine/fx/DspGuards.h"

#include <algorithm>
#include <cmath>

namespace engine::fx
{
namespace
{

void makeMarker(EffectParameter& record, int32_t id, int32_t groupKind)
{
    record.nameM = String("Mode");
    record.idM = id;
    record.valueTypeM = 5;
    record.hasIntM = true;
    record.hasDoubleM = false;
    record.intValueM = 0;
    record.parameterTypeM = 0;
    record.groupKindM = groupKind;
}

} // namespace

SweepingFilter::SweepingFilter(ConnectionManager* manager)
    : InsertEffectAbs(manager)
{
    makeNumber(cutoffM, "Cutoff", 0, 1.0, 1);
    cutoffM.automationModeM = AutomationSmoothed;
    makeNumber(resonanceM, "Res", 1, 0.0, 1);
    resonanceM.automationModeM = AutomationSmoothed;
    makeMarker(modeOpenM, 2, 3);
    makeNumber(lowPassM, "LPF", 3, 1.0, 5);
    lowPassM.notAutomatableM = 1;
    makeNumber(highPassM, "HPF", 4, 0.0, 5);
    highPassM.notAutomatableM = 1;
    makeMarker(modeCloseM, 5, 4);
    for (EffectParameter* record : {&cutoffM, &resonanceM, &modeOpenM, &lowPassM, &highPassM, &modeCloseM})
        registerParameter(*record);
    setAutomatedParameters({&cutoffM, &resonanceM});
    registerFaces("SweepingFilter", "SweepingFilter");
}

SweepingFilter::~SweepingFilter()
{
    unregisterFaces();
}

void SweepingFilter::valueText(String& text, const EffectParameter& record, double value)
{
    AudioEffectAbs::valueText(text, record, value);
    // Compared by address, so a copy of the cutoff record gets no unit.
    if (&record == &cutoffM)
        text += " Hz";
}

float SweepingFilter::ladder(Poles& p, float x, float f, float fb, float g4, bool lowPass, float r) noexcept
{
    // The feedback is the last stage's output from the previous frame. g4 evens out the stages'
    // gain: each has 1.3 / f at 0 Hz, four give 2.8561 / f^4, and times 0.35013 f^4 that is about
    // 1.
    const float v = (x - p.out[3] * fb) * g4;
    const float decay = 1.0f - f;
    p.out[0] = dsp::flushed(v + 0.3f * p.in[0] + decay * p.out[0]);
    p.in[0] = v;
    p.out[1] = dsp::flushed(p.out[0] + 0.3f * p.in[1] + decay * p.out[1]);
    p.in[1] = p.out[0];
    p.out[2] = dsp::flushed(p.out[1] + 0.3f * p.in[2] + decay * p.out[2]);
    p.in[2] = p.out[1];
    p.out[3] = dsp::flushed(p.out[2] + 0.3f * p.in[3] + decay * p.out[3]);
    p.in[3] = p.out[2];
    const float y = lowPass ? p.out[3] : x - p.out[3];
    return (r + 1.0f) * y;
}

void SweepingFilter::seekableStep(float& left, float& right, int64_t) noexcept
{
    const float c = std::clamp(knob(cutoffM, 1.0f), 0.0f, 1.0f);
    if (c != lastCutoffM) { // three transcendental calls per change, not per frame
        const float e = std::exp(1.0f);
        // This is ((e + 1)^c - 1) / e to the power 1.4: c = 1 gives fc = 1 and f = 1.16, c = 0.5
        // about 0.22 and 0.26, and c = 0 gives 0, which the floor raises to 0.04.
        float fc = std::pow(std::exp(c * std::log(e + 1.0f)) / e - std::exp(0.0f) / e, 1.4f);
        if (!(fc > 0.04f))
            fc = 0.04f;
        frequencyM = 1.16f * fc;
        lastCutoffM = c;
    }
    const float f = frequencyM;
    float r = std::clamp(knob(resonanceM, 0.0f), 0.0f, 1.0f);
    const float l = knob(lowPassM, 1.0f);
    const bool lowPass = l > 0.5f;
    // Without feedback the ladder's gain at 0 Hz stays about 1, so subtracting it from the input
    // cancels the lows; resonance would lower that gain and let them through.
    if (!lowPass)
        r = 0.0f;
    // At full resonance the feedback falls from about 2.5 at the lowest cutoff to about 2.0 at the
    // highest.
    const float fb = (1.0f - 0.15f * f * f) * r * 2.5f;
    const float g4 = 0.35013f * f * f * f * f;
    left = ladder(leftM, left, f, fb, g4, lowPass, r);
    right = ladder(rightM, right, f, fb, g4, lowPass, r);
}

void SweepingFilter::resetState() noexcept
{
    // Only the pole memories are cleared; the cached frequency still belongs to its cutoff.
    leftM = Poles{};
    rightM = Poles{};
}

} // namespace engine::fx
