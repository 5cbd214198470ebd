// TimelineContainer: the worker thread ("TimelineContainer thread"): seek preparation, clip activation, the stop at
// the timeline's end.
#include "engine/timeline/TimelineContainer.h"
#include "engine/timeline/TimelineItem.h"
#include "os/thread/SemaphoreIf.h"

#include <algorithm>

namespace engine::timeline
{

using os::thread::ScopedCriticalSection;

namespace
{

// The source position of timeline position `position` in a clip that starts at `start`.
int64_t sourcePositionIn(const TimelineItem& item, int64_t start, int64_t position)
{
    const double r = item.stretchRatio();
    return static_cast<int64_t>((static_cast<double>(position - start) + static_cast<double>(item.cutIn()) / r) * r);
}

} // namespace

void TimelineContainer::workerLoop()
{
    while (running_.load()) {
        // The audio thread never posts the semaphore (it would take the semaphore's mutex): it raises the wake
        // flag, which is looked at every few milliseconds.
        const bool posted = wake_.wait(kWorkerPollMilliseconds) == os::thread::kWaitTaken;
        if (!running_.load())
            break;
        const bool requested = wakeRequested_.exchange(false, std::memory_order_acq_rel);
        serviceLoopReaders(); // polled: the period read asks for loop readers without waking the worker
        serviceStart();       // polled: blocks arrive without waking the worker
        if (!posted && !requested)
            continue;

        (void)exportStep(); // the whole export, when one is requested
        int64_t target = 0;
        if (pendingSeek_.take(&target))
            prepareSeek(target);
        if (seekReady_.exchange(false) && seekTaken_.load())
            commitSeek(preparedTarget_.load());
        if (seekCommitted_.load(std::memory_order_acquire))
            continue;
        // Read after the seek is known to be applied, so that it is the target or a later play position.
        const int64_t q = lastPosition_.load(std::memory_order_relaxed);
        activateClips(q);
        const int64_t end = timelineEnd_.load();
        if (end < q) {
            stop(false);
            pendingSeek_.set(end, 0.0f);
            wake_.post();
            notifier_.post(TimelineNotification::onPlayStateChange(1));
        }
    }
    workerEnd_.post();
}

bool TimelineContainer::startDecodedAt(int64_t position)
{
    DoubleBufferedList<TimelineItem*>::Reader reader(clips_);
    for (TimelineItem* item : reader.list()) {
        const int64_t start = item->timelineStart();
        if (item->isPreview() || position < start || position >= start + item->timelineLength())
            continue;
        const int64_t source = sourcePositionIn(*item, start, position);
        const int64_t ahead = std::max(source, std::min(source + kStartReadyFrames, item->cutOut() - 1));
        if (!item->playReaderHoldsNow(source) || !item->playReaderHoldsNow(ahead))
            return false;
    }
    return true;
}

void TimelineContainer::serviceStart()
{
    std::lock_guard<std::mutex> guard(startLock_);
    if (!startPending_.load())
        return;
    const bool late =
        std::chrono::steady_clock::now() - startAsked_ > std::chrono::milliseconds(kStartWaitMilliseconds);
    if (!late && !startDecodedAt(playPosition()))
        return;
    // Started before the wait is cleared: isPlaying() must hold all along, or a deck asked to lead the sync just as
    // its start goes through would be refused as not playing.
    wrapper_.engine().start();
    startPending_.store(false);
}

void TimelineContainer::prepareSeek(int64_t target)
{
    {
        ScopedCriticalSection guard(seekWaitLock_);
        seekWait_.clear();
        seekPreparing_ = true;
    }
    preparedTarget_.store(target);
    seekTaken_.store(true);
    {
        DoubleBufferedList<TimelineItem*>::Reader reader(clips_);
        for (TimelineItem* item : reader.list()) {
            if (item->isPreview())
                continue;
            const int64_t start = item->timelineStart();
            if (target >= start && target < start + item->timelineLength()) {
                {
                    ScopedCriticalSection guard(seekWaitLock_);
                    seekWait_.push_back(item);
                }
                // A clip whose seek reader cannot be made (a track that no longer opens) is not waited for.
                if (!item->setSeekPosition(target - item->position()))
                    forgetSeekWait(item);
            } else {
                (void)item->setSeekPosition(-1);
            }
        }
    }
    ScopedCriticalSection guard(seekWaitLock_);
    seekPreparing_ = false;
    if (seekWait_.empty())
        seekReady_.store(true);
}

void TimelineContainer::commitSeek(int64_t target)
{
    // The clips under the target start playing there now, on this thread, so that the audio thread that applies the
    // seek neither creates readers nor edits the active list. The clip list is held for writing meanwhile, so that no
    // clip leaves the timeline while it is put on the active list.
    std::list<TimelineItem*>& clips = clips_.beginEdit();
    std::vector<TimelineItem*> playing;
    for (TimelineItem* item : clips) {
        if (item->isPreview())
            continue;
        const int64_t start = item->timelineStart();
        if (target >= start && target < start + item->timelineLength()) {
            item->setPlayMode(TimelineItem::kPlaying, sourcePositionIn(*item, start, target));
            playing.push_back(item);
        }
    }
    {
        std::vector<TimelineItem*>& active = active_.beginEdit();
        for (TimelineItem* item : playing) {
            if (std::find(active.begin(), active.end(), item) == active.end())
                active.push_back(item);
        }
        active_.commit();
    }
    clips_.commit();
    seekTarget_.store(target, std::memory_order_release);
    seekTaken_.store(false);
    seekCommitted_.store(true, std::memory_order_release);
    seeksToApply_.fetch_add(1, std::memory_order_acq_rel);
}

void TimelineContainer::activateClips(int64_t position)
{
    std::list<TimelineItem*>& clips = clips_.beginEdit();
    std::vector<TimelineItem*> near;
    std::vector<TimelineItem*> idle;
    int64_t end = 0;
    for (TimelineItem* item : clips) {
        const int64_t start = item->timelineStart();
        const int64_t stop = start + item->timelineLength();
        const bool preview = item->isPreview();
        if (!preview && position >= start && position < stop) {
            item->setPlayMode(TimelineItem::kPlaying, sourcePositionIn(*item, start, position));
            near.push_back(item);
        } else if (!preview && position >= start - kNearFrames && position < stop + kNearFrames) {
            item->setPlayMode(TimelineItem::kNear, sourcePositionIn(*item, start, position));
            near.push_back(item);
        } else {
            idle.push_back(item);
        }
        if (!preview)
            end = std::max(end, stop);
    }
    {
        std::vector<TimelineItem*>& active = active_.beginEdit();
        for (TimelineItem* item : near) {
            if (std::find(active.begin(), active.end(), item) == active.end())
                active.push_back(item);
        }
        active.erase(std::remove_if(active.begin(), active.end(),
                                    [&](TimelineItem* item) {
                                        if (std::find(idle.begin(), idle.end(), item) != idle.end())
                                            return true;
                                        const int64_t start = item->timelineStart();
                                        const int64_t stop = start + item->timelineLength();
                                        return position < start - kNearFrames || position >= stop + kNearFrames;
                                    }),
                     active.end());
        active_.commit();
    }
    // Idle after leaving the active list: the audio thread no longer reads them.
    for (TimelineItem* item : idle) {
        if (item->playMode() != TimelineItem::kIdle)
            item->setPlayMode(TimelineItem::kIdle, -1);
    }
    clips_.commit();
    timelineEnd_.store(end);
}

void TimelineContainer::seekReaderReady(TimelineItem* item, bool all)
{
    ScopedCriticalSection guard(seekWaitLock_);
    if (all)
        seekWait_.clear();
    else
        seekWait_.erase(std::remove(seekWait_.begin(), seekWait_.end(), item), seekWait_.end());
    if (seekWait_.empty() && !seekPreparing_ && seekTaken_.load()) {
        seekReady_.store(true);
        wake_.post();
    }
}

void TimelineContainer::forgetSeekWait(TimelineItem* item)
{
    ScopedCriticalSection guard(seekWaitLock_);
    const auto size = seekWait_.size();
    seekWait_.erase(std::remove(seekWait_.begin(), seekWait_.end(), item), seekWait_.end());
    if (seekWait_.size() != size && seekWait_.empty() && !seekPreparing_ && seekTaken_.load()) {
        seekReady_.store(true);
        wake_.post();
    }
}

} // namespace engine::timeline
