/*
 * Scales stereo input by twice a knob position and reports its settings as records built on
 * demand, registering none with the base. Setters write atomics that the audio path reads without
 * a lock. setKnob() keeps the knob position and its dB figure together.
 */
#include "engine/fx/AutoGain.h"

#include "engine/fx/ParameterRecords.h"

namespace engine::fx
{
namespace
{

constexpr auto kRelaxed = std::memory_order_relaxed;
constexpr int32_t kModeId = 0;
constexpr int32_t kGainId = 1;
constexpr int32_t kResetId = 2;
constexpr int32_t kIntervalId = 3;

} // namespace

AutoGain::AutoGain(ConnectionManager* connections)
    : intervalM(records::truncatedInt32(sampleRate() * 0.25))
    , facesM(*this, connections, "AutoGain", kBuiltInStage, NodeFaceRegistration::Faces::Plain)
{
    setKnob(0.5f);
}

// Two slopes meet at 0 dB: knob 0.25 gives -20 and 0.75 gives +5. processFrame() does not use this
// figure.
float AutoGain::gainInDb(float knob) noexcept
{
    if (knob < 0.5f)
        return knob * 2.0f * 40.0f - 40.0f;
    return (knob - 0.5f) * 2.0f * 10.0f;
}

void AutoGain::setKnob(float knob) noexcept
{
    knobM.store(knob, kRelaxed);
    gainDbM.store(gainInDb(knob), kRelaxed);
}

void AutoGain::getParameters(std::vector<EffectParameter>& parameters)
{
    EffectParameter record;
    records::makeInteger(record, "Mode", kModeId, modeM.load(kRelaxed));
    // push_back copies, so the one local record can be refilled for the next entry.
    parameters.push_back(record);
    records::makeNumber(record, "Gain", kGainId, gainDbM.load(kRelaxed));
    parameters.push_back(record);
    records::makeInteger(record, "Reset", kResetId, 0);
    parameters.push_back(record);
    records::makeInteger(record, "Interval", kIntervalId, intervalM.load(kRelaxed));
    parameters.push_back(record);
}

void AutoGain::getParameter(EffectParameter& parameter)
{
    switch (parameter.idM) {
    case kModeId:
        records::storeInteger(parameter, modeM.load(kRelaxed));
        break;
    case kGainId:
        records::storeNumber(parameter, knobM.load(kRelaxed));
        break;
    case kResetId:
        records::storeInteger(parameter, 0);
        break;
    case kIntervalId:
        records::storeInteger(parameter, intervalM.load(kRelaxed));
        break;
    default:
        break;
    }
}

void AutoGain::setParameter(const EffectParameter& parameter)
{
    const double value = records::numberOf(parameter);
    switch (parameter.idM) {
    case kModeId:
        modeM.store(records::truncatedInt32(value), kRelaxed);
        break;
    case kGainId:
        // Expects a knob position, as getParameter() returns by id, not the dB figure listed by
        // getParameters().
        setKnob(static_cast<float>(value));
        break;
    case kIntervalId:
        intervalM.store(records::truncatedInt32(value), kRelaxed);
        break;
    default: // "Reset" is accepted and changes nothing; other ids are not this effect's
        break;
    }
}

void AutoGain::processFrame(float& left, float& right) noexcept
{
    // Read once, so both channels of a frame get the same gain.
    const float gain = 2.0f * knobM.load(kRelaxed);
    left *= gain;
    right *= gain;
}

int AutoGain::process(float* buffer, int bytes) noexcept
{
    return readPerFrame(buffer, bytes);
}

} // namespace engine::fx
