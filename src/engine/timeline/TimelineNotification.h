#pragma once

#include "engine/timeline/LConType.h"

#include <cstdint>

class String;

namespace os::thread
{
class Semaphore;
}

namespace engine::timeline
{

class TimelineItem;

// The synchronous hand-over of a clip removal (type 5 with removing set). The poster creates it, posts the record and
// waits on `handled`; the taker posts `handled` once the visual callback has returned (or when it drops the record),
// then waits on `released`, which the poster posts as its last use of the object; then the taker deletes it. Clips are
// therefore only destroyed after the view has seen their removal.
struct RemovalHandOver;

// One notification of a deck's timeline: the type first, the fields that the type uses, the rest zero.
//
//  type                        fields
//  0 position                  position, value = jumped (1 after a seek, 0 in normal play)
//  1, 3 progress               progress 0..1
//  2, 4, 8, 15                 value (visible flag; beat-sync state 0 off, 1 master, 2 synced; play state 0 playing,
//                              1 stopped)
//  5 contents changed          value = removing; handOver when removing (made by TimelineNotifier)
//  6, 11, 12                   nothing
//  7 item waveform changed     item, position, extent = frame count
//  9 looping                   value = looping, position = loop in, extent = loop out
//  10, 13                      number (playback rate; grid tempo)
//  14 item bpm                 number = tempo, path (owned by the record)
//
// A record is a plain value; the objects it may point to (path, handOver) pass with it to the queue, and the taker
// releases them (releaseObjects). Make records with the factories below.
struct TimelineNotification
{
    int32_t type = LConType_onRefresh;
    int32_t value = 0;
    int64_t position = 0;
    int64_t extent = 0;
    double number = 0.0;
    float progress = 0.0f;
    TimelineItem* item = nullptr;
    String* path = nullptr;
    RemovalHandOver* handOver = nullptr;

    [[nodiscard]] bool isPosition() const noexcept { return type == LConType_onTimelinePositionChange; }
    // True when the record carries an object that the taker must release (types 5 and 14).
    [[nodiscard]] bool ownsObjects() const noexcept { return path != nullptr || handOver != nullptr; }
    // Taker side, after delivery or instead of it: deletes the path and finishes a hand-over (releases the waiting
    // poster, waits until it has let go, deletes the hand-over). Clears both pointers.
    void releaseObjects();

    [[nodiscard]] static TimelineNotification onTimelinePositionChange(int64_t position, bool jumped) noexcept;
    [[nodiscard]] static TimelineNotification onExportProgressChange(float progress) noexcept;
    [[nodiscard]] static TimelineNotification onExportProgressVisibleChange(bool visible) noexcept;
    [[nodiscard]] static TimelineNotification onExportAnalyzeProgressChange(float progress) noexcept;
    [[nodiscard]] static TimelineNotification onExportAnalyzeProgressVisibleChange(bool visible) noexcept;
    // Without a hand-over; a removal that must wait for the view goes through TimelineNotifier::postContentsChanged.
    [[nodiscard]] static TimelineNotification onContentsChanged(bool removing) noexcept;
    [[nodiscard]] static TimelineNotification onRefresh() noexcept;
    [[nodiscard]] static TimelineNotification onItemWaveformChanged(TimelineItem* item, int64_t position,
                                                                    int64_t frameCount) noexcept;
    [[nodiscard]] static TimelineNotification onBeatSyncStateChange(int state) noexcept;
    [[nodiscard]] static TimelineNotification onTimelineLoopingChange(bool looping, int64_t loopIn,
                                                                      int64_t loopOut) noexcept;
    [[nodiscard]] static TimelineNotification onContainerPlayPitchChange(double rate) noexcept;
    [[nodiscard]] static TimelineNotification onContainerEmpty() noexcept;
    [[nodiscard]] static TimelineNotification onContainerNotEmpty() noexcept;
    [[nodiscard]] static TimelineNotification onBpmGridChange(double bpm) noexcept;
    // Allocates a copy of the path: not for the audio thread; post it with TimelineNotifier::post.
    [[nodiscard]] static TimelineNotification onItemBpmChange(double bpm, const String& path);
    [[nodiscard]] static TimelineNotification onPlayStateChange(int state) noexcept;

  private:
    [[nodiscard]] static TimelineNotification ofType(LConType type) noexcept;
};

} // namespace engine::timeline
