/*
 * Checks that the track facts are tested in a fixed order and that the first bad one decides the
 * message. Each case spoils a fresh copy of a valid set of facts, so a failure can come only from
 * the fields that case changes.
 */
#include "engine/cache/CacheItemSanityCheck.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace engine::cache::test
{
namespace
{

// Describes ten seconds of stereo at 44100 Hz, analysed up to frame 131072; the generator position
// is that length in bytes, 131072 * 2 * 4 = 1048576.
CacheItemSanityCheck valid()
{
    CacheItemSanityCheck c;
    c.durationSamples = c.sizeSamples = c.containerDuration = 441000;
    c.samplerate = c.containerSamplerate = 44100;
    c.channels = c.containerChannels = 2;
    c.containerLength = 131072;
    c.currentGeneratorPositionBytes = 131072LL * 2 * 4;
    return c;
}

TEST(CacheItemSanityCheckTest, ReportsTheFirstFailingCheckInOrder)
{
    // One frame past the inclusive limit. Being constexpr, it can be used in the lambdas below
    // without a capture.
    constexpr int64_t kTooLong = CacheItemSanityCheck::kMaxFrames + 1;
    struct Case
    {
        std::function<void(CacheItemSanityCheck&)> spoil;
        // The raw format string is expected, with its %s not yet replaced by a path.
        const char* message;
    };
    const std::vector<Case> cases = {
        {[](auto& c) { c.durationSamples = -1; }, "sanitycheck(durationSamplesM) failed on %s"},
        {[](auto& c) {
             // Two fields are wrong here, and the duration must win because it is checked before
             // the size.
             c.durationSamples = kTooLong;
             c.sizeSamples = -1;
         },
         "sanitycheck(durationSamplesM) failed on %s"},
        {[](auto& c) { c.sizeSamples = kTooLong; }, "sanitycheck(sizeSamplesM) failed on %s"},
        {[](auto& c) {
             // Likewise, the sample rate is reported ahead of the channel count.
             c.samplerate = -1;
             c.channels = -1;
         },
         "sanitycheck(samplerateM) failed on %s"},
        {[](auto& c) { c.channels = -1; }, "sanitycheck(channelsM) failed on %s"},
        {[](auto& c) { c.currentGeneratorPositionBytes = -8; },
         "sanitycheck(currentGeneratorPositionBytesM) failed on %s"},
        {[](auto& c) { c.currentGeneratorPositionBytes = (kTooLong)*8; },
         "sanitycheck(currentGeneratorPositionBytesM) failed on %s"},
        {[](auto& c) { c.containerDuration = kTooLong; }, "sanitycheck failed (container duration) on %s"},
        {[](auto& c) { c.containerChannels = -2; }, "sanitycheck failed (container channels) on %s"},
        {[](auto& c) { c.containerLength = -1; }, "sanitycheck failed (container length in samples) on %s"},
        {[](auto& c) { c.containerSamplerate = -1; }, "sanitycheck failed (container samplerate) on %s"},
    };
    EXPECT_EQ(valid().firstFailure(), nullptr);
    for (const Case& c : cases) {
        CacheItemSanityCheck check = valid();
        c.spoil(check);
        const char* failure = check.firstFailure();
        // Has to be fatal: building a std::string from a null pointer below is undefined.
        ASSERT_NE(failure, nullptr) << c.message;
        EXPECT_EQ(std::string(failure), c.message);
    }
    CacheItemSanityCheck edge = valid();
    edge.durationSamples = CacheItemSanityCheck::kMaxFrames; // the bound itself passes
    // Zero channels pass, while the negative counts in the table are refused.
    edge.channels = 0;
    EXPECT_EQ(edge.firstFailure(), nullptr);
}

} // namespace
} // namespace engine::cache::test
