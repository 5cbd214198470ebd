#include "EffectFixture.h"
#include "os/thread/AudioThreadScope.h"
#include "support/RealtimeScope.h"

#include <gtest/gtest.h>

namespace engine::fx::test
{
namespace
{

using kestro::test::RealtimeScope;
using EffectRealtime = EffectFixture;

// Steady seekable reads of an effect with one curve-automated record (straight and curved segments) and one smoothed
// record, and plain reads of the same effect: no allocation, and only the effect's lock, once per automated record
// and seekable buffer.
TEST_F(EffectRealtime, SteadyReadsAllocateNothingAndLockOncePerAutomatedRecord)
{
    if (!RealtimeScope::hooksActive())
        GTEST_SKIP() << "allocation and lock hooks are compiled out under sanitizers";

    CurvePoint bend = at(20000, 1.0f);
    bend.outType = 1;
    bend.outPosition = 30000;
    bend.outValue = 0.0f;
    automate(effect.gainM, {at(0, 0.0f), bend, at(40000, 0.5f)});
    effect.setAutomationMode(effect.trimM, AutomationSmoothed);

    constexpr int kFrames = 512;
    std::vector<float> buffer(2 * kFrames);
    os::thread::AudioThreadScope audio;
    int64_t position = 0;
    for (int i = 0; i < 4; ++i, position += kFrames) // warm up: the per-frame values grow here
        effect.process(buffer.data(), kFrames * 8, position);

    constexpr int kReads = 100; // to frame 53,248: both segments and the run after the last point
    RealtimeScope scope;
    for (int i = 0; i < kReads; ++i, position += kFrames) {
        effect.process(buffer.data(), kFrames * 8, position);
        effect.process(buffer.data(), kFrames * 8);
    }
    scope.end();

    // Plain reads: the direct-path test takes the effect's and the source's channel lock.
    constexpr uint64_t kPlainLocks = 2;
    constexpr uint64_t kSeekableLocks = 1; // the effect's lock, for "Gain" only
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.frees(), 0u);
    EXPECT_EQ(scope.locks(), kReads * (kSeekableLocks + kPlainLocks));
    EXPECT_EQ(effect.gainM.frameValuesM.size(), static_cast<size_t>(kFrames));
}

} // namespace
} // namespace engine::fx::test
