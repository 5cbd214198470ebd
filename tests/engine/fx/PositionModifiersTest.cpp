#include "engine/fx/BeatSyncPlugin.h"
#include "engine/fx/LooperModifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace engine::fx::test
{
namespace
{

// The looper as the engine drives it: the position advances by the speed, then the looper may fold it.
struct LoopRun
{
    double position;
    int32_t loopsDone;
    double virtualPosition;
};

LoopRun runLoop(LooperModifier& looper, double position, double speed, int frames)
{
    for (int i = 0; i < frames; ++i)
        position = looper.apply(position + speed, speed, nullptr, nullptr);
    return {position, looper.loopsDone(), looper.virtualPosition()};
}

TEST(LooperModifier, FoldsIntoTheLoopUntilItsLimitWhileTheVirtualPositionRunsOn)
{
    struct Case
    {
        const char* name;
        int32_t limit;
        double start;
        double speed;
        int frames;
        LoopRun expected;
    };
    // Loop 1,000 .. 5,000 (4,000 frames; 5,000 itself is not played): from 1,000 at speed 1 the position reaches 5,000
    // after 4,000 frames, which is 1,000 again.
    const Case cases[] = {
        {"limit 2: two folds, then the position runs on", 2, 1000, 1.0, 13000, {6000, 2, 14000}},
        {"no limit: it keeps folding", 0, 1000, 1.0, 13000, {2000, 3, 14000}},
        {"backwards: below the start continues below the end", 0, 1000, -1.0, 10, {4990, 1, 990}},
        {"half speed", 1, 4000, 0.5, 2004, {1002, 1, 5002}},
        {"the overshoot past the end is carried", 0, 4999.5, 1.25, 1, {1000.75, 1, 5000.75}},
        {"the overshoot below the start is carried", 0, 1000.5, -1.25, 1, {4999.25, 1, 999.25}},
        {"far outside: a new start at the loop start", 0, 7000, 1.0, 1, {1000, 1, 7001}},
    };
    for (const Case& c : cases) {
        LooperModifier looper;
        looper.setLoopStart(1000);
        looper.setLoopEnd(5000);
        looper.setLoopLimit(c.limit);
        looper.setBypassed(false); // the first frame enters the loop
        const LoopRun run = runLoop(looper, c.start, c.speed, c.frames);
        EXPECT_DOUBLE_EQ(run.position, c.expected.position) << c.name;
        EXPECT_EQ(run.loopsDone, c.expected.loopsDone) << c.name;
        EXPECT_DOUBLE_EQ(run.virtualPosition, c.expected.virtualPosition) << c.name;
    }
}

TEST(LooperModifier, ATriggeredLooperOnlyTracksTheVirtualPositionUntilItEnters)
{
    LooperModifier looper;
    looper.setLoopStart(1000);
    looper.setLoopEnd(2000);
    ASSERT_TRUE(looper.isBypassed());
    looper.trigger();
    EXPECT_DOUBLE_EQ(looper.apply(2500.0, 1.0, nullptr, nullptr), 2500.0) << "outside the loop, but not folded";
    EXPECT_DOUBLE_EQ(looper.virtualPosition(), 2501.0);
    EXPECT_TRUE(looper.isTriggered());

    looper.setBypassed(false); // entering: folds and clears the trigger
    EXPECT_DOUBLE_EQ(looper.apply(2500.0, 1.0, nullptr, nullptr), 1000.0);
    EXPECT_FALSE(looper.isTriggered());
    EXPECT_DOUBLE_EQ(looper.virtualPosition(), 2500.0);

    looper.trigger();
    looper.setBypassed(true);
    EXPECT_FALSE(looper.isTriggered()) << "bypassing clears the trigger";
}

// Master and own deck both at 22,050 frames per beat unless a case says otherwise, buffers of 512 frames.
BeatSyncPlugin::Config syncedConfig()
{
    BeatSyncPlugin::Config config;
    config.masterBeatLength = 22050;
    config.ownBeatLength = 22050;
    config.masterPlaying = true;
    config.ownPlaying = true;
    return config;
}

TEST(BeatSyncPlugin, TheSpeedIsTheTempoRatioNudgedByAtMostOnePercentAndFarPhasesJump)
{
    struct Case
    {
        const char* name;
        int32_t masterLength, ownLength, masterOffset, ownOffset;
        double masterRate;
        bool ownKeylock;
        bool expectedLocked;
        double expectedSpeed;
        double expectedJump;
    };
    const double behind = 300.0 / 22050.0; // beats
    const double wrapped = 100.0 / 22050.0 - (21900.0 / 22050.0 - 1.0);
    const Case cases[] = {
        {"in phase", 22050, 22050, 100, 100, 1.0, false, true, 1.0, 0.0},
        {"in phase at another tempo: the tempo ratio", 21168, 22050, 0, 0, 1.0, false, true, 22050.0 / 21168.0, 0.0},
        {"master rate scales the ratio", 22050, 22050, 0, 0, 1.08, false, true, 1.08, 0.0},
        {"slightly behind: nudged forward over four beats", 22050, 22050, 400, 100, 1.0, false, true,
         1.0 + behind / 4.0, 0.0},
        {"the master's beat wraps: slightly ahead, nudged back", 22050, 22050, 21900, 100, 1.0, false, true,
         1.0 - wrapped / 4.0, 0.0},
        {"a twentieth of a beat behind: at most 1 % faster", 22050, 22050, 1103, 0, 1.0, false, true, 1.01, 0.0},
        {"a twentieth of a beat ahead at another tempo: at most 1 % slower", 21168, 22050, 0, 1103, 1.0, false, true,
         0.99 * 22050.0 / 21168.0, 0.0},
        {"a quarter beat ahead: jumps back", 22050, 22050, 0, 5512, 1.0, false, false, 1.0, -5512.0},
        {"a quarter beat behind: jumps ahead", 22050, 22050, 5512, 0, 1.0, false, false, 1.0, 5512.0},
        {"key lock limits the speed", 22050, 22050, 0, 0, 2.0, true, true, 1.9, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BeatSyncPlugin sync;
        BeatSyncPlugin::Config config = syncedConfig();
        config.masterBeatLength = c.masterLength;
        config.ownBeatLength = c.ownLength;
        config.masterBeatOffset = c.masterOffset;
        config.ownBeatOffset = c.ownOffset;
        config.masterRate = c.masterRate;
        config.ownKeylock = c.ownKeylock;
        sync.setConfig(config);
        sync.setBeatSyncState(2);
        sync.setBufferFrames(512);
        ASSERT_TRUE(sync.isActive());
        for (int frame = 0; frame < 512; ++frame) // every frame of the buffer alike
            ASSERT_NEAR(sync.syncSpeed(1.0), c.expectedSpeed, 1e-9) << "frame " << frame;
        EXPECT_EQ(sync.isLocked(), c.expectedLocked);
        EXPECT_NEAR(sync.takePhaseJump(), c.expectedJump, 1e-6);
        EXPECT_EQ(sync.takePhaseJump(), 0.0) << "a buffer jumps once";
    }
}

TEST(BeatSyncPlugin, ALoopShorterThanABeatKeepsTheTempoOnly)
{
    BeatSyncPlugin sync;
    sync.setBeatSyncState(2);
    sync.setBufferFrames(512);
    BeatSyncPlugin::Config config = syncedConfig();
    config.masterBeatOffset = 0;
    config.ownBeatOffset = 12000; // out of phase
    config.masterLooping = true;
    config.masterLoopBeats = 0.5; // and past the master's half-beat loop
    sync.setConfig(config);
    EXPECT_DOUBLE_EQ(sync.syncSpeed(1.0), 1.0);
    EXPECT_TRUE(sync.isLocked());

    config.masterLooping = false;
    config.ownLooping = true;
    config.ownLoopBeats = 0.25;
    config.masterBeatOffset = 6000; // the master is past the own quarter-beat loop
    config.ownBeatOffset = 0;
    sync.setConfig(config);
    EXPECT_DOUBLE_EQ(sync.syncSpeed(1.0), 1.0);
    EXPECT_TRUE(sync.isLocked());
}

TEST(BeatSyncPlugin, InactiveUnlessEveryConditionHoldsAndThenLeavesTheSpeed)
{
    struct Case
    {
        const char* name;
        void (*change)(BeatSyncPlugin::Config&, int32_t& state, int32_t& frames);
    };
    const Case cases[] = {
        {"master stopped", [](BeatSyncPlugin::Config& c, int32_t&, int32_t&) { c.masterPlaying = false; }},
        {"own deck stopped", [](BeatSyncPlugin::Config& c, int32_t&, int32_t&) { c.ownPlaying = false; }},
        {"master touched", [](BeatSyncPlugin::Config& c, int32_t&, int32_t&) { c.masterScratchState = 1; }},
        {"not synced", [](BeatSyncPlugin::Config&, int32_t& s, int32_t&) { s = 1; }},
        {"no master beat", [](BeatSyncPlugin::Config& c, int32_t&, int32_t&) { c.masterBeatLength = 0; }},
        {"no own beat", [](BeatSyncPlugin::Config& c, int32_t&, int32_t&) { c.ownBeatLength = 0; }},
        {"negative beat", [](BeatSyncPlugin::Config& c, int32_t&, int32_t&) { c.ownBeatLength = -5; }},
        {"no buffer", [](BeatSyncPlugin::Config&, int32_t&, int32_t& f) { f = 0; }},
        {"no beat grid", [](BeatSyncPlugin::Config& c, int32_t&, int32_t&) { c.streamFlag = false; }},
    };
    for (const Case& c : cases) {
        BeatSyncPlugin sync;
        BeatSyncPlugin::Config config = syncedConfig();
        config.ownBeatOffset = 5512;
        int32_t state = 2;
        int32_t frames = 512;
        c.change(config, state, frames);
        sync.setConfig(config);
        sync.setBeatSyncState(state);
        sync.setBufferFrames(frames);
        EXPECT_FALSE(sync.isActive()) << c.name;
        EXPECT_DOUBLE_EQ(sync.syncSpeed(0.7), 0.7) << c.name;
    }
    BeatSyncPlugin bypassed;
    bypassed.setConfig(syncedConfig());
    bypassed.setBeatSyncState(2);
    bypassed.setBypassed(true);
    EXPECT_FALSE(bypassed.isActive());
}

// The deck's pitch range bounds the synced speed: a ratio beyond it takes the smallest of the deck's ranges that holds
// it; a ratio beyond the widest range, or beats that are no steady grid on either side, leave the phase alone (no
// nudge, no jump): the tempo only, and a ratio beyond the widest range is held at the range's edge and reported.
TEST(BeatSyncPlugin, BeyondThePitchRangeOrWithoutASteadyGridOnlyTheTempoIsMatched)
{
    struct Case
    {
        const char* name;
        int32_t masterLength;
        double range;
        bool ownSteady, masterSteady;
        double expectedSpeed;
        double rangeAfter;
        bool matched;    // the phase is matched (here: a jump)
        bool outOfRange; // no range holds the ratio
    };
    // A quarter beat out of phase throughout: matched, it would jump.
    const Case cases[] = {
        {"a ratio of 1.25 within a range of 50 %: the phase jumps", 17640, 0.5, true, true, 1.25, 0.5, true, false},
        {"a ratio of 1.25 beyond 8 %: 32 %, the phase jumps", 17640, 0.08, true, true, 1.25, 0.32, true, false},
        {"a ratio of 0.8 beyond 8 %: 32 %", 27562, 0.08, true, true, 22050.0 / 27562.0, 0.32, true, false},
        {"a ratio of 1.6 beyond 50 %: the range's edge", 13781, 0.08, true, true, 1.08, 0.08, false, true},
        {"a ratio of 0.4 beyond 50 %: the other edge", 55125, 0.16, true, true, 0.84, 0.16, false, true},
        {"own beats that wander: the tempo ratio", 21000, 0.08, false, true, 22050.0 / 21000.0, 0.08, false, false},
        {"the master's beats wander: the tempo ratio", 21000, 0.08, true, false, 22050.0 / 21000.0, 0.08, false, false},
        {"no range set: any ratio", 11025, 0.0, true, true, 2.0, 0.0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BeatSyncPlugin sync;
        BeatSyncPlugin::Config config = syncedConfig();
        config.masterBeatLength = c.masterLength;
        config.ownBeatOffset = 5512;
        config.ownSteadyBeat = c.ownSteady;
        config.masterSteadyBeat = c.masterSteady;
        sync.setConfig(config);
        sync.setBeatSyncState(2);
        sync.setBufferFrames(512);
        sync.setPitchRange(c.range);
        EXPECT_NEAR(sync.syncSpeed(1.0), c.expectedSpeed, 1e-9);
        EXPECT_NEAR(sync.targetSpeed(), c.matched ? sync.tempoRatio() : c.expectedSpeed, 1e-9);
        EXPECT_DOUBLE_EQ(sync.pitchRange(), c.rangeAfter);
        EXPECT_EQ(sync.syncOutOfRange(), c.outOfRange);
        EXPECT_EQ(sync.takePhaseJump() != 0.0, c.matched) << "a jump only where the phase is matched";
        EXPECT_EQ(sync.isLocked(), !c.matched);
    }
    // The ranges a sync may take, and the ratios none holds.
    const std::pair<double, double> ranges[] = {{1.0, 0.04}, {0.96, 0.04}, {1.05, 0.08}, {1.104, 0.16},
                                                {0.7, 0.32}, {1.5, 0.5},   {0.5, 0.5},   {1.51, 0.0},
                                                {0.45, 0.0}, {0.0, 0.0},   {-1.0, 0.0}};
    for (const auto& [ratio, range] : ranges)
        EXPECT_DOUBLE_EQ(BeatSyncPlugin::rangeFor(ratio), range) << "ratio " << ratio;
    // While the master releases a scratch the deck follows its tempo ratio: within the range too.
    BeatSyncPlugin releasing;
    BeatSyncPlugin::Config config = syncedConfig();
    config.masterBeatLength = 17640;
    config.masterScratchState = 3;
    releasing.setConfig(config);
    releasing.setBeatSyncState(2);
    releasing.setBufferFrames(512);
    releasing.setPitchRange(0.08);
    EXPECT_DOUBLE_EQ(releasing.syncSpeed(0.7), 1.08);
}

// From the second synced buffer on, the speed moves by at most 1 % a buffer: the deck takes the master's tempo when
// sync starts, then glides to a new ratio (a tempo change in either track) instead of lurching to it.
TEST(BeatSyncPlugin, OnceSyncedTheSpeedMovesByAtMostOnePercentABuffer)
{
    BeatSyncPlugin sync;
    sync.setBeatSyncState(2);
    sync.setBufferFrames(512);
    BeatSyncPlugin::Config config = syncedConfig();
    config.masterBeatLength = 21000; // 1.05: taken at once
    sync.setConfig(config);
    EXPECT_NEAR(sync.syncSpeed(1.0), 22050.0 / 21000.0, 1e-9);

    config.masterBeatLength = 22050; // the ratio falls to 1.0
    std::vector<double> speeds;
    for (int buffer = 0; buffer < 8; ++buffer) {
        sync.setConfig(config);
        speeds.push_back(sync.syncSpeed(1.0));
    }
    double previous = 22050.0 / 21000.0;
    for (double speed : speeds) {
        EXPECT_NEAR(speed, std::max(1.0, previous * 0.99), 1e-9);
        previous = speed;
    }
    EXPECT_DOUBLE_EQ(speeds.back(), 1.0);

    // Sync ends and starts again: the new tempo at once.
    config.ownPlaying = false;
    sync.setConfig(config);
    (void)sync.syncSpeed(1.0);
    config.ownPlaying = true;
    config.masterBeatLength = 20000;
    sync.setConfig(config);
    EXPECT_NEAR(sync.syncSpeed(1.0), 22050.0 / 20000.0, 1e-9);
}

TEST(BeatSyncPlugin, WhileTheMasterReleasesAScratchTheDeckFollowsItsTempoRatio)
{
    BeatSyncPlugin sync;
    BeatSyncPlugin::Config config = syncedConfig();
    config.masterBeatLength = 21168;
    config.masterScratchState = 3;
    sync.setConfig(config);
    sync.setBeatSyncState(2);
    sync.setBufferFrames(512);
    EXPECT_FALSE(sync.isActive());
    EXPECT_DOUBLE_EQ(sync.syncSpeed(0.7), 22050.0 / 21168.0);
    config.ownBeatLength = 0;
    sync.setConfig(config);
    EXPECT_DOUBLE_EQ(sync.syncSpeed(0.7), 0.7) << "no own beat: nothing to follow";
    EXPECT_DOUBLE_EQ(sync.tempoRatio(), 1.0);
}

} // namespace
} // namespace engine::fx::test
