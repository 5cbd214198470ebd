/*
 * Delays a signal by keeping past values in a ring, with the read position trailing the write
 * position by delayM. process() moves both together, so only setDelay() changes the distance.
 */
#include "engine/fx/DelayLine.h"

#include <algorithm>

namespace engine::fx
{

DelayLine::DelayLine(uint32_t delay, uint32_t maximumDelay)
{
    if (maximumDelay == 0)
        return;
    ringM.assign(static_cast<size_t>(maximumDelay) + 1, 0.0);
    setDelay(delay);
}

void DelayLine::setDelay(uint32_t frames) noexcept
{
    if (frames == delayM || ringM.empty())
        return;
    const uint32_t size = capacity();
    delayM = std::min(frames, size - 1);
    // The second branch wraps without going below 0 in unsigned arithmetic: size 6, write position
    // 2 and delay 4 give 2 + 6 - 4 = 4.
    readM = writeM >= delayM ? writeM - delayM : writeM + size - delayM;
}

double DelayLine::process(double x) noexcept
{
    if (ringM.empty()) {
        lastOutputM = x;
        return x;
    }
    const uint32_t size = capacity();
    // Stored before the read, so that delay 0 returns x itself.
    ringM[writeM] = x;
    if (++writeM == size)
        writeM = 0;
    const double y = ringM[readM];
    if (++readM == size)
        readM = 0;
    lastOutputM = y;
    return y;
}

double DelayLine::peekNext() const noexcept
{
    return ringM.empty() ? 0.0 : ringM[readM];
}

void DelayLine::clear() noexcept
{
    std::fill(ringM.begin(), ringM.end(), 0.0);
}

void DelayLine::reset() noexcept
{
    clear();
    lastOutputM = 0.0;
}

} // namespace engine::fx
