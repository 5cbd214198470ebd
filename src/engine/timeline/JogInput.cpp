/*
 * Turns jog moves and touch changes into timed events and replays them to the scratch modifier.
 * jogMove() and setJogTouch() append under the jog lock, each storing its distance from jogStamp_.
 * deliver() adds a release that is due, then empties the queue whether or not it passed the events
 * on.
 */
#include "engine/timeline/JogInput.h"

#include "engine/fx/ScratchPluginIf.h"

#include <algorithm>
#include <climits>

namespace engine::timeline
{
namespace
{

// Microseconds from `earlier` to `later`, limited to the int32 range (negative when `later` is earlier).
int64_t microsecondsBetween(const HighResolutionTimestamp& earlier, const HighResolutionTimestamp& later) noexcept
{
    const int64_t frequency = later.frequency > 0 ? later.frequency : 1;
    const double micro = static_cast<double>(later.counter - earlier.counter) * 1.0e6 / static_cast<double>(frequency);
    // The clamp keeps the callers' narrowing to int32_t lossless: a gap of 3,000 s, 3.0e9
    // microseconds, becomes 2,147,483,647.
    return static_cast<int64_t>(std::clamp(micro, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

} // namespace

JogInput::JogInput(fx::ScratchPluginIf& scratch)
    : scratch_(scratch)
{}

void JogInput::appendLocked(int32_t microseconds, int32_t value, bool touched) noexcept
{
    if (count_ >= kCapacity) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    events_[(head_ + count_) % kCapacity] = Event{microseconds, value, touched};
    ++count_;
}

void JogInput::jogMove(int value, HighResolutionTimestamp timestamp, int mode)
{
    const bool touched = mode == kTouchFromScratch ? scratch_.isTouched() : mode == kTouchedUntilIdle;
    os::thread::ScopedCriticalSection guard(lock_);
    const int64_t gap = microsecondsBetween(jogStamp_, timestamp);
    // Stored even when the move goes back in time, so the next gap is measured from this earlier
    // stamp.
    jogStamp_ = timestamp;
    if (gap < 0)
        return;
    appendLocked(static_cast<int32_t>(gap), value, touched);
    if (mode == kTouchedUntilIdle) {
        // Each mode 2 move restarts the release timer, counted from its arrival here, not from its
        // own timestamp.
        releasePending_ = true;
        releaseTime_ = HighResolutionTimestamp::now();
    }
}

void JogInput::setJogTouch(bool touched)
{
    scratch_.setTouched(touched);
    const HighResolutionTimestamp now = HighResolutionTimestamp::now();
    os::thread::ScopedCriticalSection guard(lock_);
    const int64_t gap = std::max<int64_t>(0, microsecondsBetween(jogStamp_, now));
    appendLocked(static_cast<int32_t>(gap), 0, touched);
}

void JogInput::deliver(HighResolutionTimestamp now) noexcept
{
    os::thread::ScopedCriticalSection guard(lock_);
    // With periods 6 and 12 ms after the last move, the second one queues the release, ahead of
    // the hand-over below, so it can go out in that same period.
    if (releasePending_ && HighResolutionTimestamp::elapsedMilliseconds(releaseTime_, now) > kReleaseMilliseconds) {
        releasePending_ = false;
        appendLocked(static_cast<int32_t>(std::max<int64_t>(0, microsecondsBetween(jogStamp_, now))), 0, false);
        jogStamp_ = now;
    }
    // A counter of 0 counts as no previous period, so events waiting then are dropped.
    const bool fresh =
        lastRead_.counter != 0 && HighResolutionTimestamp::elapsedMilliseconds(lastRead_, now) < kStaleMilliseconds;
    if (fresh) {
        for (int k = 0; k < count_; ++k) {
            const Event& event = events_[(head_ + k) % kCapacity];
            scratch_.addJogEvent(event.value, event.touched ? 1 : 0, event.microseconds);
        }
    }
    head_ = 0;
    count_ = 0;
    lastRead_ = now;
}

int JogInput::pendingEvents() const
{
    os::thread::ScopedCriticalSection guard(lock_);
    return count_;
}

} // namespace engine::timeline
