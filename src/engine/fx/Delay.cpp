/*
 * Adds a tempo-synced, repeating echo to each channel. Every frame seekableStep() sets both line
 * lengths from the beat and the LFO, then peeks at each echo, feeds it back into its line with the
 * dry input, and mixes it into the output.
 */
#include "engine/fx/Delay.h"

#include "engine/fx/DspGuards.h"

#include <algorithm>
#include <cmath>

namespace engine::fx
{

Delay::Delay(ConnectionManager* manager)
    : InsertEffectAbs(manager)
{
    makeNumber(amountM, "Amount", 0, 0.5, 1);
    makeNumber(feedbackM, "FB", 1, 0.0, 1);
    makeNumber(lengthM, "Length", 2, 0.5, 1);
    registerParameter(amountM);
    registerParameter(feedbackM);
    registerParameter(lengthM);
    setAutomatedParameters({&amountM, &feedbackM, &lengthM});
    lfoM.setShape(3);
    lfoM.setDepth(10.0);
    lfoM.setOffset(10.0);
    lfoM.setFrequency(0.5);
    lfoM.setInverted(false);
    registerFaces("Delay", "Delay");
}

Delay::~Delay()
{
    unregisterFaces();
}

void Delay::valueText(String& text, const EffectParameter& record, double value)
{
    AudioEffectAbs::valueText(text, record, value);
    if (&record == &amountM)
        text += " db";
}

void Delay::seekableStep(float& left, float& right, int64_t) noexcept
{
    const float length = knob(lengthM, 0.5f);
    // A beat of 30,000 frames x 4 would be 120,000 and is cut to 88,200. Adding the right side's
    // 20 gives 88,220, still within kMaximumDelay.
    const float d = std::min(static_cast<float>(beatLength()) * fractionOf(length), kLengthCap);
    const auto n = static_cast<uint32_t>(std::trunc(d));
    leftM.setDelay(n);
    const double m = lfoM.next(true); // 0..20
    rightM.setDelay(n + static_cast<uint32_t>(std::trunc(m)));
    const float amount = knob(amountM, 0.5f);
    const float fb = std::clamp(knob(feedbackM, 0.0f), 0.0f, 1.0f);
    // The echo is needed before the line is fed, because the stored value contains it; hence the
    // peek, with the result of process() dropped.
    const auto tL = static_cast<float>(leftM.peekNext());
    leftM.process(dsp::flushed(static_cast<float>(tL * fb + left)));
    const auto tR = static_cast<float>(rightM.peekNext());
    rightM.process(dsp::flushed(static_cast<float>(tR * fb + right)));
    left = tL * amount + left;
    right = tR * amount + right;
}

void Delay::resetState() noexcept
{
    leftM.reset();
    rightM.reset();
}

} // namespace engine::fx
