/*
 * Tests the item's own values first, then the container's, and returns at the first bad one, so
 * one message comes back however many are wrong.
 */
#include "engine/cache/CacheItemSanityCheck.h"

namespace engine::cache
{

const char* CacheItemSanityCheck::firstFailure() const noexcept
{
    if (!inRange(durationSamples))
        return "sanitycheck(durationSamplesM) failed on %s";
    if (!inRange(sizeSamples))
        return "sanitycheck(sizeSamplesM) failed on %s";
    if (samplerate < 0)
        return "sanitycheck(samplerateM) failed on %s";
    if (channels < 0)
        return "sanitycheck(channelsM) failed on %s";
    // The bound applies to the byte position divided by 8: 127,008,000,000 bytes give
    // 15,876,000,000, which still passes.
    if (!inRange(currentGeneratorPositionBytes / 2 / 4))
        return "sanitycheck(currentGeneratorPositionBytesM) failed on %s";
    if (!inRange(containerDuration))
        return "sanitycheck failed (container duration) on %s";
    if (containerChannels < 0)
        return "sanitycheck failed (container channels) on %s";
    if (!inRange(containerLength))
        return "sanitycheck failed (container length in samples) on %s";
    if (containerSamplerate < 0)
        return "sanitycheck failed (container samplerate) on %s";
    // An all-zero struct gets here too: zero is in range, and rates and channel counts fail only
    // when negative.
    return nullptr;
}

} // namespace engine::cache
