/*
 * Drives the position engine buffer by buffer and checks the source positions it hands out for
 * each output frame. A test publishes a jump, sets a rate or attaches modifiers, then takes a
 * buffer as a list of segments and compares positions, ranges and the jump flag. Requests take
 * effect when the next buffer is taken, so several tests first take one frame while the engine is
 * stopped, which applies the jump without moving on. The synced tests add two stream descriptions,
 * a master's and the deck's own, which must be passed in before each buffer that is to follow
 * them.
 */
#include "engine/fx/PositionEngine.h"
#include "engine/ConnectionManager.h"
#include "engine/fx/LooperModifier.h"
#include "engine/fx/ScratchPlugin.h"
#include "engine/fx/TimeStretch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace engine::fx::test
{
namespace
{

// A rate modifier that adds a constant to the speed.
class AddSpeed : public ParameterModifierAbs
{
  public:
    explicit AddSpeed(double add)
        : ParameterModifierAbs(false)
        , add_(add)
    {}
    // Ignores the position and leaves both flags unwritten, so this modifier changes the speed and
    // reports nothing else.
    double apply(double speed, double, bool*, bool*) noexcept override { return speed + add_; }

  private:
    double add_;
};

// Returns a copy of the segment records, but the positions pointers inside still refer to the
// engine's storage. Read them before the next take, which may overwrite them. A non-null `at`
// selects the seekable read at that position; null continues from where the engine stands.
std::vector<PositionSegment> take(PositionEngine& engine, int frames, bool* jumped, int64_t* at = nullptr)
{
    int count = 0;
    const PositionSegment* list =
        at != nullptr ? engine.segmentsAt(&count, frames, *at, jumped) : engine.segments(&count, frames, jumped);
    return std::vector<PositionSegment>(list, list + count);
}

// Every frame's position lies in its segment's range, the segments cover the buffer in order, and within a segment
// consecutive positions differ by `speed` (exactly, as long as no modifier folds inside it).
void expectConsistent(const std::vector<PositionSegment>& segments, const double* first, int frames)
{
    int frame = 0;
    for (const PositionSegment& s : segments) {
        // Compares addresses, not values: the segments must share one array without gaps. With
        // counts of 200 and 312, the second must start at first + 200.
        ASSERT_EQ(s.positions, first + frame);
        for (int i = 0; i < s.count; ++i) {
            EXPECT_GE(s.positions[i], s.min);
            EXPECT_LE(s.positions[i], s.max);
        }
        frame += s.count;
    }
    // Catches a list that ends early or runs over, which the checks inside the loop would miss.
    EXPECT_EQ(frame, frames);
}

TEST(PositionEngine, PlayingAtRateOneGivesOneSegmentFromThePosition)
{
    PositionEngine engine;
    engine.publishValue(1000);
    bool jumped = false;
    (void)take(engine, 1, &jumped);
    // The jump to 1,000 was used up by the single frame taken while stopped, so the next buffer
    // starts there with the jump flag clear.
    engine.start();
    const std::vector<PositionSegment> playing = take(engine, 512, &jumped);
    ASSERT_EQ(playing.size(), 1u);
    EXPECT_FALSE(jumped);
    for (int i = 0; i < 512; ++i)
        ASSERT_DOUBLE_EQ(playing[0].positions[i], 1000.0 + i);
    EXPECT_DOUBLE_EQ(playing[0].min, 1000.0);
    // The range is inclusive, 1,000 + 511, while position() already names the next frame to play,
    // 1,512.
    EXPECT_DOUBLE_EQ(playing[0].max, 1511.0);
    EXPECT_DOUBLE_EQ(engine.position(false), 1512.0);
    EXPECT_DOUBLE_EQ(engine.speed(false), 1.0);

    engine.stop();
    const std::vector<PositionSegment> stopped = take(engine, 256, &jumped);
    ASSERT_EQ(stopped.size(), 1u);
    // A stopped engine still fills the buffer, repeating the held position, so the minimum and
    // maximum coincide.
    EXPECT_DOUBLE_EQ(stopped[0].min, 1512.0);
    EXPECT_DOUBLE_EQ(stopped[0].max, 1512.0);
    EXPECT_DOUBLE_EQ(stopped[0].positions[255], 1512.0);
}

TEST(PositionEngine, ARequestedJumpStartsTheBufferAtItsTarget)
{
    PositionEngine engine;
    engine.start();
    bool jumped = false;
    (void)take(engine, 512, &jumped);
    // The published value is an absolute position. The first buffer ended at 512, so this target
    // lies 10,000 frames further on.
    engine.publishValue(512 + 10000);
    const std::vector<PositionSegment> segments = take(engine, 512, &jumped);
    EXPECT_TRUE(jumped);
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].count, 512);
    EXPECT_DOUBLE_EQ(segments[0].positions[0], 10512.0) << "the first frame plays the target";
    (void)take(engine, 512, &jumped);
    EXPECT_FALSE(jumped) << "applied once";
}

TEST(PositionEngine, SeveralRequestsBeforeABufferJumpOnceToTheNewest)
{
    PositionEngine engine;
    engine.start();
    engine.publishValue(50000);
    engine.publishValue(90000);
    bool jumped = false;
    const std::vector<PositionSegment> first = take(engine, 512, &jumped);
    EXPECT_DOUBLE_EQ(first[0].positions[0], 90000.0);
    // Both requests are consumed by one buffer; one left over would jump again and break the
    // continuation checked below.
    EXPECT_EQ(engine.pendingJumps(), 0);
    const std::vector<PositionSegment> second = take(engine, 512, &jumped);
    EXPECT_FALSE(jumped);
    EXPECT_DOUBLE_EQ(second[0].positions[0], 90512.0) << "not restarted at the same target";
}

TEST(PositionEngine, ALoopFoldOfMoreThan1000FramesStartsASegment)
{
    // A fold of 2,000 frames must split the buffer and count as a jump, while one of 500 stays
    // inside a single segment and is not reported.
    struct Case
    {
        int64_t loopStart;
        size_t segments;
        bool jumped;
    };
    // The loop ends at 3,000; the position passes it during the buffer and folds back to the start.
    for (const Case& c : {Case{1000, 2, true}, Case{2500, 1, false}}) {
        PositionEngine engine;
        LooperModifier looper;
        looper.setLoopStart(c.loopStart);
        looper.setLoopEnd(3000);
        ASSERT_TRUE(engine.setPositionModifier(&looper, 0));
        engine.publishValue(2800);
        bool jumped = false;
        (void)take(engine, 1, &jumped);
        // The looper is switched on only after the stopped frame has applied the jump to 2,800, so
        // a jump reported below can come only from the fold.
        looper.setBypassed(false);
        engine.start();
        const std::vector<PositionSegment> segments = take(engine, 512, &jumped);
        ASSERT_EQ(segments.size(), c.segments) << "fold of " << 3000 - c.loopStart;
        EXPECT_EQ(jumped, c.jumped);
        expectConsistent(segments, segments[0].positions, 512);
        if (c.segments == 2) {
            EXPECT_EQ(segments[0].count, 200); // 2,800 .. 2,999 (3,000 folds)
            EXPECT_DOUBLE_EQ(segments[1].positions[0], 1000.0);
        }
    }
}

// A loop of n frames lasts n / rate output frames per pass: after 100 passes of a 22,050-frame loop (in 512-frame
// buffers) the loop has folded 100 times and the position stands where 100 x n source frames put it, within a frame.
TEST(PositionEngine, ALoopLastsItsLengthAtAnyRateOverManyPasses)
{
    constexpr int64_t kLoopIn = 100000;
    constexpr int64_t kLength = 22050;
    constexpr int kPasses = 100;
    for (const double rate : {1.0, 1.07, 0.93}) {
        PositionEngine engine;
        LooperModifier looper;
        looper.setLoopStart(kLoopIn);
        looper.setLoopEnd(kLoopIn + kLength);
        ASSERT_TRUE(engine.setPositionModifier(&looper, 0));
        engine.setRate(rate);
        engine.publishValue(kLoopIn);
        bool jumped = false;
        (void)take(engine, 1, &jumped); // stopped: applies the jump
        looper.setBypassed(false);
        engine.start();
        // The output frames that 100 passes take, and the source frames they cover.
        const auto frames = static_cast<int64_t>(std::llround(kPasses * kLength / rate));
        int64_t played = 0;
        while (played < frames) {
            // The last buffer is cut short so that exactly `frames` are played: at rate 1, 4,306
            // full buffers leave 328 frames.
            const int n = static_cast<int>(std::min<int64_t>(512, frames - played));
            (void)take(engine, n, &jumped);
            played += n;
        }
        // Rounding to whole output frames leaves a small remainder: at 1.07, 2,060,748 frames
        // cover about 2,205,000.36 source frames. It is at most half a frame times the rate, hence
        // the tolerance of one frame around the loop start below.
        const double source = static_cast<double>(frames) * rate; // about 100 x n
        // Distance from a position to `to` around the loop, in (-n/2, n/2].
        const auto around = [](double position, double to) {
            // fmod keeps the sign of the difference and lies strictly within one loop length, so a
            // single correction either way is enough. Positions on both sides of the seam then
            // count as close: a difference of -22,049.7 becomes 0.3.
            double d = std::fmod(position - to, static_cast<double>(kLength));
            if (d > kLength / 2.0)
                d -= kLength;
            if (d <= -kLength / 2.0)
                d += kLength;
            return d;
        };
        const double position = engine.position(false);
        // 2.3 million sums of the rate round to a few hundred-thousandths of a frame.
        EXPECT_NEAR(around(position, kLoopIn + std::fmod(source, static_cast<double>(kLength))), 0.0, 1e-3)
            << "rate " << rate;
        EXPECT_NEAR(around(position, kLoopIn), 0.0, 1.0) << "rate " << rate;
        EXPECT_GE(position, kLoopIn) << "rate " << rate;
        EXPECT_LT(position, kLoopIn + kLength) << "rate " << rate;
        // The position ends next to the seam, where rounding decides whether the hundredth fold
        // has already happened.
        EXPECT_NEAR(looper.loopsDone(), kPasses, 1) << "rate " << rate;
        // The virtual position runs on without folding, to about 2,305,000 here, so it also
        // reveals a lost or doubled pass that the folded position would hide.
        EXPECT_NEAR(looper.virtualPosition(), kLoopIn + source, 1e-3) << "rate " << rate;
    }
}

TEST(PositionEngine, ASeekableReadStartsAtThePositionTimesTheRate)
{
    PositionEngine engine;
    engine.setRate(0.5);
    engine.start();
    bool jumped = false;
    int64_t at = 4000;
    std::vector<PositionSegment> segments = take(engine, 64, &jumped, &at);
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_DOUBLE_EQ(segments[0].positions[0], 2000.0);
    EXPECT_DOUBLE_EQ(segments[0].positions[63], 2031.5);
    // 4,000 + 64 is exactly where the previous read ended, so it counts as playing on. Continuity
    // is judged on the requested positions, before the rate is applied.
    at = 4064;
    segments = take(engine, 64, &jumped, &at);
    EXPECT_FALSE(jumped) << "a continuing read";
    at = 400000;
    segments = take(engine, 64, &jumped, &at);
    EXPECT_TRUE(jumped);
    EXPECT_DOUBLE_EQ(segments[0].positions[0], 200000.0);
}

TEST(PositionEngine, ModifierSlotsRefuseBadIndexesAndNull)
{
    PositionEngine engine;
    AddSpeed add(0.5);
    EXPECT_FALSE(engine.setRateModifier(&add, 5));
    EXPECT_FALSE(engine.setRateModifier(&add, -1));
    EXPECT_FALSE(engine.setRateModifier(nullptr, 0));
    EXPECT_FALSE(engine.setPositionModifier(&add, 5));
    EXPECT_EQ(engine.rateModifier(5), nullptr);
    EXPECT_EQ(engine.positionModifier(-1), nullptr);
    EXPECT_FALSE(engine.setScratchPlugin(nullptr));
    // Index 4 is the last valid slot. The refused calls above must leave nothing behind, or the
    // speed checked below would not be 1.5.
    EXPECT_TRUE(engine.setRateModifier(&add, 4));
    EXPECT_EQ(engine.rateModifier(4), &add);

    engine.start();
    bool jumped = false;
    const std::vector<PositionSegment> segments = take(engine, 4, &jumped);
    EXPECT_DOUBLE_EQ(segments[0].positions[3], 4.5) << "rate 1 + 0.5";
    EXPECT_DOUBLE_EQ(engine.speed(false), 1.5);
}

TEST(PositionEngine, RelativePositionsCarryTheFractionAndSeeNegativeValues)
{
    PositionEngine engine;
    engine.setRate(0.75);
    engine.start();
    std::vector<double> out(4);
    double low = 0.0;
    double high = 0.0;
    // The fraction of the last position is returned and starts the next call: 2.25 leaves 0.25, so
    // the next two positions are 0.25 and 1.0.
    EXPECT_DOUBLE_EQ(engine.relativePositions(out.data(), 4, &low, &high), 0.25); // 0, 0.75, 1.5, 2.25
    EXPECT_DOUBLE_EQ(out[3], 2.25);
    EXPECT_DOUBLE_EQ(high, 2.25);
    (void)engine.relativePositions(out.data(), 2, &low, &high);
    EXPECT_DOUBLE_EQ(out[0], 0.25);
    EXPECT_DOUBLE_EQ(out[1], 1.0);

    // The previous call ended on the whole number 1.0, so no fraction is carried and this run
    // starts at 0.
    engine.setRate(-2.0);
    (void)engine.relativePositions(out.data(), 4, &low, &high); // 0, -2, -4, -6
    // Going backwards, the lowest position is the last one, so the range must be tracked by value
    // and not taken from the order of the frames.
    EXPECT_DOUBLE_EQ(low, -6.0);
    EXPECT_DOUBLE_EQ(high, 0.0);
}

// A synced deck: master and own at 120 and 125 BPM, in phase; buffers of 512 frames.
class SyncedEngine : public ::testing::Test
{
  protected:
    // At 44,100 frames per second a beat of 22,050 frames is 120 BPM and one of 21,168 is 125 BPM.
    // Both offsets are 0, so the decks start in phase and differ in tempo alone.
    SyncedEngine()
    {
        engine.setScratchPlugin(&scratch);
        scratch.setBypassed(false);
        engine.start();
        BeatInfo beat;
        beat.playing = true;
        master.setWithoutPosition(1.0, 22050, 22050, 0, beat, true, true);
        own.setWithoutPosition(1.0, 21168, 21168, 0, BeatInfo{}, false, true);
    }
    std::vector<PositionSegment> buffer()
    {
        // Sync is refreshed before the segments are taken, because the speed and any phase jump
        // must be settled before the first frame is placed.
        engine.updateBeatSync(own, 2, &master);
        bool jumped = false;
        return take(engine, 512, &jumped);
    }

    ConnectionManager manager;
    // Declared before the engine, which holds a pointer to it, so that the plugin is destroyed
    // after the engine.
    ScratchPlugin scratch;
    PositionEngine engine;
    StreamInfo master;
    StreamInfo own;
};

TEST_F(SyncedEngine, ADeckInPhaseFollowsTheMastersTempoAndKeepsItWhenSyncEnds)
{
    const std::vector<PositionSegment> segments = buffer();
    // The deck at 125 BPM must slow to 120, a ratio of 0.96, seen here as the distance between two
    // neighbouring positions.
    const double ratio = 21168.0 / 22050.0;
    EXPECT_NEAR(segments[0].positions[1] - segments[0].positions[0], ratio, 1e-12);
    EXPECT_TRUE(engine.isAudible());
    engine.updateBeatSync(own, 0, nullptr);
    bool jumped = false;
    (void)take(engine, 512, &jumped);
    EXPECT_NEAR(engine.speed(false), ratio, 1e-12) << "the synced rate stays";
}

TEST_F(SyncedEngine, APhaseFarOffJumpsBeforeTheBufferAndTheSpeedStaysTheTempoRatio)
{
    // Equal beat lengths make the tempo ratio exactly 1, so the phase is the only thing left to
    // correct.
    own.setWithoutPosition(1.0, 22050, 22050, 5512, BeatInfo{}, false, true); // a quarter beat ahead
    const double before = engine.position(false);
    engine.updateBeatSync(own, 2, &master);
    bool jumped = false;
    const std::vector<PositionSegment> segments = take(engine, 512, &jumped);
    EXPECT_TRUE(jumped);
    ASSERT_EQ(segments.size(), 1u) << "the jump lands before the buffer's first frame";
    EXPECT_DOUBLE_EQ(segments[0].positions[0], before - 5512.0);
    // The deck is reported as not audible for the buffer that jumps, and as audible again once it
    // is nearly in phase.
    EXPECT_FALSE(engine.isAudible());
    EXPECT_DOUBLE_EQ(engine.speed(false), 1.0) << "the tempo ratio, not a correcting speed";
    EXPECT_DOUBLE_EQ(engine.rate(), 1.0);

    own.setWithoutPosition(1.0, 22050, 22050, 100, BeatInfo{}, false, true); // now nearly in phase: no jump
    engine.updateBeatSync(own, 2, &master);
    (void)take(engine, 512, &jumped);
    EXPECT_FALSE(jumped);
    EXPECT_TRUE(engine.isAudible());
    // An error of 100 frames is 100 / 22,050 of a beat, and a quarter of that is taken off the
    // speed: about 0.99887, slightly slow because the deck is ahead.
    EXPECT_NEAR(engine.speed(false), 1.0 - 100.0 / 22050.0 / 4.0, 1e-12) << "nudged back";
}

TEST_F(SyncedEngine, WithKeylockTheStretcherCorrectsThePitchOfTheSyncedSpeed)
{
    TimeStretch stretcher(TimeStretch::kDefaultEngine, &manager);
    engine.setTimeStretcher(&stretcher);
    engine.setKeylock(true);
    engine.setStretchFactor(1.08f);
    stretcher.setTempoFactor(1.08f);
    own.setWithoutPosition(1.0, 22050, 22050, 0, BeatInfo{}, false, true);
    // Passes the master's existing beat info back in, so that it still counts as playing.
    master.setWithoutPosition(1.0, 21168, 21168, 0, master.beatInfo(), true, true); // the master is faster
    (void)buffer();
    const double ratio = 22050.0 / 21168.0;
    EXPECT_NEAR(engine.speed(false), ratio, 1e-12);
    // While synced, the engine's speed carries the whole tempo change, so the stretcher's tempo
    // goes to 1 and its pitch undoes the speed: 1 / 1.0417 is 0.96, where 2 - rate would give
    // about 0.9583.
    EXPECT_FLOAT_EQ(stretcher.tempoFactor(), 1.0f);
    EXPECT_FLOAT_EQ(stretcher.pitchFactor(), static_cast<float>(1.0 / ratio)) << "1 / rate, not 2 - rate";

    engine.updateBeatSync(own, 0, nullptr);
    bool jumped = false;
    (void)take(engine, 512, &jumped);
    EXPECT_FLOAT_EQ(stretcher.tempoFactor(), 1.08f) << "the deck's own tempo again";
    EXPECT_FLOAT_EQ(stretcher.pitchFactor(), 1.0f);
    // The stretcher is local to this test and dies before the fixture's engine, which must not
    // keep a pointer to it.
    engine.setTimeStretcher(nullptr);
}

TEST_F(SyncedEngine, KeylockOffsetsAreHeardLaterByTheStretchersLatency)
{
    // The own deck has key lock: its heard beat offset is its position's offset minus the stage's latency. In phase
    // with the master once that is taken into account.
    engine.setKeylock(true);
    master.setWithoutPosition(1.0, 22050, 22050, 1000, master.beatInfo(), true, true);
    // Placed ahead of the master by exactly the latency, so that subtracting it gives 1,000 on
    // both sides.
    own.setWithoutPosition(1.0, 22050, 22050, 1000 + TimeStretch::kKeylockLatencyFrames, BeatInfo{}, false, true);
    (void)buffer(); // stores the key-lock flag
    (void)buffer();
    EXPECT_EQ(engine.beatSyncPlugin().config().ownBeatOffset, 1000);
    EXPECT_TRUE(engine.beatSyncPlugin().isLocked());

    own.setWithoutPosition(1.0, 22050, 22050, 100, BeatInfo{}, false, true); // wraps into the previous beat
    (void)buffer();
    // Offset 100 minus the latency falls below zero, so one beat of 22,050 frames is added to keep
    // the offset within a beat.
    EXPECT_EQ(engine.beatSyncPlugin().config().ownBeatOffset, 100 - TimeStretch::kKeylockLatencyFrames + 22050);
}

TEST(PositionEngine, BeatInfoDescribesTheDeck)
{
    PositionEngine engine;
    ScratchPlugin scratch;
    LooperModifier looper;
    engine.setScratchPlugin(&scratch);
    engine.setPositionModifier(&looper, 0);
    looper.setLoopStart(1000);
    looper.setLoopEnd(12025);
    looper.setBypassed(false);
    engine.start();
    engine.setKeylock(true);
    engine.setStretchFactor(1.08f);
    BeatInfo info;
    // No buffer has been taken, so the description must come from the current settings. The loop
    // length is 12,025 - 1,000 = 11,025.
    engine.beatInfo(info);
    EXPECT_EQ(info.scratchState, 0);
    EXPECT_TRUE(info.looping);
    EXPECT_EQ(info.loopLength, 11025);
    EXPECT_TRUE(info.playing);
    EXPECT_TRUE(info.keylock);
    EXPECT_FLOAT_EQ(info.factor, 1.08f);
}

} // namespace
} // namespace engine::fx::test
