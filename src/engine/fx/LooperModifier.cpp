#include "engine/fx/LooperModifier.h"

#include <cmath>

namespace engine::fx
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

// The loop plays [start, end): a pass of a loop n frames long lasts n frames at rate 1 and n / rate frames at any
// other rate, because the part of a frame's step that crosses a loop point is carried into the next pass. A position
// that lies further outside than one step (the loop was switched on or moved away from the play position) goes to the
// loop point it passed, as a new start. A loop without length folds without carry: past its end to its start, before
// its start to its end.
bool LooperModifier::fold(double& position, double start, double end, double speed) noexcept
{
    const double length = end - start;
    if (!(length > 0.0)) {
        if (position > end) {
            position = start;
            return true;
        }
        if (position < start) {
            position = end;
            return true;
        }
        return false;
    }
    const double step = std::fabs(speed);
    if (position >= end) {
        const double over = position - end;
        position = over <= step ? start + std::fmod(over, length) : start;
        return true;
    }
    if (position < start) {
        const double under = start - position;
        position = under <= step ? end - std::fmod(under, length) : end;
        if (position >= end) // a step of whole loops
            position = start;
        return true;
    }
    return false;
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
        virtualPosition = position - speed;
    }
    const int32_t limit = loopLimitM.load(std::memory_order_relaxed);
    const int32_t done = loopsDoneM.load(std::memory_order_relaxed);
    if (limit == 0 || done < limit) {
        const auto start = static_cast<double>(loopStartM.load(std::memory_order_relaxed));
        const auto end = static_cast<double>(loopEndM.load(std::memory_order_relaxed));
        if (fold(position, start, end, speed))
            loopsDoneM.store(done + 1, std::memory_order_relaxed);
    }
    virtualPositionM.store(virtualPosition + speed, std::memory_order_relaxed);
    return position;
}

} // namespace engine::fx
