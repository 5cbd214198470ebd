/*
 * Builds the records that carry timeline news to the notification thread, and frees what they own
 * once they are done with. Each factory starts from ofType, which sets the type and leaves the
 * other fields at their defaults, then fills the fields that type uses. TimelineNotifier reads the
 * type to pick a callback and unpacks the same fields, so a factory and its case in the notifier's
 * delivery code must change together. Afterwards the notifier calls releaseObjects on the record
 * it took.
 */
#include "engine/timeline/TimelineNotification.h"

#include "base/primitives/String.h"
#include "engine/timeline/RemovalHandOver.h"

namespace engine::timeline
{

// Copying a record copies only its pointers, so exactly one copy may be released; another would be
// left with dangling pointers. Nulling both pointers makes a second call on the same record
// harmless.
void TimelineNotification::releaseObjects()
{
    delete path;
    path = nullptr;
    if (handOver != nullptr) {
        // Lets the thread blocked in postContentsChanged go on and destroy the clips, so this must
        // not run before the visual callback has returned.
        handOver->finish();
        handOver = nullptr;
    }
}

TimelineNotification TimelineNotification::ofType(LConType type) noexcept
{
    TimelineNotification record;
    record.type = type;
    return record;
}

TimelineNotification TimelineNotification::onTimelinePositionChange(int64_t position, bool jumped) noexcept
{
    TimelineNotification record = ofType(LConType_onTimelinePositionChange);
    record.position = position;
    // Kept as 0 or 1 because the notifier merges the flags of consecutive positions: a jump
    // followed by a normal step is still delivered as a jump.
    record.value = jumped ? 1 : 0;
    return record;
}

TimelineNotification TimelineNotification::onExportProgressChange(float progress) noexcept
{
    TimelineNotification record = ofType(LConType_onExportProgressChange);
    record.progress = progress;
    return record;
}

TimelineNotification TimelineNotification::onExportProgressVisibleChange(bool visible) noexcept
{
    TimelineNotification record = ofType(LConType_onExportProgressVisibleChange);
    record.value = visible ? 1 : 0;
    return record;
}

TimelineNotification TimelineNotification::onExportAnalyzeProgressChange(float progress) noexcept
{
    TimelineNotification record = ofType(LConType_onExportAnalyzeProgressChange);
    record.progress = progress;
    return record;
}

TimelineNotification TimelineNotification::onExportAnalyzeProgressVisibleChange(bool visible) noexcept
{
    TimelineNotification record = ofType(LConType_onExportAnalyzeProgressVisibleChange);
    record.value = visible ? 1 : 0;
    return record;
}

TimelineNotification TimelineNotification::onContentsChanged(bool removing) noexcept
{
    TimelineNotification record = ofType(LConType_onContentsChanged);
    record.value = removing ? 1 : 0;
    return record;
}

TimelineNotification TimelineNotification::onRefresh() noexcept
{
    return ofType(LConType_onRefresh);
}

TimelineNotification TimelineNotification::onItemWaveformChanged(TimelineItem* item, int64_t position,
                                                                 int64_t frameCount) noexcept
{
    TimelineNotification record = ofType(LConType_onItemWaveformChanged);
    // Borrowed, not owned: releaseObjects leaves it alone, so the clip must outlive the delivery.
    record.item = item;
    record.position = position;
    record.extent = frameCount;
    return record;
}

TimelineNotification TimelineNotification::onBeatSyncStateChange(int state) noexcept
{
    TimelineNotification record = ofType(LConType_onBeatSyncStateChange);
    record.value = state;
    return record;
}

TimelineNotification TimelineNotification::onTimelineLoopingChange(bool looping, int64_t loopIn,
                                                                   int64_t loopOut) noexcept
{
    TimelineNotification record = ofType(LConType_onTimelineLoopingChange);
    record.value = looping ? 1 : 0;
    record.position = loopIn;
    // An end position, not a length: a loop from 1000 to 5000 stores 5000 here, not 4000.
    record.extent = loopOut;
    return record;
}

TimelineNotification TimelineNotification::onContainerPlayPitchChange(double rate) noexcept
{
    TimelineNotification record = ofType(LConType_onContainerPlayPitchChange);
    record.number = rate;
    return record;
}

TimelineNotification TimelineNotification::onContainerEmpty() noexcept
{
    return ofType(LConType_onContainerEmpty);
}

TimelineNotification TimelineNotification::onContainerNotEmpty() noexcept
{
    return ofType(LConType_onContainerNotEmpty);
}

TimelineNotification TimelineNotification::onBpmGridChange(double bpm) noexcept
{
    TimelineNotification record = ofType(LConType_onBpmGridChange);
    record.number = bpm;
    return record;
}

TimelineNotification TimelineNotification::onItemBpmChange(double bpm, const String& path)
{
    TimelineNotification record = ofType(LConType_onItemBpmChange);
    record.number = bpm;
    // The record outlives this call, so it needs its own copy; the allocation can throw, hence no
    // noexcept.
    record.path = new String(path);
    return record;
}

TimelineNotification TimelineNotification::onPlayStateChange(int state) noexcept
{
    TimelineNotification record = ofType(LConType_onPlayStateChange);
    // Stored unchanged and handed to the state callback as a number, not reduced to a flag.
    record.value = state;
    return record;
}

} // namespace engine::timeline
