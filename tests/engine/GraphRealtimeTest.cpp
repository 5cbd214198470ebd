#include "GraphFixture.h"
#include "support/RealtimeScope.h"

namespace engine::test
{
namespace
{

using kestro::test::RealtimeScope;

using GraphRealtime = GraphFixture;

// Two devices pull a mix of two ramps, one of them through the mix's history ring (the mix has two consumers); the
// main device is the master clock, the headphone device follows it.
TEST_F(GraphRealtime, SteadyPeriodsAllocateNothingAndTakeOnlyTheAllowedLocks)
{
    if (!RealtimeScope::hooksActive())
        GTEST_SKIP() << "allocation and lock hooks are compiled out under sanitizers";

    RampSource& left = plain<RampSource>(0.0f);
    RampSource& right = plain<RampSource>(100.0f);
    PassNode& mix = plain<PassNode>();
    FakeDevice& main = device();
    FakeDevice& phones = device();
    main.prepare(1024, 4);
    phones.prepare(1024, 4);
    ASSERT_TRUE(manager.connect(&left, &mix));
    ASSERT_TRUE(manager.connectChannels(&right, &mix, {0, 1}, {1, 0}));
    ASSERT_TRUE(manager.connect(&mix, &main));
    ASSERT_TRUE(manager.connectChannels(&mix, &phones, {0, 1}, {2, 3}));
    ASSERT_EQ(main.clock().isMaster(), 1);

    const auto period = [&](int frames) {
        main.period(frames, FakeTime::now());
        phones.period(frames, FakeTime::now());
    };
    for (int i = 0; i < 50; ++i) // warm up: the mix scratch and the history ring grow here
        period(512);

    RealtimeScope scope;
    for (int i = 0; i < 1000; ++i) // the ring wraps at period 200: no allocation there either
        period(512);
    scope.end();

    // Lock entries per period, all of them critical sections allowed on the audio path:
    // main device:   own channel lock (period width, direct-path test) 2, mix channel lock (direct-path test, ring
    //                frame width) 2, mix history lock 1, mix's own and its two inputs' channel locks 3, own clock 1
    // phones device: own channel lock (period width, mix path) 2, mix channel lock (mix path, ring frame width) 2,
    //                mix history lock 1, own clock 1; as a follower: sync lock 1, master's and own snapshot 2
    constexpr uint64_t kAllowedLocksPerPeriod = 9 + 9;
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.frees(), 0u);
    EXPECT_EQ(scope.locks(), 1000 * kAllowedLocksPerPeriod);
    EXPECT_EQ(left.calls(), 1050) << "one run of each source per period";
    EXPECT_FLOAT_EQ(phones.buffer()[4 * 511 + 3],
                    RampSource::sample(0, 1049 * 512 + 511, 1) + RampSource::sample(100, 1049 * 512 + 511, 0));

    // A longer period grows the buffers: the guard sees the engine's allocation.
    RealtimeScope growing;
    period(1024);
    growing.end();
    EXPECT_GT(growing.allocations(), 0u);
}

} // namespace
} // namespace engine::test
