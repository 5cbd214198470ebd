/*
 * Keeps a playback position inside a loop by jumping from one bound to the other, and tracks in
 * virtualPositionM where playback would be without the jumps. setBypassed(false) raises enteringM;
 * the next apply() picks it up and restarts the virtual position from the real one.
 */
#include "prisk/fx/LooperModifier.h"

namespace prisk::fx
{

LooperModifier::LooperModifier() noexcept
    : ParameterModifierAbs(true)
{}

void LooperModifier::setBypassed(bool bypassed)
{
    if (bypassed)
        clearTriggered();
    else
        enteringM.store(true, std::memory_order_release);
    ParameterModifierAbs::setBypassed(bypassed);
}

void LooperModifier::setLoopLimit(int32_t limit) noexcept
{
    loopLimitM.store(limit, std::memory_order_relaxed);
    loopsDoneM.store(0, std::memory_order_relaxed);
}

double LooperModifier::apply(double position, double speed, bool*, bool*) noexcept
{
    bool entering = enteringM.load(std::memory_order_acquire);
    if (isTriggered()) {
        virtualPositionM.store(position + speed, std::memory_order_relaxed);
        if (!entering)
            return position;
        clearTriggered();
    }
    double virtualPosition = virtualPositionM.load(std::memory_order_relaxed);
    if (entering) {
        enteringM.store(false, std::memory_order_release);
        // One step back, since speed is added again at the end: position 100 at speed 2 gives 98
        // here and stores 100.
        virtualPosition = position - speed;
    }
    const int32_t limit = loopLimitM.load(std::memory_order_relaxed);
    const int32_t done = loopsDoneM.load(std::memory_order_relaxed);
    // A limit of 0 loops without end; with 2, the third crossing is let through.
    if (limit == 0 || done < limit) {
        const auto start = static_cast<double>(loopStartM.load(std::memory_order_relaxed));
        const auto end = static_cast<double>(loopEndM.load(std::memory_order_relaxed));
        if (position < start) {
            position = end;
            loopsDoneM.store(done + 1, std::memory_order_relaxed);
        } else if (position > end) {
            position = start;
            loopsDoneM.store(done + 1, std::memory_order_relaxed);
        }
    }
    virtualPositionM.store(virtualPosition + speed, std::memory_order_relaxed);
    return position;
}

} // namespace prisk::fx
