/*
 * Checks how device clocks that share a DeviceClockSync agree on one master and how the others
 * adjust to it. A clock reports its progress with advance(), and that call also corrects its speed
 * or position against the master's extrapolated position. Small drift changes the speed step by
 * step, large drift moves the position at once. FakeTime moves only when a test advances it, so
 * drift and the age of an update are exact numbers.
 */
#include "GraphTestNodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace engine::test
{
namespace
{

constexpr double kStep = DeviceClockSync::kMaxSpeedStepPerPeriod;

// Clocks in a synchroniser of their own, on the hand-moved FakeTime.
class DeviceClocks : public ::testing::Test
{
  protected:
    // A period of `clock` at the current fake time that ends at stream position `position`.
    static void periodEndingAt(DeviceClock& clock, int64_t position)
    {
        // advance() takes the frames played since the last call, not a position, so the difference
        // is passed.
        clock.advance(position - clock.position(), 512, FakeTime::now());
    }
    // Master at 100,000 frames, updated now; 100 ms later the master is extrapolated to 104,410 and the follower
    // (updated then) stands `behind` frames behind that.
    void placeFollowerBehind(int64_t behind)
    {
        master->setMaster(1);
        periodEndingAt(*master, 100000);
        // At 44,100 frames per second, 100 ms are 4,410 frames, which puts the master at 104,410
        // without an update of its own.
        FakeTime::advanceMs(100);
        // With 3,000 the follower ends at 101,410; a negative value puts it ahead, so -5,000 gives
        // 109,410.
        periodEndingAt(*follower, 104410 - behind);
    }

    // Must be declared before the clocks: they hold a pointer to it, and members are destroyed in
    // reverse order, so it outlives them.
    DeviceClockSync sync{&FakeTime::now};
    // Created before the follower, which matters because elections go by creation order. The
    // pointers let a test replace or destroy a clock midway.
    std::unique_ptr<DeviceClock> master = std::make_unique<DeviceClock>(&sync);
    std::unique_ptr<DeviceClock> follower = std::make_unique<DeviceClock>(&sync);
};

TEST_F(DeviceClocks, ALoneClockNeverChangesItsSpeed)
{
    DeviceClockSync own{&FakeTime::now};
    DeviceClock lone(&own);
    for (int period = 0; period < 100; ++period) {
        // About the length of 512 frames: 512 / 44,100 s is 11.6 ms.
        FakeTime::advanceMs(11.6);
        lone.advance(512, 512, FakeTime::now());
    }
    EXPECT_EQ(lone.getSpeed(), 1.0);
    EXPECT_EQ(lone.position(), 51200);
    lone.setMaster(1);
    lone.advance(512, 512, FakeTime::now());
    EXPECT_EQ(lone.getSpeed(), 1.0);
}

TEST_F(DeviceClocks, FollowerHeadsForOnePlusDriftInBoundedStepsAndBackAsMaster)
{
    placeFollowerBehind(3000);
    EXPECT_DOUBLE_EQ(follower->getSpeed(), 1.0 + kStep) << "the first period moves one step only";
    const double target = 1.0 + 3000.0 / 44100.0; // about 1.068
    double previous = follower->getSpeed();
    // The count must be enough to cover a difference of 0.068 in steps of kStep, as must the 700
    // periods on the way back. A much smaller step limit needs longer loops.
    for (int period = 0; period < 1000; ++period) {
        follower->advance(0, 512, FakeTime::now()); // same instant: the drift stays 3,000 frames
        ASSERT_LE(std::abs(follower->getSpeed() - previous), kStep + 1e-12);
        previous = follower->getSpeed();
    }
    EXPECT_NEAR(follower->getSpeed(), target, 1e-9);
    EXPECT_EQ(master->getSpeed(), 1.0);

    // Once master, it runs back to 1.0 at the same rate.
    follower->setMaster(1);
    EXPECT_EQ(master->isMaster(), 0);
    follower->advance(0, 512, FakeTime::now());
    EXPECT_NEAR(follower->getSpeed(), target - kStep, 1e-9);
    for (int period = 0; period < 700; ++period)
        follower->advance(0, 512, FakeTime::now());
    // Compared exactly: the last step has to land on 1.0 and not swing around it.
    EXPECT_EQ(follower->getSpeed(), 1.0);
}

struct DriftCase
{
    std::string name;
    int64_t behind; // frames the follower stands behind the master, extrapolated
    bool jumps;
};

// The limit is 4,410 frames, a tenth of a second, in both directions. The cases with 4,409 and
// 4,411 sit on either side of it; exactly 4,410 is not covered.
TEST_F(DeviceClocks, AFollowerMoreThanATenthOfASecondOffJumpsToTheMaster)
{
    const std::vector<DriftCase> cases = {
        {"3,000 frames behind follows", 3000, false},
        {"4,409 frames (just under 0.1 s) follows", 4409, false},
        {"4,411 frames (just over 0.1 s) jumps", 4411, true},
        {"5,000 frames behind jumps", 5000, true},
        {"5,000 frames ahead jumps", -5000, true},
    };
    for (const DriftCase& drift : cases) {
        SCOPED_TRACE(drift.name);
        // New clocks for each case, so that position and speed do not carry over from the case
        // before.
        master = std::make_unique<DeviceClock>(&sync);
        follower = std::make_unique<DeviceClock>(&sync);
        placeFollowerBehind(drift.behind);
        if (drift.jumps) {
            EXPECT_EQ(follower->position(), 104410) << "where the master is now";
            EXPECT_EQ(follower->getSpeed(), 1.0) << "a jump leaves the speed alone";
            // Zero frames at the same instant: the clock only compares itself with the master
            // again.
            follower->advance(0, 512, FakeTime::now());
            EXPECT_EQ(follower->getSpeed(), 1.0) << "no drift left after the jump";
        } else {
            EXPECT_EQ(follower->position(), 104410 - drift.behind);
            EXPECT_GT(follower->getSpeed(), 1.0);
        }
    }
}

TEST_F(DeviceClocks, WithoutALiveMasterFollowersReturnToNormalSpeed)
{
    placeFollowerBehind(3000);
    for (int period = 0; period < 4; ++period)
        follower->advance(0, 512, FakeTime::now());
    // Five steps: one from placeFollowerBehind() and four from the loop.
    ASSERT_NEAR(follower->getSpeed(), 1.0 + 5 * kStep, 1e-12);

    FakeTime::advanceMs(200); // the master was last updated 200 ms ago: no longer followed
    const int64_t before = follower->position();
    for (int period = 0; period < 5; ++period) {
        follower->advance(0, 512, FakeTime::now());
        // One step back per period, from 1.0 plus four steps down to 1.0 in the fifth.
        EXPECT_NEAR(follower->getSpeed(), 1.0 + (4 - period) * kStep, 1e-12);
    }
    EXPECT_EQ(follower->position(), before) << "no jump toward a stale master";
}

TEST_F(DeviceClocks, FlagChangesKeepOneMasterAndElectRecentClocksInCreationOrder)
{
    // Creating the follower while no clock was flagged elected the clock made before it.
    EXPECT_EQ(master->isMaster(), 1);
    EXPECT_EQ(follower->isMaster(), 0);
    EXPECT_TRUE(follower->hasOtherLiveMaster());
    EXPECT_FALSE(master->hasOtherLiveMaster());

    DeviceClock third(&sync);
    third.setMaster(1);
    EXPECT_EQ(master->isMaster(), 0) << "a new master clears the old one";
    EXPECT_EQ(third.isMaster(), 1);
    // Giving up the flag starts an election. None of these clocks has been advanced yet, and the
    // first one still qualifies.
    third.setMaster(0);
    EXPECT_EQ(master->isMaster(), 1) << "the flag goes to the first clock updated within 500 ms";

    FakeTime::advanceMs(600);
    EXPECT_FALSE(follower->hasOtherLiveMaster()) << "the master was not updated for 600 ms";
    third.advance(512, 512, FakeTime::now());
    // The follower was created earlier than the third clock but is passed over, since only the
    // third was updated after the 600 ms.
    master->setMaster(0);
    EXPECT_EQ(follower->isMaster(), 0) << "not updated within 500 ms";
    EXPECT_EQ(third.isMaster(), 1);

    // The third clock is still recent, yet it must not win the election it caused by giving up the
    // flag.
    third.setMaster(0);
    EXPECT_EQ(master->isMaster() + follower->isMaster() + third.isMaster(), 0) << "nobody recent: no master";
}

TEST_F(DeviceClocks, DestroyingTheMasterElectsALiveClockAndFollowersFollowIt)
{
    DeviceClock third(&sync);
    ASSERT_EQ(master->isMaster(), 1);
    FakeTime::advanceMs(600);
    third.advance(1000, 512, FakeTime::now()); // only the third clock is live
    // The destructor has to pass the flag on; no setMaster() call is involved.
    master.reset();
    EXPECT_EQ(third.isMaster(), 1);
    EXPECT_EQ(follower->isMaster(), 0);

    follower->advance(1000, 512, FakeTime::now());
    EXPECT_EQ(follower->getSpeed(), 1.0) << "level with the new master";
    // 10 ms are 441 frames, so the new master is extrapolated to 1,441 while the follower stays at
    // 1,000. That is far below the jump limit, so the speed moves by one step.
    FakeTime::advanceMs(10);
    follower->advance(0, 512, FakeTime::now()); // 441 frames behind the master's extrapolation
    EXPECT_DOUBLE_EQ(follower->getSpeed(), 1.0 + kStep);
}

} // namespace
} // namespace engine::test
