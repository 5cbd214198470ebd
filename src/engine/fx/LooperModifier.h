#pragma once

#include "engine/fx/ParameterModifierAbs.h"

#include <atomic>
#include <cstdint>

namespace engine::fx
{

// The loop of a deck: a position modifier that folds the play position back into [loop start, loop end) and keeps the
// virtual position, where playback would be without the loop (the deck continues there when a rolled loop ends).
// Bypassed at construction; the deck switches the loop on by clearing the bypass, which lets the next frame enter the
// loop.
//
// Threads: apply() on the audio thread; the loop points, the limit and the bypass switch from control threads. Every
// field that crosses threads is an atomic (a frame sees the old or the new value).
class LooperModifier : public ParameterModifierAbs
{
  public:
    LooperModifier() noexcept;

    // false: the next applied frame enters the loop. true: also clears the triggered flag.
    void setBypassed(bool bypassed) override;

    // Position modifier step (position, speed): see the class comment. A triggered looper only tracks the virtual
    // position, unless it is entering the loop. The loop end is not played: a loop of n frames lasts n frames per
    // pass at rate 1 and n / rate frames at any rate, the overshoot of the step that crosses the end carried into the
    // next pass. The loop counts every fold; with a limit, it stops folding after that many loops and the position
    // runs on.
    [[nodiscard]] double apply(double position, double speed, bool* jump, bool* locked) noexcept override;

    void setLoopStart(int64_t frame) noexcept { loopStartM.store(frame, std::memory_order_relaxed); }
    void setLoopEnd(int64_t frame) noexcept { loopEndM.store(frame, std::memory_order_relaxed); }
    [[nodiscard]] int64_t loopStart() const noexcept { return loopStartM.load(std::memory_order_relaxed); }
    [[nodiscard]] int64_t loopEnd() const noexcept { return loopEndM.load(std::memory_order_relaxed); }
    // 0: no limit. Setting a limit starts its count again.
    void setLoopLimit(int32_t limit) noexcept;
    [[nodiscard]] int32_t loopLimit() const noexcept { return loopLimitM.load(std::memory_order_relaxed); }
    [[nodiscard]] int32_t loopsDone() const noexcept { return loopsDoneM.load(std::memory_order_relaxed); }
    // Where playback would be without the loop.
    [[nodiscard]] double virtualPosition() const noexcept { return virtualPositionM.load(std::memory_order_relaxed); }

  private:
    // Folds `position` back into the loop when it left it; true when it did.
    static bool fold(double& position, double start, double end, double speed) noexcept;

    std::atomic<double> virtualPositionM{0.0};
    std::atomic<int64_t> loopStartM{0};
    std::atomic<int64_t> loopEndM{44100};
    std::atomic<int32_t> loopLimitM{0};
    std::atomic<int32_t> loopsDoneM{0};
    std::atomic<bool> enteringM{false};
};

} // namespace engine::fx
