/*
 * Adds a reverberated copy of each channel to that channel, one sample pair per call. Both step
 * methods first read the knobs and hand the decay to the two reverberators, so a change acts on
 * the same sample; while the time stays the same, setT60() skips the recomputation.
 */
#include "engine/fx/Reverb.h"

namespace engine::fx
{

Reverb::Reverb(ConnectionManager* manager)
    : InsertEffectAbs(manager)
    , leftM(1.0f, static_cast<uint64_t>(workingSampleRate()))
    , rightM(1.0f, static_cast<uint64_t>(workingSampleRate()))
{
    makeNumber(decayM, "Decay", 0, 1.0, 1);
    makeNumber(mixM, "Mix", 2, 0.5, 1);
    registerParameter(decayM);
    registerParameter(mixM);
    setAutomatedParameters({&decayM, &mixM});
    registerFaces("Reverb", "Reverb");
}

Reverb::~Reverb()
{
    unregisterFaces();
}

void Reverb::setDecay(float decay) noexcept
{
    // The comparison is also false for NaN, which gives 0; a decay of 0.25 gives 2.5 seconds.
    const float seconds = decay > 0.0f ? decay * 10.0f : 0.0f;
    leftM.setT60(seconds);
    rightM.setT60(seconds);
}

void Reverb::seekableStep(float& left, float& right, int64_t) noexcept
{
    setDecay(knob(decayM, 1.0f));
    const double mix = knob(mixM, 0.5f);
    // Each output mixes both wet values, so both are taken before either channel is overwritten.
    const auto eL = static_cast<float>(leftM.process(left));
    const auto eR = static_cast<float>(rightM.process(right));
    left = static_cast<float>((0.9 * eL + 0.1 * eR) * mix + left);
    right = static_cast<float>((0.1 * eL + 0.9 * eR) * mix + right);
}

void Reverb::plainStep(float& left, float& right) noexcept
{
    setDecay(knob(decayM, 1.0f));
    const double mix = knob(mixM, 0.5f);
    left = static_cast<float>(leftM.process(left) * mix + left);
    right = static_cast<float>(rightM.process(right) * mix + right);
}

void Reverb::resetState() noexcept
{
    leftM.clear();
    rightM.clear();
}

} // namespace engine::fx
