/*
 * Keeps a sliding window of source frames in one buffer, so that successive conversions pull only
 * the frames they do not hold yet. prepare finds the overlap from an absolute position,
 * prepareNext takes the tail of the previous window, and both leave moving or growing the bytes to
 * reserveKeeping. Both count the whole window as held on return, so the caller must fill the
 * pulled part before the next call. nextPeriod touches only the carried fraction, not the buffer.
 */
#include "engine/output/ResampleStaging.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace
{

constexpr size_t kAlignment = 16;

} // namespace

// A size that is not positive becomes a frame size of 0, which prepare and prepareNext reject
// before they divide by it.
ResampleStaging::ResampleStaging(int32_t channels, int32_t bytesPerSample) noexcept
    : bytesPerFrameM(channels > 0 && bytesPerSample > 0 ? channels * bytesPerSample : 0)
{}

ResampleStaging::~ResampleStaging()
{
    std::free(bufferM);
}

bool ResampleStaging::reserveKeeping(int64_t need, int64_t keepOffset, int64_t keepBytes)
{
    if (need > capacityM) {
        // Allocation only when a call needs more than any call before (caller's thread; a steady period size does
        // not come here after its first call).
        const auto rounded = static_cast<size_t>((need + kAlignment - 1) / kAlignment * kAlignment);
        // The old buffer stays until the kept bytes are copied; on failure it remains owned and
        // the callers drop the history.
        auto* grown = static_cast<uint8_t*>(std::aligned_alloc(kAlignment, rounded));
        if (grown == nullptr)
            return false;
        if (keepBytes > 0)
            std::memcpy(grown, bufferM + keepOffset, static_cast<size_t>(keepBytes));
        std::free(bufferM);
        bufferM = grown;
        // The unrounded size is stored: callers limit need to the int32 range, which rounding up
        // could exceed.
        capacityM = static_cast<int32_t>(need);
    } else if (keepBytes > 0 && keepOffset > 0) {
        // The ranges can overlap, hence memmove. At offset 0 the kept bytes are already in place.
        std::memmove(bufferM, bufferM + keepOffset, static_cast<size_t>(keepBytes));
    }
    return true;
}

ResampleStaging::Pull ResampleStaging::prepare(int64_t position, int32_t frames)
{
    const int64_t windowFrames = static_cast<int64_t>(frames > 0 ? frames : 0) + HistoryFrames;
    const int64_t need = windowFrames * bytesPerFrameM;
    if (bytesPerFrameM <= 0 || need > std::numeric_limits<int32_t>::max()) {
        hasHistoryM = false;
        usedM = 0;
        return {};
    }
    int64_t kept = 0;
    int64_t keepOffset = 0;
    // A step backward, or one past the end of the held window, keeps nothing and pulls the full
    // window. After 100 frames at position 0 the window holds 133; position 100 then keeps 33 and
    // pulls from frame 133.
    if (hasHistoryM && position >= positionM && position - positionM < usedM / bytesPerFrameM) {
        keepOffset = (position - positionM) * bytesPerFrameM;
        // A window smaller than the previous one keeps only what it can hold.
        kept = std::min<int64_t>(usedM - keepOffset, need);
    }
    if (!reserveKeeping(need, keepOffset, kept)) {
        hasHistoryM = false;
        usedM = 0;
        return {};
    }
    hasHistoryM = true;
    usedM = static_cast<int32_t>(need);
    positionM = position;
    const int64_t keptFrames = kept / bytesPerFrameM;
    return {position + keptFrames, static_cast<int32_t>(windowFrames - keptFrames), bufferM, capacityM,
            static_cast<int32_t>(kept)};
}

ResampleStaging::Pull ResampleStaging::prepareNext(int32_t frames)
{
    const int64_t windowFrames = static_cast<int64_t>(frames > 0 ? frames : 0) + HistoryFrames;
    const int64_t need = windowFrames * bytesPerFrameM;
    if (bytesPerFrameM <= 0 || need > std::numeric_limits<int32_t>::max()) {
        hasHistoryM = false;
        usedM = 0;
        return {};
    }
    int64_t kept = 0;
    int64_t keepOffset = 0;
    if (hasHistoryM) {
        kept = static_cast<int64_t>(HistoryFrames) * bytesPerFrameM;
        // Not negative, since even a call for 0 frames made a window of 33.
        keepOffset = usedM - kept;
    }
    if (!reserveKeeping(need, keepOffset, kept)) {
        hasHistoryM = false;
        usedM = 0;
        return {};
    }
    // The buffer now starts where the previous window's last 33 frames began; a later prepare measures from there.
    positionM = hasHistoryM ? positionM + keepOffset / bytesPerFrameM : 0;
    // Set after the position is updated, because that line still needs to know whether there was a
    // previous window.
    hasHistoryM = true;
    usedM = static_cast<int32_t>(need);
    return {0, static_cast<int32_t>(windowFrames - kept / bytesPerFrameM), bufferM, capacityM,
            static_cast<int32_t>(kept)};
}

void ResampleStaging::release() noexcept
{
    std::free(bufferM);
    bufferM = nullptr;
    capacityM = 0;
    hasHistoryM = false;
    positionM = 0;
    usedM = 0;
    carriedM = 0.0;
}

ResampleStaging::Period ResampleStaging::nextPeriod(int32_t outputFrames, double step) noexcept
{
    // Written as a negation so that a NaN step is rejected too.
    if (outputFrames <= 0 || !(step > 0.0) || !std::isfinite(step))
        return {0, carriedM};
    const double total = carriedM + outputFrames * step;
    const double whole = std::floor(total);
    if (whole > static_cast<double>(std::numeric_limits<int32_t>::max() - HistoryFrames))
        return {0, carriedM};
    const Period period{static_cast<int32_t>(whole), carriedM};
    // With step 1.5 and 5 output frames, the first period takes 7 source frames and carries 0.5;
    // the next starts at 0.5, takes 8 and carries 0, making 15 for 10 frames.
    carriedM = total - whole;
    return period;
}
