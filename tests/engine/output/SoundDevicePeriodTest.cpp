#include "engine/output/SoundDevicePeriod.h"
#include "DeviceTestSupport.h"
#include "engine/DeviceClock.h"
#include "support/RealtimeScope.h"

#include <cmath>
#include <cstring>
#include <numeric>

namespace engine::output::test
{
namespace
{

// The node of an output device without the device: what the period procedure pulls, with the device's clock.
class DeviceNode : public DataReadAbs
{
  public:
    explicit DeviceNode(DeviceClockSync* sync)
        : clock(sync)
    {
        setDeviceClock(&clock);
    }
    ~DeviceNode() override { setDeviceClock(nullptr); }
    int process(float*, int) noexcept override { return 0; }

    DeviceClock clock;
};

class SoundDevicePeriodTest : public DeviceFixture
{
  protected:
    SoundDevicePeriodTest()
    {
        EXPECT_TRUE(manager.registerItem(this, &node, true, false, "ALSA: node", kOutputDevice | kTopLevelNode, 4, 2));
    }
    ~SoundDevicePeriodTest() override { manager.unregisterItem(&node); }

    int32_t run(int32_t rate, SampleFormatType format = PCM_FLOAT)
    {
        return period.run(node, node.clock, 512, rate, SampleFormat(format), HighResolutionTimestamp::now());
    }

    DeviceNode node{&clocks};
    SoundDevicePeriod period;
};

// Engine frames per period follow 44,100 / rate; the fraction left over is carried, so no frame is lost or pulled
// twice over many periods, and the first pull brings the interpolator's 33 frames of history.
TEST_F(SoundDevicePeriodTest, EngineFramesFollowTheRateAndCarryTheFraction)
{
    struct Case
    {
        int32_t rate;
        int smallest;
        int largest;
    };
    const Case cases[] = {{44100, 512, 512}, {48000, 470, 471}, {96000, 235, 236}, {22050, 1024, 1024}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        StepSource& step = source<StepSource>();
        ASSERT_TRUE(manager.connect(&step, &node));
        SoundDevicePeriod fresh;
        const int64_t before = node.clock.position();
        constexpr int kPeriods = 99; // no whole number of engine frames: the floor below is exact
        for (int i = 0; i < kPeriods; ++i)
            ASSERT_GT(fresh.run(node, node.clock, 512, c.rate, SampleFormat(PCM_FLOAT), HighResolutionTimestamp::now()),
                      0);
        const std::vector<int> pulls = step.pulls();
        ASSERT_EQ(pulls.size(), static_cast<size_t>(kPeriods));
        EXPECT_EQ(pulls[0], c.smallest + 33) << "first pull: the period plus 33 frames of history";
        for (int i = 1; i < kPeriods; ++i) {
            EXPECT_GE(pulls[i], c.smallest);
            EXPECT_LE(pulls[i], c.largest);
        }
        const auto exact = static_cast<int64_t>(std::floor(kPeriods * 512 * 44100.0 / c.rate));
        EXPECT_EQ(std::accumulate(pulls.begin(), pulls.end(), int64_t{0}), exact + 33);
        EXPECT_EQ(node.clock.position() - before, exact + 33) << "the clock counts the frames pulled";
        ASSERT_TRUE(manager.disconnect(&step, &node));
    }
}

// Device bytes count whole containers, and only the used channels carry the source: a connection onto device
// channels 2 and 3 makes 4-channel frames whose channels 0 and 1 are silent.
TEST_F(SoundDevicePeriodTest, ConvertsUsedChannelsIntoContainersOfTheDeviceFormat)
{
    StepSource& step = source<StepSource>();
    ASSERT_TRUE(manager.connectChannels(&step, &node, {0, 1}, {2, 3}));
    struct Case
    {
        SampleFormatType format;
        int32_t bytesPerSample;
    };
    for (const Case& c :
         {Case{PCM_S16, 2}, Case{PCM_S24, 3}, Case{PCM_S24_P32, 4}, Case{PCM_S32, 4}, Case{PCM_FLOAT, 4}}) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(run(44100, c.format), c.bytesPerSample * 4 * 512);
        EXPECT_EQ(period.usedChannels(), (std::vector<int>{2, 3}));
    }
    ASSERT_EQ(run(44100), 4 * 4 * 512);
    const auto* samples = reinterpret_cast<const float*>(period.converted());
    // The staircase has run for six periods (the first with 33 frames of history); the last converted period starts
    // 16 frames into its window (the interpolator's delay).
    const int64_t firstFrame = 5 * 512 + 16;
    for (int f = 0; f < 512; ++f) {
        ASSERT_EQ(samples[4 * f + 0], 0.0f);
        ASSERT_EQ(samples[4 * f + 1], 0.0f);
        ASSERT_EQ(samples[4 * f + 2], StepSource::value(firstFrame + f)) << f;
        ASSERT_EQ(samples[4 * f + 3], -StepSource::value(firstFrame + f)) << f;
    }
}

TEST_F(SoundDevicePeriodTest, ANodeWithoutChannelsPullsNothing)
{
    StepSource& step = source<StepSource>();
    ASSERT_TRUE(manager.connectChannels(&step, &node, {}, {}));
    EXPECT_EQ(run(48000), 0);
    EXPECT_EQ(step.calls(), 0);
    EXPECT_EQ(node.clock.position(), 0);
    EXPECT_TRUE(period.usedChannels().empty());
}

// Steady periods on the audio thread: no allocation, and only the node's channel locks and the clock's lock.
TEST_F(SoundDevicePeriodTest, SteadyPeriodsAllocateNothingAndTakeOnlyTheAllowedLocks)
{
    using kestro::test::RealtimeScope;
    if (!RealtimeScope::hooksActive())
        GTEST_SKIP() << "allocation and lock hooks are compiled out under sanitizers";
    StepSource& step = source<StepSource>();
    ASSERT_TRUE(manager.connect(&step, &node));
    ASSERT_EQ(node.clock.isMaster(), 1);
    for (int i = 0; i < 20; ++i) // warm up: staging and scratch buffers are made here
        ASSERT_GT(run(48000, PCM_S16), 0);

    RealtimeScope scope;
    int32_t written = 0;
    for (int i = 0; i < 1000; ++i)
        written += run(48000, PCM_S16);
    scope.end();

    // Per period: the channel set copy 1, the direct-path test of the pull (the node's and the source's channel
    // count) 2, the clock's own lock 1.
    constexpr uint64_t kAllowedLocksPerPeriod = 4;
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.frees(), 0u);
    EXPECT_EQ(scope.locks(), 1000 * kAllowedLocksPerPeriod);
    EXPECT_EQ(written, 1000 * 2 * 2 * 512);
}

} // namespace
} // namespace engine::output::test
