// TimelineContainer: loops. The control threads set loop points and switch the loop; the period read (audio thread)
// turns pending points into a running loop and applies a pending length; the worker places the clips' loop readers.
#include "engine/timeline/TimelineContainer.h"
#include "engine/timeline/TimelineItem.h"

#include <cmath>
#include <cstdlib>

namespace engine::timeline
{

void TimelineContainer::setLoopIn(int64_t position)
{
    wrapper_.looper().setLoopStart(position);
    loopIn_.store(position);
}

void TimelineContainer::setLoopOut(int64_t position)
{
    wrapper_.looper().setLoopEnd(position);
    loopOut_.store(position);
}

void TimelineContainer::markLoopChanged()
{
    wrapper_.looper().trigger();
}

void TimelineContainer::setLoopNearPosition(int64_t loopIn, int64_t loopOut)
{
    const auto x = static_cast<double>(static_cast<int64_t>(wrapper_.engine().position(false)));
    // Less than one second (44,100 frames) from the play position (in double: no overflow for far points).
    const auto near = [x](int64_t point) { return std::fabs(static_cast<double>(point) - x) < 44100.0; };
    if (!near(loopIn) && !near(loopOut))
        return;
    // The period read takes the pair once loop in is set: loop out is stored first.
    pendingLoopIn_.store(-1);
    pendingLoopOut_.store(loopOut);
    pendingLoopIn_.store(loopIn);
    hasLoop_.store(true);
}

void TimelineContainer::setPendingLoopLength(int64_t length)
{
    pendingLoopLength_.store(length);
}

void TimelineContainer::setLoopEnabled(bool on)
{
    if (!on) {
        pendingLoopIn_.store(-1);
        pendingLoopOut_.store(-1);
    }
    fx::LooperModifier& looper = wrapper_.looper();
    const bool wasOn = !looper.isBypassed();
    looper.setBypassed(!on);
    const bool roll = loopRoll_.load();
    if (on) {
        rollCreateAt_.store(static_cast<int64_t>(wrapper_.engine().position(false)));
        requestLoopWork(kPlaceLoopIn | kPlaceLoopOut | (roll ? kCreateRollReaders : 0u));
    } else if (roll && wasOn) {
        // Where the deck would be without the loop. A loop that was not running has no such place (its virtual
        // position is stale): the deck stays where it is.
        rollSeekPending_.store(true);
        pendingSeek_.set(static_cast<int64_t>(looper.virtualPosition()), 0.0f);
        wakeWorker();
    }
    hasLoop_.store(on);
    notifier_.post(TimelineNotification::onTimelineLoopingChange(on, loopIn_.load(), loopOut_.load()));
}

// ---- audio thread -------------------------------------------------------------------------------------------------

void TimelineContainer::postLoopStateFromPeriod() noexcept
{
    const bool posted = notifier_.tryPost(
        TimelineNotification::onTimelineLoopingChange(hasLoop_.load(), loopIn_.load(), loopOut_.load()));
    // Without room in the queue the news goes out with a later period.
    loopNoticeDue_.store(!posted, std::memory_order_relaxed);
}

void TimelineContainer::switchLoopOnFromPeriod() noexcept
{
    wrapper_.looper().setBypassed(false);
    hasLoop_.store(true);
    postLoopStateFromPeriod();
}

void TimelineContainer::maintainLoop() noexcept
{
    if (loopNoticeDue_.load(std::memory_order_relaxed))
        postLoopStateFromPeriod();
    fx::LooperModifier& looper = wrapper_.looper();
    const auto x = static_cast<int64_t>(wrapper_.engine().position(false));

    int64_t in = pendingLoopIn_.load();
    const int64_t out = pendingLoopOut_.load();
    if (in != -1 && out != -1 && x >= in) {
        // Taken only if no newer pair was armed meanwhile (that one waits for the next period).
        if (pendingLoopIn_.compare_exchange_strong(in, -1)) {
            pendingLoopOut_.store(-1);
            loopIn_.store(in);
            loopOut_.store(out);
            looper.setLoopStart(in);
            looper.setLoopEnd(out);
            rollCreateAt_.store(x);
            requestLoopWork(kPlaceLoopIn | kPlaceLoopOut | (loopRoll_.load() ? kCreateRollReaders : 0u));
            switchLoopOnFromPeriod();
        }
    }

    int64_t length = pendingLoopLength_.load();
    if (length != -1) {
        const int64_t start = loopIn_.load();
        if (x >= start && x < start + length && pendingLoopLength_.compare_exchange_strong(length, -1)) {
            loopOut_.store(start + length);
            looper.setLoopEnd(start + length);
            requestLoopWork(kPlaceLoopOut);
            postLoopStateFromPeriod();
        }
    }

    if (loopRoll_.load() && hasLoop_.load()) {
        // The roll readers follow the virtual position in steps of the worker's wake distance: their window starts
        // further back than that, so the position stays inside it.
        const auto v = static_cast<int64_t>(looper.virtualPosition());
        if (lastRollMove_ == INT64_MIN || std::llabs(v - lastRollMove_) >= kWakeDistanceFrames) {
            lastRollMove_ = v;
            rollMoveTo_.store(v);
            requestLoopWork(kMoveRollReaders);
        }
    }
}

// ---- worker thread ------------------------------------------------------------------------------------------------

void TimelineContainer::serviceLoopReaders()
{
    const uint32_t work = loopWork_.exchange(0, std::memory_order_acq_rel);
    if (work == 0)
        return;
    const int64_t in = loopIn_.load();
    const int64_t out = loopOut_.load();
    const int64_t rollAt = rollCreateAt_.load();
    const int64_t moveTo = rollMoveTo_.load();
    DoubleBufferedList<TimelineItem*>::Reader reader(clips_);
    for (TimelineItem* clip : reader.list()) {
        const int64_t p = clip->position();
        if ((work & kPlaceLoopIn) != 0 && covers(*clip, in))
            clip->setLoopInReader(in - p);
        if ((work & kPlaceLoopOut) != 0 && covers(*clip, out))
            clip->setLoopOutReader(out - p);
        if ((work & kCreateRollReaders) != 0 && covers(*clip, rollAt))
            clip->setLoopRollReader(rollAt - p, true);
        if ((work & kMoveRollReaders) != 0 && covers(*clip, moveTo))
            clip->setLoopRollReader(moveTo - p, false);
    }
}

} // namespace engine::timeline
