/*
 * Maps a notification type number to its name by indexing a fixed table.
 */
#include "engine/timeline/LConType.h"

namespace engine::timeline
{

const char* lconTypeText(int32_t type) noexcept
{
    // The type is the index, so the order must follow the enum values; a forgotten last entry
    // would still compile and leave a null pointer.
    static const char* const kTexts[kLConTypeCount] = {
        "LConType_onTimelinePositionChange",
        "LConType_onExportProgressChange",
        "LConType_onExportProgressVisibleChange",
        "LConType_onExportAnalyzeProgressChange",
        "LConType_onExportAnalyzeProgressVisibleChange",
        "LConType_onContentsChanged",
        "LConType_onRefresh",
        "LConType_onItemWaveformChanged",
        "LConType_onBeatSyncStateChange",
        "LConType_onTimelineLoopingChange",
        "LConType_onContainerPlayPitchChange",
        "LConType_onContainerEmpty",
        "LConType_onContainerNotEmpty",
        "LConType_onBpmGridChange",
        "LConType_onItemBpmChange",
        "LConType_onPlayStateChange",
    };
    // Checked before indexing: -1 and 16 both take this fallback, 15 is the last valid index.
    if (type < 0 || type >= kLConTypeCount)
        return "default";
    return kTexts[type];
}

} // namespace engine::timeline
