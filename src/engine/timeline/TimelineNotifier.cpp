#include "engine/timeline/TimelineNotifier.h"

#include "base/primitives/String.h"
#include "engine/timeline/RemovalHandOver.h"
#include "engine/timeline/TimelineContainerPositionCallbackIf.h"
#include "engine/timeline/TimelineContainerStateCallbackIf.h"
#include "engine/timeline/TimelineContainerVisualCallbackIf.h"
#include "os/file/DebugLog.h"
#include "os/file/LogFile.h"
#include "os/thread/Thread.h"

#include <cstdio>

namespace engine::timeline
{

using os::thread::ScopedCriticalSection;

TimelineNotifier::TimelineNotifier(uint32_t capacity, LogLine logLine)
    : queue_(capacity)
    , logLine_(std::move(logLine))
    , thread_(std::make_unique<os::thread::Thread>(String("")))
{
    thread_->bind(this, &TimelineNotifier::run);
    started_ = thread_->start();
    if (!started_)
        log_message("", "TimelineNotifier: could not start the notification thread");
}

TimelineNotifier::~TimelineNotifier()
{
    shutdown();
}

void TimelineNotifier::setPositionCallback(TimelineContainerPositionCallbackIf* callback)
{
    ScopedCriticalSection guard(positionLock_);
    positionCallback_ = callback;
}

void TimelineNotifier::setVisualCallback(TimelineContainerVisualCallbackIf* callback)
{
    ScopedCriticalSection guard(visualLock_);
    visualCallback_ = callback;
}

void TimelineNotifier::setStateCallback(TimelineContainerStateCallbackIf* callback)
{
    ScopedCriticalSection guard(stateLock_);
    stateCallback_ = callback;
}

int64_t TimelineNotifier::threadId() const
{
    return threadId_.load();
}

void TimelineNotifier::post(const TimelineNotification& record)
{
    const int64_t own = threadId_.load();
    const bool onNotificationThread = own != 0 && os::thread::currentThreadId() == own;
    while (!stopped_.load()) {
        if (queue_.tryPush(record))
            return;
        if (onNotificationThread) {
            // A callback posts into a full queue: only this thread frees entries, so waiting would never end.
            // Delivered here instead.
            TimelineNotification inPlace = record;
            deliver(inPlace);
            return;
        }
        os::thread::sleep(1); // the pool is exhausted: the notification thread frees an entry per record it takes
    }
    TimelineNotification dropped = record;
    dropped.releaseObjects();
}

bool TimelineNotifier::tryPost(const TimelineNotification& record) noexcept
{
    if (stopped_.load(std::memory_order_relaxed))
        return true; // nobody will receive it any more
    return queue_.tryPush(record);
}

void TimelineNotifier::postContentsChanged(bool removing)
{
    if (!removing) {
        post(TimelineNotification::onContentsChanged(false));
        return;
    }
    if (stopped_.load())
        return; // no thread delivers any more, so no view can hold the clips
    if (threadId_.load() != 0 && os::thread::currentThreadId() == threadId_.load()) {
        // A callback is removing clips: this thread would wait for itself. Deliver here; the view has seen the
        // removal when the call returns, as the hand-over promises.
        TimelineNotification record = TimelineNotification::onContentsChanged(true);
        deliver(record);
        return;
    }
    auto* handOver = new RemovalHandOver();
    TimelineNotification record = TimelineNotification::onContentsChanged(true);
    record.handOver = handOver;
    post(record);
    handOver->awaitHandled();
}

void TimelineNotifier::run()
{
    threadId_.store(os::thread::currentThreadId());
    while (running_.load()) {
        TimelineNotification record;
        if (!queue_.take(record)) {
            os::thread::sleep(1);
            continue;
        }
        if (!record.isPosition()) {
            deliver(record);
            continue;
        }
        // Only the last position of a run survives; it reports a jump if any position of the run jumped.
        TimelineNotification next;
        bool other = false;
        while (queue_.take(next)) {
            if (!next.isPosition()) {
                other = true;
                break;
            }
            next.value = (next.value != 0 || record.value != 0) ? 1 : 0;
            record = next;
        }
        deliverPosition(record);
        if (other)
            deliver(next);
    }
    threadId_.store(0);
    threadEnd_.post();
}

void TimelineNotifier::deliverPosition(const TimelineNotification& record)
{
    const bool jumped = record.value != 0;
    {
        ScopedCriticalSection guard(positionLock_);
        if (positionCallback_ != nullptr)
            positionCallback_->onTimelinePositionChange(record.position, jumped);
    }
    ScopedCriticalSection guard(stateLock_);
    if (stateCallback_ != nullptr)
        stateCallback_->onTimelinePositionChange(record.position, jumped);
}

void TimelineNotifier::deliver(TimelineNotification& record)
{
    if (record.isPosition())
        deliverPosition(record);
    else if (record.type >= LConType_onExportProgressChange && record.type <= LConType_onItemWaveformChanged)
        deliverVisual(record);
    else if (record.type >= LConType_onBeatSyncStateChange && record.type <= LConType_onPlayStateChange)
        deliverState(record);
    // After the callback's lock is released: a hand-over lets the removing thread go on here.
    record.releaseObjects();
}

void TimelineNotifier::deliverVisual(const TimelineNotification& record)
{
    ScopedCriticalSection guard(visualLock_);
    TimelineContainerVisualCallbackIf* callback = visualCallback_;
    if (callback == nullptr)
        return;
    switch (record.type) {
    case LConType_onExportProgressChange:
        callback->onExportProgressChange(record.progress);
        break;
    case LConType_onExportProgressVisibleChange:
        callback->onExportProgressVisibleChange(record.value != 0);
        break;
    case LConType_onExportAnalyzeProgressChange:
        callback->onExportAnalyzeProgressChange(record.progress);
        break;
    case LConType_onExportAnalyzeProgressVisibleChange:
        callback->onExportAnalyzeProgressVisibleChange(record.value != 0);
        break;
    case LConType_onContentsChanged:
        callback->onContentsChanged(record.value != 0);
        break;
    case LConType_onRefresh:
        callback->onRefresh();
        break;
    case LConType_onItemWaveformChanged:
        callback->onItemWaveformChanged(record.item, record.position, record.extent);
        break;
    default:
        break;
    }
}

void TimelineNotifier::deliverState(const TimelineNotification& record)
{
    ScopedCriticalSection guard(stateLock_);
    TimelineContainerStateCallbackIf* callback = stateCallback_;
    if (callback == nullptr)
        return;
    switch (record.type) {
    case LConType_onBeatSyncStateChange:
        callback->onBeatSyncStateChange(record.value);
        break;
    case LConType_onTimelineLoopingChange:
        callback->onTimelineLoopingChange(record.value != 0, record.position, record.extent);
        break;
    case LConType_onContainerPlayPitchChange:
        callback->onContainerPlayPitchChange(record.number);
        break;
    case LConType_onContainerEmpty:
        callback->onContainerEmpty();
        break;
    case LConType_onContainerNotEmpty:
        callback->onContainerNotEmpty();
        break;
    case LConType_onBpmGridChange:
        callback->onBpmGridChange(record.number);
        break;
    case LConType_onItemBpmChange:
        callback->onItemBpmChange(record.number, record.path != nullptr ? *record.path : String(""));
        break;
    case LConType_onPlayStateChange:
        callback->onPlayStateChange(record.value);
        break;
    default:
        break;
    }
}

void TimelineNotifier::shutdown()
{
    if (stopped_.exchange(true))
        return;
    // The thread still runs and may deliver some records meanwhile; the ones taken here are counted, not delivered.
    int counts[kLConTypeCount] = {};
    TimelineNotification record;
    while (queue_.take(record)) {
        if (record.type >= 0 && record.type < kLConTypeCount)
            ++counts[record.type];
        record.releaseObjects(); // a removal waiting for its hand-over is let go
    }
    for (int type = 0; type < kLConTypeCount; ++type) {
        char line[96];
        std::snprintf(line, sizeof line, "type: %s, count: %i", lconTypeText(type), counts[type]);
        // Counters for developers: the debug log, never the user's log.
        if (logLine_)
            logLine_(line);
        else
            debug_log(line);
    }
    running_.store(false);
    if (started_)
        threadEnd_.wait(0);
    thread_.reset();
}

} // namespace engine::timeline
