#pragma once

#include "base/primitives/String.h"
#include "engine/fx/EffectParameter.h"

#include <cstdint>
#include <vector>

namespace engine::fx
{

// An engine effect as the mixer, the effects unit and the deck timeline see it.
//
// Parameters are found by id inside the effect: every operation that takes a record acts on the effect's own record
// with the same idM and does nothing (or gives the neutral result stated) when the effect holds none. Knob values
// are positions from 0 to 1 that each effect maps to its own DSP values.
//
// Threads: the GUI, controller and deck threads call these operations; none of them is for the audio thread, which
// only reads the effect's node faces. The single-field setters take no lock (the audio thread may see the old value
// for one frame); the curve operations take the effect's critical section.
class AudioEffectIf
{
  public:
    virtual ~AudioEffectIf() = default;

    virtual void setSampleRate(double rate) = 0;
    [[nodiscard]] virtual double sampleRate() const = 0;
    // 1 bypassed (the faces pass their input mix through), 0 processing.
    virtual void setBypassed(int32_t bypassed) = 0;
    [[nodiscard]] virtual int32_t isBypassed() const = 0;

    // Appends a copy of every registered record, in registration order.
    virtual void getParameters(std::vector<EffectParameter>& parameters) = 0;
    // Assigns the effect's record with the argument's id to the argument.
    virtual void getParameter(EffectParameter& parameter) = 0;
    // A copy of the first record with that name; a default record when none has it.
    [[nodiscard]] virtual EffectParameter getParameter(const String& name) = 0;
    // Copies the three values and the three value flags of the argument into the effect's record with its id.
    virtual void setParameter(const EffectParameter& parameter) = 0;
    // The display text of the effect's record with the argument's id; without one, the argument's number.
    [[nodiscard]] virtual String valueText(const EffectParameter& parameter) = 0;

    // Whether the record has a curve.
    [[nodiscard]] virtual bool hasAutomation(const EffectParameter& parameter) = 0;
    // The record's curve, created empty when it has none; null without a matching record. The effect owns it; it
    // lives until clearAutomation() or the effect's end. Edit its points with beginEdit()/commit(), then call
    // markAutomationChanged().
    [[nodiscard]] virtual AutomationCurve* automation(const EffectParameter& parameter) = 0;
    // 0 static, 1 smoothed, 2 curve.
    virtual void setAutomationMode(const EffectParameter& parameter, int32_t mode) = 0;
    // The record's curve changed: its drawn path is rebuilt now, on the calling thread.
    virtual void markAutomationChanged(const EffectParameter& parameter) = 0;
    // Curve positions are divided by it (the clip's stretch ratio).
    virtual void setAutomationTimeScale(const EffectParameter& parameter, double timeScale) = 0;
    // Mode 0 and no curve.
    virtual void clearAutomation(const EffectParameter& parameter) = 0;

    // The name the effect was made under (set by its factory).
    [[nodiscard]] virtual const String& name() const = 0;
    virtual void setName(const String& name) = 0;
};

} // namespace engine::fx
