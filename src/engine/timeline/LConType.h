#pragma once

#include <cstdint>

namespace engine::timeline
{

// The notification types of a deck's timeline. The callback operations carry the same names.
enum LConType : int32_t
{
    LConType_onTimelinePositionChange = 0,
    LConType_onExportProgressChange = 1,
    LConType_onExportProgressVisibleChange = 2,
    LConType_onExportAnalyzeProgressChange = 3,
    LConType_onExportAnalyzeProgressVisibleChange = 4,
    LConType_onContentsChanged = 5,
    LConType_onRefresh = 6,
    LConType_onItemWaveformChanged = 7,
    LConType_onBeatSyncStateChange = 8,
    LConType_onTimelineLoopingChange = 9,
    LConType_onContainerPlayPitchChange = 10,
    LConType_onContainerEmpty = 11,
    LConType_onContainerNotEmpty = 12,
    LConType_onBpmGridChange = 13,
    LConType_onItemBpmChange = 14,
    LConType_onPlayStateChange = 15,
};

// Number of notification types (0 to 15).
constexpr int kLConTypeCount = 16;

// The type's name as the shutdown log writes it ("LConType_onRefresh"); "default" for any other value.
[[nodiscard]] const char* lconTypeText(int32_t type) noexcept;

} // namespace engine::timeline
