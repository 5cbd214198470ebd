#include "engine/timeline/JogInput.h"
#include "engine/fx/ScratchPluginIf.h"

#include <gtest/gtest.h>

#include <vector>

namespace engine::timeline::test
{
namespace
{

struct JogCall
{
    int value;
    int touched;
    int microseconds;
    // Lets a test compare a whole hand-over at once, so a wrong interval fails along with a wrong
    // value or touch flag.
    bool operator==(const JogCall&) const = default;
};

// Records what the jog input hands over.
class RecordingScratch : public fx::ScratchPluginIf
{
  public:
    void setValue(double) override {}
    void setBypassed(bool) override {}
    bool isBypassed() const override { return false; }
    void trigger() override {}
    bool isTriggered() const override { return false; }
    double apply(double value, double, bool*, bool*) noexcept override { return value; }
    void addJogEvent(int value, int touched, int microseconds) noexcept override
    {
        calls.push_back({value, touched, microseconds});
    }
    void setTouched(bool t) override
    {
        touched = t;
        ++touchCalls;
    }
    // Answers from the plain field, so a test can pose as a touched plate by setting it directly,
    // without raising touchCalls.
    bool isTouched() const override { return touched; }
    void setStreamInfo(const StreamInfo*, int) noexcept override {}
    void setSmoothing(double) override {}
    void setSensitivity(double) override {}
    void setStartTime(double) override {}
    void setPlateMass(double) override {}
    void setBendSensitivity(double) override {}
    void setJogFlags(int) override {}
    void setInputFilter(FirFilter*) override {}
    void setOutputFilter(FirFilter*) override {}
    void setBufferFrames(int) noexcept override {}
    int bufferFrames() const override { return 0; }
    int state() const override { return 0; }

    std::vector<JogCall> calls;
    bool touched = false;
    int touchCalls = 0;
};

// Treats the counter as nanoseconds: 3.5 ms adds 3,500,000. The fraction of a nanosecond is cut
// off.
HighResolutionTimestamp at(const HighResolutionTimestamp& base, double milliseconds)
{
    return {base.counter + static_cast<int64_t>(milliseconds * 1.0e6), base.frequency};
}

class JogInputFixture : public ::testing::Test
{
  protected:
    JogInputFixture() { jog.deliver(base); } // the first period: from now on periods are fresh

    HighResolutionTimestamp base = HighResolutionTimestamp::now();
    RecordingScratch scratch;
    // Must stay declared after scratch, which it is constructed with; members are built in
    // declaration order, and the constructor body then already delivers through it.
    JogInput jog{scratch};
};

TEST_F(JogInputFixture, MovesReachTheScratchModifierInOrderAndOnce)
{
    jog.jogMove(5, at(base, 1.0), JogInput::kUntouched);
    jog.jogMove(-3, at(base, 3.0), JogInput::kUntouched);
    scratch.touched = true;
    jog.jogMove(7, at(base, 3.5), JogInput::kTouchFromScratch);
    EXPECT_EQ(jog.pendingEvents(), 3);
    jog.deliver(at(base, 5.0));
    ASSERT_EQ(scratch.calls.size(), 3u);
    EXPECT_EQ(scratch.calls[0].value, 5);
    EXPECT_EQ(scratch.calls[0].touched, 0);
    // Stamped 3.0 ms against 1.0 ms for the move before, hence 2,000 microseconds; the next one,
    // at 3.5 ms, gives 500.
    EXPECT_EQ(scratch.calls[1], (JogCall{-3, 0, 2000}));
    EXPECT_EQ(scratch.calls[2], (JogCall{7, 1, 500})) << "touched as the scratch modifier is";
    jog.deliver(at(base, 6.0));
    EXPECT_EQ(scratch.calls.size(), 3u);
}

TEST_F(JogInputFixture, MovesWaitingFor200MillisecondsOrMoreAreDropped)
{
    jog.jogMove(5, at(base, 1.0), JogInput::kUntouched);
    // The move itself is 199 ms old here, but 200 ms have passed since the fixture's delivery at
    // base. The later delivery at 202 ms follows this one by 2 ms, so its move gets through.
    jog.deliver(at(base, 200.0));
    EXPECT_TRUE(scratch.calls.empty());
    EXPECT_EQ(jog.pendingEvents(), 0);
    jog.jogMove(6, at(base, 201.0), JogInput::kUntouched);
    jog.deliver(at(base, 202.0));
    EXPECT_EQ(scratch.calls.size(), 1u);
}

TEST_F(JogInputFixture, AMoveStampedBeforeThePreviousOneOnlyMovesTheStamp)
{
    jog.jogMove(5, at(base, 10.0), JogInput::kUntouched);
    jog.jogMove(6, at(base, 4.0), JogInput::kUntouched);
    jog.jogMove(7, at(base, 5.0), JogInput::kUntouched);
    jog.deliver(at(base, 11.0));
    ASSERT_EQ(scratch.calls.size(), 2u);
    // The move at 4 ms is dropped yet becomes the new reference, so 5 ms counts as 1,000
    // microseconds later. Had the reference stayed at 10 ms, this move would be out of order too.
    EXPECT_EQ(scratch.calls[1], (JogCall{7, 0, 1000}));
}

TEST_F(JogInputFixture, AJogWithoutTouchSensorIsReleased10MillisecondsAfterItsLastMove)
{
    const HighResolutionTimestamp now = HighResolutionTimestamp::now();
    jog.jogMove(4, now, JogInput::kTouchedUntilIdle);
    // 5 ms after the move is still inside the 10 ms idle limit, so only the move arrives; at 30 ms
    // the limit has passed and a release with value 0 follows.
    jog.deliver(at(now, 5.0));
    ASSERT_EQ(scratch.calls.size(), 1u);
    EXPECT_EQ(scratch.calls[0].touched, 1);
    jog.deliver(at(now, 30.0));
    ASSERT_EQ(scratch.calls.size(), 2u);
    EXPECT_EQ(scratch.calls[1].value, 0);
    EXPECT_EQ(scratch.calls[1].touched, 0);
    EXPECT_GE(scratch.calls[1].microseconds, 20000) << "since the last move";
    jog.deliver(at(now, 40.0));
    EXPECT_EQ(scratch.calls.size(), 2u) << "released once";
}

TEST_F(JogInputFixture, TheTouchSensorTellsTheScratchModifierAndQueuesATouchEvent)
{
    jog.setJogTouch(true);
    EXPECT_EQ(scratch.touchCalls, 1);
    EXPECT_TRUE(scratch.touched);
    // setJogTouch takes no stamp, so this test runs on the real clock and can only bound the
    // interval from below. The modifier has already been told directly; this delivers the queued
    // event.
    jog.deliver(HighResolutionTimestamp::now());
    ASSERT_EQ(scratch.calls.size(), 1u);
    EXPECT_EQ(scratch.calls[0].value, 0);
    EXPECT_EQ(scratch.calls[0].touched, 1);
    EXPECT_GE(scratch.calls[0].microseconds, 0);
}

TEST_F(JogInputFixture, AFullQueueCountsWhatItDrops)
{
    // Stamps rise by a microsecond per move, so none is dropped for being out of order and the
    // three lost are due to capacity alone.
    for (int i = 0; i < JogInput::kCapacity + 3; ++i)
        jog.jogMove(1, at(base, 0.001 * i), JogInput::kUntouched);
    EXPECT_EQ(jog.pendingEvents(), JogInput::kCapacity);
    EXPECT_EQ(jog.droppedEvents(), 3u);
    jog.deliver(at(base, 2.0));
    EXPECT_EQ(scratch.calls.size(), static_cast<size_t>(JogInput::kCapacity));
}

} // namespace
} // namespace engine::timeline::test
