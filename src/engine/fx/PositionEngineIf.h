#pragma once

namespace engine::fx
{

class ParameterModifierIf;

// Decides, frame by frame, which source position a deck or a clip plays: a play position advanced by a rate (source
// frames per output frame), changed by rate modifiers and folded by position modifiers (PositionEngine).
//
// Threads: the frame work (position(true), speed(true), positions(), relativePositions()) runs on the thread that reads
// the engine; setRate(), start(), stop() and the modifier slots may be set from any thread; the getters read atomics.
class PositionEngineIf
{
  public:
    static constexpr int kModifierSlots = 5;

    virtual ~PositionEngineIf() = default;

    // Position, speed and the carried fraction to 0. On the reading thread, or while the engine is not read.
    virtual void reset() noexcept = 0;
    // The position, after one frame when `advance` is set.
    [[nodiscard]] virtual double position(bool advance) noexcept = 0;
    // The speed of the last frame (its position increment), after one frame when `advance` is set.
    [[nodiscard]] virtual double speed(bool advance) noexcept = 0;
    // Writes `count` positions, each the position before one frame.
    virtual void positions(double* out, int count) noexcept = 0;
    // Like positions(), but starting at the carried fraction of the previous call: the values grow by each frame's
    // increment. `min` and `max` receive the extremes; the fraction of the last value is carried and returned.
    virtual double relativePositions(double* out, int count, double* min, double* max) noexcept = 0;
    virtual void setRate(double rate) noexcept = 0;
    [[nodiscard]] virtual double rate() const noexcept = 0;
    virtual void start() noexcept = 0;
    virtual void stop() noexcept = 0;
    [[nodiscard]] virtual bool isPlaying() const noexcept = 0;
    // Slots 0 to 4; false for another index or a null modifier (a slot cannot be emptied). The modifier is borrowed
    // and outlives the engine's use of it. Reading another index gives null.
    virtual bool setRateModifier(ParameterModifierIf* modifier, int index) noexcept = 0;
    [[nodiscard]] virtual ParameterModifierIf* rateModifier(int index) const noexcept = 0;
    virtual bool setPositionModifier(ParameterModifierIf* modifier, int index) noexcept = 0;
    [[nodiscard]] virtual ParameterModifierIf* positionModifier(int index) const noexcept = 0;
};

} // namespace engine::fx
