/*
 * Checks how jog events become a deck speed. An event carries a movement, a touch flag and a time
 * gap in microseconds; apply() gathers events into windows, and a window's total times the speed
 * factor is the speed of a touched platter, while an untouched jog only bends the playing speed.
 * The first tests pin the settings behind window length and factor. The fixture's tests then force
 * one window step per call, and the last test lets frames run until steps fall due by themselves.
 */
#include "engine/fx/ScratchPlugin.h"
#include "engine/fx/ParameterSmoother.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

namespace engine::fx::test
{
namespace
{

TEST(ScratchPluginSettings, KnobPositionsBecomeWindowLengthsAndFactors)
{
    struct Case
    {
        const char* name;
        double smoothing;
        int bufferFrames;
        double sampleRate;
        int steps, windowMicroseconds, windowFrames;
    };
    // Windows are whole milliseconds: a smoothing of 0.2 gives 2 and 0.5 gives 5, but 1.0 stops at
    // 7 although it has ten steps. The expected frames are 48 per millisecond at 44,100 Hz and 52
    // at 48,000 Hz, slightly more than a millisecond really lasts.
    const Case cases[] = {
        {"0.2 at 44,100 Hz", 0.2, 0, 44100, 2, 2000, 96},
        {"0.0: one step", 0.0, 0, 44100, 1, 1000, 48},
        {"0.5", 0.5, 0, 44100, 5, 5000, 240},
        {"1.0: ten steps, the window stops at 7", 1.0, 0, 44100, 10, 7000, 336},
        {"large buffers add a step", 0.2, 512, 44100, 2, 3000, 144},
        {"48,000 Hz", 0.2, 0, 48000, 2, 2000, 104},
    };
    for (const Case& c : cases) {
        ScratchPlugin scratch;
        scratch.setValue(c.sampleRate);
        scratch.setBufferFrames(c.bufferFrames);
        scratch.setSmoothing(c.smoothing);
        EXPECT_EQ(scratch.smoothingSteps(), c.steps) << c.name;
        EXPECT_EQ(scratch.windowMicroseconds(), c.windowMicroseconds) << c.name;
        EXPECT_EQ(scratch.windowFrames(), c.windowFrames) << c.name;
        // The integer division is exact because the windows are whole milliseconds. For 2,000 us
        // the factor is 2.2 / 2 * 0.008 = 0.0088.
        EXPECT_DOUBLE_EQ(scratch.speedFactor(), 2.2 / (c.windowMicroseconds / 1000) * 0.008) << c.name;
    }

    ScratchPlugin scratch;
    scratch.setSmoothing(0.2);
    scratch.setSensitivity(0.3);
    EXPECT_NEAR(scratch.sensitivity(), 2.7465822, 1e-6);
    EXPECT_NEAR(scratch.speedFactor(), 2.7465822 / 2 * 0.008, 1e-9);
    scratch.setSensitivity(0.0);
    EXPECT_GE(scratch.sensitivity(), 0.0);
    scratch.setStartTime(0.5);
    EXPECT_NEAR(scratch.startTimeFactor(), 11.444092, 1e-9);
    scratch.setPlateMass(0.5);
    EXPECT_NEAR(scratch.plateMassFactor(), 5571.458008, 1e-6);
    scratch.setPlateMass(0.0);
    EXPECT_GE(scratch.plateMassFactor(), 1.0);
    // The refused rate must leave the earlier one in force: a window of 2 ms still gives the 96
    // frames of 44,100 Hz.
    scratch.setValue(0.0);
    EXPECT_EQ(scratch.windowFrames(), 96) << "a sample rate of 0 is refused";
}

TEST(ScratchPluginSettings, TheOutputFilterIsSymmetricAndSumsToOne)
{
    const double* taps = ScratchPlugin::outputFilterCoefficients();
    double sum = 0.0;
    for (int k = 0; k < ScratchPlugin::kOutputTaps; ++k) {
        sum += taps[k];
        EXPECT_DOUBLE_EQ(taps[k], taps[ScratchPlugin::kOutputTaps - 1 - k]);
    }
    // With taps that sum to one, a steady speed leaves the filter at its own value instead of
    // being scaled.
    EXPECT_NEAR(sum, 1.0, 1e-7);
    EXPECT_DOUBLE_EQ(taps[11], 0.04479944);
}

// A scratch modifier whose input filter passes the jog totals unchanged, so that a touched step's speed is exactly
// total x speed factor. step() forces one window step (as a jump does) at the playing speed x.
class ScratchSteps : public ::testing::Test
{
  protected:
    ScratchSteps()
    {
        scratch.setInputFilter(&passThrough);
        scratch.setBypassed(false);
    }
    double step(double x = 1.0, bool locked = true)
    {
        // Set afresh for each call, so that a step runs at once instead of waiting for a window's
        // worth of frames.
        bool jump = true;
        return scratch.apply(x, 0.0, &jump, &locked);
    }
    double perUnit() const { return scratch.speedFactor(); }

    const double unity[1] = {1.0};
    // Must stay between unity and scratch: members are built in this order and destroyed in
    // reverse, so the taps exist before the filter takes them and the filter outlasts the plugin
    // that is given its address.
    FirFilter passThrough{unity, 1};
    ScratchPlugin scratch;
};

TEST_F(ScratchSteps, WithoutJogEventsTheSpeedPasses)
{
    // A thousand frames span about eleven windows, so the speed must pass on the frames where a
    // step falls due as well as between them.
    for (int frame = 0; frame < 1000; ++frame) {
        bool jump = false;
        bool locked = true;
        ASSERT_DOUBLE_EQ(scratch.apply(0.93, 0.0, &jump, &locked), 0.93);
    }
    EXPECT_EQ(scratch.state(), ScratchPluginIf::kFree);
}

TEST_F(ScratchSteps, TouchScratchAndReleaseBackToThePlayingSpeed)
{
    scratch.setTouched(true);
    EXPECT_DOUBLE_EQ(step(), 0.0) << "the held platter stops the deck";
    EXPECT_EQ(scratch.state(), ScratchPluginIf::kTouched);

    // Two gaps of 1,000 us fill one window of 2,000 us, so a single step takes both: 100 * 0.0088
    // = 0.88.
    scratch.addJogEvent(50, 1, 1000);
    scratch.addJogEvent(50, 1, 1000);
    EXPECT_DOUBLE_EQ(step(), 100 * perUnit());
    scratch.addJogEvent(-25, 1, 2000);
    EXPECT_DOUBLE_EQ(step(), -25 * perUnit()) << "backwards";
    EXPECT_EQ(scratch.state(), ScratchPluginIf::kTouched);

    scratch.setTouched(false);
    double speed = step();
    EXPECT_EQ(scratch.state(), ScratchPluginIf::kReleasing);
    // The last scratch speed was -25 * 0.0088 = -0.22; the first release step must not yet have
    // reached the playing speed.
    EXPECT_GT(speed, -1.0);
    EXPECT_LT(speed, 1.0);
    int steps = 1;
    // The cap ends the loop even if the release never settles. The 200 steps allowed below are 400
    // ms at 2 ms each.
    while (scratch.state() == ScratchPluginIf::kReleasing && steps < 1000) {
        speed = step();
        ++steps;
    }
    EXPECT_DOUBLE_EQ(speed, 1.0) << "the release ends exactly at the playing speed";
    EXPECT_LT(steps, 200) << "motor start-up of 0.1 s: the release takes a few hundred milliseconds";
    EXPECT_DOUBLE_EQ(step(), 1.0);
    EXPECT_EQ(scratch.state(), ScratchPluginIf::kFree);
}

TEST_F(ScratchSteps, AnUntouchedJogBendsThePlayingSpeedUnlessSyncedOrSwitchedOff)
{
    struct Case
    {
        const char* name;
        int value;
        int beatSyncState;
        int jogFlags;
        double expected;
        int state;
    };
    // For a movement of 50 this is log(1.044) / 3.218, about 0.0134, so the expected speeds are
    // 1.0134 and 0.9866.
    const double bend = std::log(50 * 0.0088 * 0.1 + 1.0) / 3.218; // log(|b| x bend sensitivity + 1) x x / 3.218
    // In the jog flags, 1 is touch handling and 2 is bending, so 3 has both on. A beat sync state
    // of 2 means synced.
    const Case cases[] = {
        {"forwards", 50, 0, 3, 1.0 + bend, ScratchPluginIf::kBending},
        {"backwards", -50, 0, 3, 1.0 - bend, ScratchPluginIf::kBending},
        {"not while synced", 50, 2, 3, 1.0, ScratchPluginIf::kFree},
        {"bending switched off", 50, 0, 1, 1.0, ScratchPluginIf::kFree},
    };
    for (const Case& c : cases) {
        ScratchPlugin plugin;
        plugin.setInputFilter(&passThrough);
        plugin.setJogFlags(c.jogFlags);
        plugin.setStreamInfo(nullptr, c.beatSyncState);
        // A gap of 2,000 us fills exactly one window, so the single step below uses the whole
        // movement.
        plugin.addJogEvent(c.value, 0, 2000);
        bool jump = true;
        bool locked = true;
        EXPECT_NEAR(plugin.apply(1.0, 0.0, &jump, &locked), c.expected, 1e-12) << c.name;
        EXPECT_EQ(plugin.state(), c.state) << c.name;
    }
}

TEST_F(ScratchSteps, WithoutTouchHandlingATouchedJogOnlyBends)
{
    scratch.setJogFlags(2);
    scratch.addJogEvent(50, 1, 2000);
    EXPECT_GT(step(), 1.0);
    EXPECT_EQ(scratch.state(), ScratchPluginIf::kBending);
}

TEST_F(ScratchSteps, AnEventCrossingTheWindowIsSplitAndEveryMovementCountsOnce)
{
    scratch.setTouched(true);
    (void)step();
    // Window 2,000 us: 1,500 + 500 of the second event, then its other 500 + 1,500.
    scratch.addJogEvent(10, 1, 1500);
    scratch.addJogEvent(20, 1, 1000);
    // The three movements add up to 60, and so do the two steps below (20 + 40): the split neither
    // loses nor repeats any.
    scratch.addJogEvent(30, 1, 1500);
    EXPECT_DOUBLE_EQ(step(), (10 + 10) * perUnit());
    EXPECT_DOUBLE_EQ(step(), (10 + 30) * perUnit());
    EXPECT_EQ(scratch.storedEvents(), 0);
    EXPECT_DOUBLE_EQ(step(), 0.0) << "nothing left";
}

TEST_F(ScratchSteps, LessThanAWindowWaitsAndLongGapsCountAsOneWindow)
{
    scratch.setTouched(true);
    (void)step();
    scratch.addJogEvent(40, 1, 1500);
    EXPECT_DOUBLE_EQ(step(), 0.0) << "1,500 us of 2,000: wait for more";
    // The event stays stored until its window is full; the next one adds the missing 500 us and
    // both count together.
    EXPECT_EQ(scratch.storedEvents(), 1);
    scratch.addJogEvent(40, 1, 500);
    EXPECT_DOUBLE_EQ(step(), 80 * perUnit());

    // Taken literally, the gap would spread the movement over ten windows at 7 each; cut to one
    // window, all 70 arrive in a single step.
    scratch.addJogEvent(70, 1, 20000); // the jog rested: counts as one window
    EXPECT_DOUBLE_EQ(step(), 70 * perUnit());
    // If the -300 were added, the two gaps would come to 1,700 us and the step would still be
    // waiting.
    scratch.addJogEvent(5, 1, -300); // a negative gap counts as none
    scratch.addJogEvent(6, 1, 2000);
    EXPECT_DOUBLE_EQ(step(), 11 * perUnit());
}

TEST_F(ScratchSteps, APhaseCorrectingSyncedDeckBypassesAFreeScratch)
{
    // This movement would bend the speed if the deck were locked; with locked false the given
    // speed must come back untouched.
    scratch.addJogEvent(50, 0, 2000);
    EXPECT_DOUBLE_EQ(step(7.5, false), 7.5);
    EXPECT_EQ(scratch.state(), ScratchPluginIf::kFree);
}

TEST(ScratchPluginRing, AFullRingCountsWhatItDrops)
{
    ScratchPlugin scratch;
    // No apply() runs in between, so nothing is consumed and exactly the five events beyond the
    // capacity are dropped.
    for (int i = 0; i < ScratchPlugin::kJogRing + 5; ++i)
        scratch.addJogEvent(1, 0, 10);
    EXPECT_EQ(scratch.storedEvents(), ScratchPlugin::kJogRing);
    EXPECT_EQ(scratch.droppedJogEvents(), 5u);
}

// A step runs every window (2,000 us: 22.68 us per frame, every 89 frames). A bend (an untouched jog moving) is held
// from step to step; a free deck follows its own speed on every frame, so a start or a rate change is not held back.
TEST(ScratchPluginWindow, BetweenStepsABendIsHeldAndAFreeDeckFollowsItsSpeed)
{
    for (const bool jogMoves : {false, true}) {
        ScratchPlugin scratch;
        std::vector<int> changes;
        double last = -1.0;
        for (int frame = 0; frame < 400; ++frame) {
            if (jogMoves)
                scratch.addJogEvent(5, 0, 23);
            bool jump = false;
            bool locked = true;
            // The speed rises on every frame, so a repeated result can only mean that a bend is
            // being held.
            const double speed = scratch.apply(1.0 + frame * 0.001, 0.0, &jump, &locked);
            if (speed != last)
                changes.push_back(frame);
            last = speed;
        }
        if (!jogMoves) {
            EXPECT_EQ(changes.size(), 400u) << "free: the speed of every frame";
            continue;
        }
        // The jog's first window fills by frame 89: free until then, bending from there, held between steps.
        ASSERT_EQ(changes.size(), 93u);
        // The 93 changes are the 89 free frames 0 to 88 plus these four steps, 89 frames apart;
        // the next would fall on frame 445, after the run.
        EXPECT_EQ(std::vector<int>(changes.end() - 4, changes.end()), (std::vector<int>{89, 178, 267, 356}));
        EXPECT_EQ(scratch.state(), ScratchPluginIf::kBending);
    }
}

} // namespace
} // namespace engine::fx::test
