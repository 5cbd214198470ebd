// A deck's loop: arming near the play position, the period read that switches it on and changes its length, frame
// positions across the loop seam, loop roll, and the period read with a loop under the audio-thread guard.
#include "TimelineTestSupport.h"
#include "engine/timeline/TimelineContainer.h"
#include "engine/timeline/TimelineItem.h"
#include "os/thread/AudioThreadScope.h"
#include "support/RealtimeScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace engine::timeline::test
{
namespace
{

using kestro::test::RealtimeScope;

constexpr int64_t kLoopIn = 30000;
constexpr int64_t kLoopOut = 40999; // not played: 10,999 frames per pass

class TimelineLoopsTest : public TimelineFixture
{
  protected:
    void TearDown() override { deck.reset(); }

    // A deck with a 10 s clip at 0 on the active list, stopped at `position`.
    void makeDeck(int64_t position)
    {
        deck = std::make_unique<TimelineContainer>(&manager, cache.get());
        recorder.attach(*deck);
        device = std::make_unique<FakeDevice>(*deck);
        clip = new TimelineItem(writeTrack("loop", 441000), 0, 0, cache.get(), &manager);
        deck->addItem(clip, false);
        deck->requestSeek(position, 0.0f);
        ASSERT_TRUE(device->runUntil([&] {
            DoubleBufferedVector<TimelineItem*>::Reader reader(deck->activeItems());
            return deck->playPosition() == position &&
                   std::find(reader.list().begin(), reader.list().end(), clip) != reader.list().end();
        }));
    }
    fx::LooperModifier& looper() { return deck->positionWrapper().looper(); }
    bool hasEvent(int type, int64_t position, int64_t value) const
    {
        for (const Event& event : recorder.events()) {
            if (event.type == type && event.position == position && event.value == value)
                return true;
        }
        return false;
    }

    Recorder recorder;
    std::unique_ptr<TimelineContainer> deck;
    std::unique_ptr<FakeDevice> device;
    TimelineItem* clip = nullptr;
};

// One of the two points must lie less than 44,100 frames from the play position (100,000); an armed loop switches on
// with both points once the position reaches its loop in.
TEST_F(TimelineLoopsTest, ALoopIsArmedOnlyNearThePlayPosition)
{
    makeDeck(100000);
    const struct
    {
        int64_t in, out;
        bool armed;
    } cases[] = {
        {144100, 200000, false}, // 44,100 ahead, the other point farther
        {55900, 20000, false},   // 44,100 behind
        {144099, 200000, true},
        {20000, 55901, true}, // the loop out 44,099 behind
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        deck->setLoopEnabled(false); // drops pending points
        deck->setLoopNearPosition(c.in, c.out);
        EXPECT_EQ(deck->hasLoop(), c.armed);
    }

    deck->setLoopEnabled(false);
    deck->setLoopNearPosition(144099, 200000);
    deck->play(false);
    ASSERT_TRUE(device->runUntil([&] { return !looper().isBypassed(); }, 200));
    EXPECT_GE(deck->playPosition(), 144099);
    EXPECT_EQ(looper().loopStart(), 144099);
    EXPECT_EQ(looper().loopEnd(), 200000);
    EXPECT_EQ(deck->loopIn(), 144099);
    EXPECT_TRUE(eventually([&] { return hasEvent(9, 144099, 1); }));
}

// Play from 20,000 with a loop armed at 30,000 .. 40,999: every period ends exactly where a frame-by-frame model puts
// it (the loop switches on in the first period that starts at or after its loop in; loop out itself is not played: the
// frame before it is followed by loop in), through several passes of the seam, and the clip sounds right after each
// seam.
TEST_F(TimelineLoopsTest, LoopPlaybackIsFrameExactAcrossTheSeam)
{
    makeDeck(20000);
    ASSERT_TRUE(playStarted(*deck));
    for (int i = 0; i < 3; ++i) // the first period of a start is shorter (the stages fill); then 512 frames each
        device->period();
    deck->setLoopNearPosition(kLoopIn, kLoopOut);
    device->keep(true);
    int64_t model = deck->playPosition();
    ASSERT_LT(model, kLoopIn);
    bool on = false;
    int seams = 0;
    for (int period = 0; period < 120; ++period) {
        on = on || model >= kLoopIn;
        int64_t next = model + kPeriodFrames;
        if (on && next >= kLoopOut) {
            next = kLoopIn + (next - kLoopOut);
            ++seams;
        }
        device->period();
        ASSERT_EQ(deck->playPosition(), next) << "period " << period;
        if (next < model) { // the period holding the seam: its frames after the seam are not silent
            const std::vector<float>& played = device->played();
            const auto tail = played.end() - 2 * (next - kLoopIn);
            EXPECT_TRUE(std::any_of(tail, played.end(), [](float v) { return v != 0.0f; })) << "period " << period;
        }
        model = next;
    }
    EXPECT_GE(seams, 4);
    EXPECT_TRUE(eventually([&] { return hasEvent(9, kLoopIn, 1); }));
    for (const Event& event : recorder.events()) {
        if (event.type == 9) {
            EXPECT_EQ(event.number, static_cast<double>(kLoopOut));
        }
    }
}

// Loop roll (on by default): switching the loop off seeks to where the deck would be without the loop (every frame
// played since 20,000); with roll off the deck plays on from inside the loop.
TEST_F(TimelineLoopsTest, LoopRollReturnsToTheVirtualPosition)
{
    makeDeck(20000);
    ASSERT_TRUE(deck->isLoopRoll());
    ASSERT_TRUE(playStarted(*deck));
    for (int i = 0; i < 3; ++i) // past the start's shorter first period
        device->period();
    const int64_t start = deck->playPosition();
    deck->setLoopNearPosition(kLoopIn, kLoopOut);
    constexpr int kPeriods = 60;
    for (int i = 0; i < kPeriods; ++i)
        device->period();
    ASSERT_LE(deck->playPosition(), kLoopOut);
    deck->setLoopEnabled(false);
    const auto virtualPosition = static_cast<int64_t>(looper().virtualPosition());
    EXPECT_EQ(virtualPosition, start + kPeriods * kPeriodFrames) << "every frame played since the start";
    // Until the seek lands the deck plays on from inside the old loop, one period at a time (on a loaded machine the
    // worker may take long enough for it to play past the virtual position); the period that applies the seek starts
    // at the virtual position.
    int64_t before = deck->playPosition();
    bool landed = false;
    for (int i = 0; i < 4000 && !landed; ++i) {
        device->period();
        const int64_t now = deck->playPosition();
        landed = now != before + kPeriodFrames;
        before = now;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    ASSERT_TRUE(landed) << "the deck never went back to the virtual position";
    EXPECT_GE(before, virtualPosition) << "the seek's period starts there";
    EXPECT_LE(before, virtualPosition + kPeriodFrames) << "the seek's period starts there";
    EXPECT_TRUE(eventually([&] { return hasEvent(9, kLoopIn, 0); }));

    deck->setLoopRoll(false);
    deck->setLoopIn(deck->playPosition() - 1000);
    deck->setLoopOut(deck->playPosition() + 20000);
    deck->setLoopEnabled(true);
    for (int i = 0; i < 10; ++i)
        device->period();
    const int64_t inside = deck->playPosition();
    deck->setLoopEnabled(false);
    for (int i = 0; i < 20; ++i) {
        device->period();
        std::this_thread::sleep_for(std::chrono::milliseconds(1)); // room for a seek, if one were (wrongly) requested
    }
    EXPECT_EQ(deck->playPosition(), inside + 20 * kPeriodFrames) << "no seek: the deck plays on";
}

// The period read with a loop allocates nothing and takes no lock beyond the allowed ones, also in the periods that
// switch an armed loop on, apply a new length and move the roll readers; the worker places the readers meanwhile.
TEST_F(TimelineLoopsTest, PeriodsWithALoopAllocateNothing)
{
    if (!RealtimeScope::hooksActive())
        GTEST_SKIP() << "allocation and lock hooks are compiled out under sanitizers";
    makeDeck(20000);
    ASSERT_TRUE(playStarted(*deck));
    os::thread::AudioThreadScope audio;
    for (int i = 0; i < 10; ++i)
        device->period();

    constexpr int kPeriods = 300;
    uint64_t allocations = 0;
    uint64_t frees = 0;
    uint64_t locks = 0;
    for (int i = 0; i < kPeriods; ++i) {
        if (i == 5)
            deck->setLoopNearPosition(deck->playPosition() + 5000, deck->playPosition() + 30000);
        if (i == 100)
            deck->setPendingLoopLength(10000);
        RealtimeScope scope;
        device->period();
        scope.end();
        allocations += scope.allocations();
        frees += scope.frees();
        locks += scope.locks();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(frees, 0u);
    EXPECT_LE(locks, kPeriods * 8u);
    EXPECT_FALSE(looper().isBypassed());
    EXPECT_EQ(looper().loopEnd() - looper().loopStart(), 10000) << "the new length took effect";
    EXPECT_TRUE(eventually([&] {
        for (const Event& event : recorder.events()) {
            if (event.type == 9 && event.number == static_cast<double>(looper().loopEnd()))
                return true;
        }
        return false;
    })) << "the new loop end is reported";
}

} // namespace
} // namespace engine::timeline::test
