#pragma once

namespace engine::fx
{

// Something that changes a value of the position engine once per frame: a rate modifier changes the speed, a position
// modifier the play position (PositionEngine). The engine applies a modifier when it is not bypassed or when it is
// triggered.
//
// Threads: apply() runs on the thread that reads the engine (the deck's audio thread), one call per frame; it must not
// allocate, lock or wait. The setters may be called from any thread (control threads switch modifiers while the audio
// thread applies them); implementations keep what crosses threads in atomics.
class ParameterModifierIf
{
  public:
    virtual ~ParameterModifierIf() = default;

    // Stores a value whose meaning is the modifier's (the scratch modifier takes its sample rate from it).
    virtual void setValue(double value) = 0;
    virtual void setBypassed(bool bypassed) = 0;
    [[nodiscard]] virtual bool isBypassed() const = 0;
    // Sets the triggered flag.
    virtual void trigger() = 0;
    [[nodiscard]] virtual bool isTriggered() const = 0;
    // The modified value. `other` is the second value of the engine's frame (the position for a rate modifier, the
    // speed for a position modifier); `jump` and `locked` are the engine's jump and phase-locked flags, or null.
    [[nodiscard]] virtual double apply(double value, double other, bool* jump, bool* locked) noexcept = 0;
};

} // namespace engine::fx
