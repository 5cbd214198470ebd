// The light feedback player driven pass by pass with the test's own clock: no worker, no sleeping.

#include "LightPlayerTestSupport.h"
#include "MappingTestSupport.h"

#include "controllers/mapping/Actions.h"
#include "controllers/mapping/LightAnimationPlayer.h"
#include "controllers/mapping/MapSubmapType.h"
#include "controllers/mapping/RunningLightAnimation.h"

#include <gtest/gtest.h>

#include <memory>

using namespace os::mapping;
using namespace kestro::test;

namespace
{

using Sends = std::vector<std::pair<int, int>>; // (pass time, value)

class LightPlayerPasses : public ::testing::Test
{
  protected:
    // A pass every 33 ms from `from` to `to` (both multiples of 33).
    void passes(int from, int to)
    {
        for (now = from; now <= to; now += 33)
            player.tick(stampAt(now));
    }

    LightAnimationPlayer player{LightAnimationPlayer::WithoutWorker{}};
    int now = 0;
    LightLog log;
    RecordingTarget target{log, now};
};

// A player of its own with two recording targets, for one case of a table.
struct TwoTargets
{
    explicit TwoTargets(const int& clock)
        : first(firstLog, clock)
        , second(secondLog, clock)
    {}
    LightAnimationPlayer player{LightAnimationPlayer::WithoutWorker{}};
    LightLog firstLog;
    LightLog secondLog;
    RecordingTarget first;
    RecordingTarget second;
};

} // namespace

TEST_F(LightPlayerPasses, BlinkSendsEachChangeOncePerPeriodAndFollowsItsRestartedClock)
{
    player.startAnimation(&target, noteLight(36), ValueAnimation::blink());
    passes(0, 1122);
    // Key 0's 0 at once, 127 at 250 ms, then 0 at 500 ms; the clock restarts in the pass at 528, so 127 comes again
    // at 528 + 250; key 0's 0 after the wrap equals the last value and is not sent.
    EXPECT_EQ(log.onNote(36), (Sends{{0, 0}, {264, 127}, {528, 0}, {792, 127}, {1056, 0}}));
    EXPECT_EQ(player.runningAnimationCount(), 1u);
    EXPECT_EQ(player.clockCount(), 1u);
}

TEST_F(LightPlayerPasses, PlainLightStopsABlinkAndIsSentOnce)
{
    player.startAnimation(&target, noteLight(36), ValueAnimation::blink());
    passes(0, 297);
    player.sendLight(&target, Control(), noteLight(36, 5));
    passes(330, 2013);
    EXPECT_EQ(log.onNote(36), (Sends{{0, 0}, {264, 127}, {330, 5}}));
    EXPECT_EQ(player.runningAnimationCount(), 0u);
    EXPECT_EQ(player.clockCount(), 0u) << "a clock goes with the last animation of its duration";
    // A plain light on another layer is another element: it leaves the blink of layer 0 alone.
    player.startAnimation(&target, noteLight(37), ValueAnimation::blink());
    player.sendLight(&target, Control(), noteLight(37, 9, 1));
    passes(2046, 2046);
    EXPECT_EQ(player.runningAnimationCount(), 1u);
}

TEST_F(LightPlayerPasses, AnimationsOfEqualDurationShareOneClock)
{
    struct Case
    {
        int secondStart;
        Sends second;
    };
    const Case cases[] = {
        // Started 100 ms after the first: its first key at once, then it switches in the same passes as the first.
        {99, {{99, 0}, {264, 127}, {528, 0}, {792, 127}, {1056, 0}}},
        // Started while the first is lit: it joins the lit phase at once.
        {297, {{297, 127}, {528, 0}, {792, 127}, {1056, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.secondStart);
        TwoTargets t(now);
        t.player.startAnimation(&t.first, noteLight(36), ValueAnimation::blink());
        for (now = 0; now <= 1122; now += 33) {
            if (now == c.secondStart)
                t.player.startAnimation(&t.second, noteLight(40), ValueAnimation::blink());
            t.player.tick(stampAt(now));
        }
        EXPECT_EQ(t.firstLog.onNote(36), (Sends{{0, 0}, {264, 127}, {528, 0}, {792, 127}, {1056, 0}}));
        EXPECT_EQ(t.secondLog.onNote(40), c.second);
        EXPECT_EQ(t.player.clockCount(), 1u);
    }
}

// Every animation sends its first key at once, and a non-looping one ends after its last key, whether a pass falls
// past its end or exactly on it; a one-key animation has nothing more to send.
TEST_F(LightPlayerPasses, AnimationsStartWithTheirFirstKeyAndNonLoopingOnesEndAfterTheirLast)
{
    struct Case
    {
        const char* what;
        ValueAnimation played;
        Sends sent;
        size_t runningAfter;
    };
    const Case cases[] = {
        // Had it gone on, key 0's 0 would follow the wrap.
        {"non-looping, the last key between passes",
         animation({{0, 0, 0}, {100, 100, 0}, {50, 200, 0}}, false),
         {{0, 0}, {132, 100}, {231, 50}},
         0},
        {"non-looping, the last key on a pass", animation({{0, 0, 0}, {100, 99, 0}}, false), {{0, 0}, {99, 100}}, 0},
        {"non-looping, one key", animation({{77, 0, 0}}, false), {{0, 77}}, 0},
        {"looping, one key", animation({{77, 0, 0}}), {{0, 77}}, 1},
        {"looping, one key later than the start", animation({{77, 40, 0}}), {{0, 77}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TwoTargets t(now);
        t.player.startAnimation(&t.first, noteLight(36), c.played);
        for (now = 0; now <= 1023; now += 33)
            t.player.tick(stampAt(now));
        EXPECT_EQ(t.firstLog.onNote(36), c.sent);
        EXPECT_EQ(t.player.runningAnimationCount(), c.runningAfter);
        EXPECT_EQ(t.player.clockCount(), c.runningAfter);
    }
}

// However many lights are asked for between two passes, the queue holds a bounded number: the oldest go, and the
// newest (the state the controller must end in) are sent.
TEST_F(LightPlayerPasses, TheRequestQueueIsBoundedAndKeepsTheNewest)
{
    const int asked = static_cast<int>(LightAnimationPlayer::kMaxQueuedRequests) + 1000;
    for (int i = 0; i < asked; ++i)
        player.sendLight(&target, Control(), noteLight(36, i % 128));
    passes(0, 0);
    const Sends sent = log.onNote(36);
    EXPECT_EQ(sent.size(), LightAnimationPlayer::kMaxQueuedRequests);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().second, (asked - 1) % 128);
    EXPECT_EQ(player.droppedRequests(), 1000u);
}

// Within a pass an element gets a message only when its value changes, however often it is asked for; each pass
// sends what it is asked for (the controller may have changed the light itself since the last one).
TEST_F(LightPlayerPasses, AnElementGetsOneMessagePerChangeInAPass)
{
    struct Light
    {
        int note;
        int value;
        int layer;
        bool second; // to the second target
    };
    using Pass = std::vector<Light>;
    struct Case
    {
        const char* what;
        std::vector<Pass> passes;
        std::vector<SentValue> first;
        std::vector<SentValue> second;
    };
    const Case cases[] = {
        {"eighteen asks for one value", {Pass(18, {36, 127, 0, false})}, {{0, 36, 127, 0, 0}}, {}},
        {"back and forth",
         {{{36, 127, 0, false}, {36, 0, 0, false}, {36, 0, 0, false}, {36, 127, 0, false}}},
         {{0, 36, 127, 0, 0}, {0, 36, 0, 0, 0}, {0, 36, 127, 0, 0}},
         {}},
        {"the same value in the next pass",
         {{{36, 127, 0, false}, {36, 127, 0, false}}, {{36, 127, 0, false}}},
         {{0, 36, 127, 0, 0}, {33, 36, 127, 0, 0}},
         {}},
        {"other notes, layers and targets",
         {{{36, 5, 0, false}, {37, 5, 0, false}, {36, 5, 1, false}, {36, 5, 0, true}, {36, 5, 0, false}}},
         {{0, 36, 5, 0, 0}, {0, 37, 5, 0, 0}, {0, 36, 5, 1, 0}},
         {{0, 36, 5, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TwoTargets t(now);
        now = 0;
        for (const Pass& pass : c.passes) {
            for (const Light& l : pass)
                t.player.sendLight(l.second ? &t.second : &t.first, Control(), noteLight(l.note, l.value, l.layer));
            t.player.tick(stampAt(now));
            now += 33;
        }
        EXPECT_EQ(t.firstLog.values(), c.first);
        EXPECT_EQ(t.secondLog.values(), c.second);
    }
}

// A full queue gives up requests that later ones of the same light supersede, never the only request of a light: a
// flood of echoes for one control leaves every other light's last state in the queue.
TEST_F(LightPlayerPasses, AFullQueueKeepsTheLastRequestOfEveryLight)
{
    const int flood = static_cast<int>(LightAnimationPlayer::kMaxQueuedRequests);
    player.sendLight(&target, Control(), noteLight(5, 9));
    player.sendLight(&target, Control(), noteLight(10, 1));
    for (int i = 0; i < flood; ++i)
        player.sendLight(&target, Control(), noteLight(20, i % 128));
    player.sendLight(&target, Control(), noteLight(30, 3));
    player.sendLight(&target, Control(), noteLight(10, 2));
    passes(0, 0);
    EXPECT_EQ(log.onNote(5), (Sends{{0, 9}}));
    EXPECT_EQ(log.onNote(10), (Sends{{0, 2}})) << "superseded while the queue was full";
    EXPECT_EQ(log.onNote(30), (Sends{{0, 3}}));
    const Sends flooded = log.onNote(20);
    ASSERT_EQ(flooded.size(), static_cast<size_t>(flood - 3));
    EXPECT_EQ(flooded.front().second, 3);
    EXPECT_EQ(flooded.back().second, (flood - 1) % 128);
    EXPECT_EQ(player.droppedRequests(), 4u);
}

TEST_F(LightPlayerPasses, StartingAnAnimationOnARunningOneReplacesItsKeysWithoutRestarting)
{
    struct Case
    {
        const char* what;
        ValueAnimation original;
        ValueAnimation replacement; // started at 297 ms
        Sends afterwards;           // of the replaced light, from the replacement on
        size_t clocks;
    };
    const Case cases[] = {
        {"same duration: same clock, same phase",
         ValueAnimation::blink(),
         animation({{0, 0, 0}, {64, 250, 0}, {0, 500, 0}}),
         {{528, 0}, {792, 64}, {1056, 0}, {1320, 64}},
         1},
        // Its clock starts at the replacement: the walk wraps from the key reached (off at once), 127 at 297 + 500.
        {"longer: its own clock from the replacement",
         ValueAnimation::blink(),
         animation({{0, 0, 0}, {127, 500, 0}, {0, 1000, 0}}),
         {{297, 0}, {825, 127}, {1320, 0}},
         2},
        // Key 3 was reached; the new animation has two keys: the walk goes on from its last one.
        {"fewer keys than the key reached",
         animation({{0, 0, 0}, {10, 100, 0}, {20, 200, 0}, {30, 250, 0}, {0, 500, 0}}),
         animation({{0, 0, 0}, {90, 300, 0}}),
         {{297, 0}, {627, 90}, {660, 0}, {957, 90}, {990, 0}, {1287, 90}, {1320, 0}},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TwoTargets t(now); // the first's light is replaced, the second's (the same light) is not
        t.player.startAnimation(&t.first, noteLight(36), c.original);
        t.player.startAnimation(&t.second, noteLight(36), ValueAnimation::blink());
        for (now = 0; now <= 1353; now += 33) {
            if (now == 297)
                t.player.startAnimation(&t.first, noteLight(36), c.replacement);
            t.player.tick(stampAt(now));
        }
        Sends after;
        for (const auto& sent : t.firstLog.onNote(36)) {
            if (sent.first >= 297)
                after.push_back(sent);
        }
        EXPECT_EQ(after, c.afterwards);
        EXPECT_EQ(t.secondLog.onNote(36), (Sends{{0, 0}, {264, 127}, {528, 0}, {792, 127}, {1056, 0}, {1320, 127}}))
            << "the same light of another target keeps its own blink";
        EXPECT_EQ(t.player.clockCount(), c.clocks);
        EXPECT_EQ(t.player.runningAnimationCount(), 2u);
    }
}

TEST(RunningLightAnimation, KeyValues)
{
    struct Case
    {
        const char* what;
        std::vector<AnimationKey> keys;
        size_t index;
        double elapsed;
        int value;
    };
    const Case cases[] = {
        {"static holds", {{7, 0, 0}, {9, 10, 0}}, 0, 5, 7},
        {"linear towards the next key", {{0, 0, 1}, {100, 200, 0}}, 0, 50, 25},
        {"linear truncates", {{0, 0, 1}, {100, 200, 0}}, 0, 199, 99},
        {"falling linear truncates towards zero", {{100, 0, 1}, {0, 200, 0}}, 0, 3, 99},
        {"the last key moves towards the first", {{0, 0, 0}, {100, 200, 1}}, 1, 300, 50},
        {"next key at the same time: the value holds", {{50, 100, 1}, {100, 100, 0}}, 0, 150, 50},
        {"huge values stay in range", {{-2147483647, 0, 1}, {2147483647, 1, 0}}, 0, 1000, 2147483647},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RunningLightAnimation::keyValue(c.keys, c.index, c.elapsed), c.value);
    }
}

TEST_F(LightPlayerPasses, RemovedTargetGetsNothingMoreAfterItIsDeleted)
{
    LightLog doomedLog;
    auto doomed = std::make_unique<RecordingTarget>(doomedLog, now);
    for (LightMessageIf* t : {static_cast<LightMessageIf*>(doomed.get()), static_cast<LightMessageIf*>(&target)}) {
        player.sendLight(t, Control(), noteLight(36, 5));
        player.startAnimation(t, noteLight(37), ValueAnimation::blink());
    }
    passes(0, 264);
    ASSERT_EQ(doomedLog.size(), 3u); // 5, the blink's first 0, its 127
    // One more queued for each, not yet handled.
    player.sendLight(doomed.get(), Control(), noteLight(38, 7));
    player.sendLight(&target, Control(), noteLight(38, 7));

    player.removeTarget(doomed.get());
    doomed.reset();
    passes(297, 1122);
    player.resendOnLayers({MidiMessage(9, 1, 36, 0), MidiMessage(9, 1, 38, 0)}, 2);

    EXPECT_EQ(doomedLog.size(), 3u) << "nothing reached the removed target";
    EXPECT_EQ(log.onNote(37), (Sends{{0, 0}, {264, 127}, {528, 0}, {792, 127}, {1056, 0}}));
    EXPECT_EQ(log.onNote(38), (Sends{{297, 7}, {1155, 7}, {1155, 7}}));
    EXPECT_EQ(log.onNote(36), (Sends{{0, 5}, {1155, 5}, {1155, 5}}));
}

TEST_F(LightPlayerPasses, TwoIdenticalControllersKeepTheirOwnLights)
{
    LightLog secondLog;
    RecordingTarget second(secondLog, now);
    player.startAnimation(&target, noteLight(36), ValueAnimation::blink());
    player.startAnimation(&second, noteLight(36), ValueAnimation::blink());
    passes(0, 297);
    player.sendLight(&target, Control(), noteLight(36, 5));
    passes(330, 825);
    EXPECT_EQ(log.onNote(36), (Sends{{0, 0}, {264, 127}, {330, 5}}));
    EXPECT_EQ(secondLog.onNote(36), (Sends{{0, 0}, {264, 127}, {528, 0}, {792, 127}})) << "the other one blinks on";

    // Each has its own last light to send again.
    player.resendOnLayers({MidiMessage(9, 1, 36, 0)}, 1);
    EXPECT_EQ(log.onNote(36).back(), (std::pair<int, int>{858, 5}));
    EXPECT_EQ(secondLog.onNote(36).back(), (std::pair<int, int>{858, 127}));
}

TEST_F(LightPlayerPasses, ResendSendsTheLastLightsOfLayerZeroWithoutActionOnEveryLayer)
{
    player.sendLight(&target, Control(), noteLight(36, 1));
    player.sendLight(&target, Control(), noteLight(36, 5)); // the last one counts
    player.sendLight(&target, Control(), noteLight(37, 6, 0, ACTION_PLAY));
    player.sendLight(&target, Control(), noteLight(38, 7, 1));
    player.sendLight(&target, Control(), noteLight(39, 8));
    passes(0, 0);
    const size_t before = log.size();
    now = 1000;

    struct Case
    {
        int note;
        int count;
        std::vector<SentValue> sent;
    };
    const Case cases[] = {
        {36, 3, {{1000, 36, 5, 0, 0}, {1000, 36, 5, 1, 0}, {1000, 36, 5, 2, 0}}},
        {36, 0, {}},
        {37, 3, {}}, // lit for an action
        {38, 3, {}}, // recorded on layer 1
        {40, 3, {}}, // never lit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "note " << c.note << " count " << c.count);
        const size_t start = log.size();
        player.resendOnLayers({MidiMessage(9, 1, c.note, 100)}, c.count);
        const std::vector<SentValue> all = log.values();
        EXPECT_EQ(std::vector<SentValue>(all.begin() + static_cast<long>(start), all.end()), c.sent);
    }
    EXPECT_EQ(log.size(), before + 3);
}

class MappedLights : public MappingFolder
{
};

TEST_F(MappedLights, PlayButtonBlinksWhileTheDeckIsPausedAndShinesWhilePlaying)
{
    LightAnimationPlayer player{LightAnimationPlayer::WithoutWorker{}};
    LightLog log;
    int now = 0;
    RecordingTarget target(log, now);
    setLightRequests(&player);
    MidiButton play;
    play.action = ACTION_PLAY;
    play.buttonType = MidiButton::PUSH;
    play.downDown = {9, 1, 36, 127, 0};
    play.upDown = {9, 1, 36, 0, 0};
    auto mapping = open();
    mapping->setControl(Control(play, false), MAPSUBMAP_PLAYER, 0);

    mapping->sendActionLight(&target, ACTION_DECK_PLAYING, 0, MAPSUBMAP_PLAYER, 0);
    for (now = 0; now <= 561; now += 33)
        player.tick(stampAt(now));
    mapping->sendActionLight(&target, ACTION_DECK_PLAYING, 1, MAPSUBMAP_PLAYER, 0);
    for (; now <= 1221; now += 33)
        player.tick(stampAt(now));
    mapping->removeLightTarget(&target);
    setLightRequests(nullptr);

    EXPECT_EQ(log.onNote(36), (Sends{{0, 0}, {264, 127}, {528, 0}, {594, 127}}));
    EXPECT_EQ(player.runningAnimationCount(), 0u);
}
