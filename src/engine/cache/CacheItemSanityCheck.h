#pragma once

#include <cstdint>

namespace engine::cache
{

// The checks an opened cache item's facts must pass before the item is used: every frame count within 100 hours at
// 44,100 Hz and no negative rate or channel count. A pure function; any thread.
struct CacheItemSanityCheck
{
    // 100 hours at 44,100 Hz: the bound of every frame count of an item.
    static constexpr int64_t kMaxFrames = 15876000000LL;
    // 10 hours: the longest track whose analysis runs or resumes.
    static constexpr int64_t kMaxAnalysedFrames = 1587600000LL;

    int64_t durationSamples = 0;
    int64_t sizeSamples = 0;
    int32_t samplerate = 0;
    int32_t channels = 0;
    int64_t currentGeneratorPositionBytes = 0;
    int64_t containerDuration = 0;
    int32_t containerChannels = 0;
    int64_t containerLength = 0;
    int32_t containerSamplerate = 0;

    // The log format (one %s, the path) of the first check that fails, in check order; null when all pass.
    [[nodiscard]] const char* firstFailure() const noexcept;
    [[nodiscard]] static bool inRange(int64_t frames) noexcept { return frames >= 0 && frames <= kMaxFrames; }
};

} // namespace engine::cache
