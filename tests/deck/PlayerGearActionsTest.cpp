// A controller's actions on a deck, sent from a device thread: faders, wheels, loops, hot cues, jumps and the
// window's maximise, with what reaches the deck, the window and the lights.
#include "DeckFixture.h"
#include "controllers/mapping/Actions.h"
#include "engine/fx/ScratchPlugin.h"
#include "engine/timeline/BpmGrid.h"
#include "engine/timeline/TimelineContainer.h"
#include "engine/timeline/TimelineItem.h"

#include <gtest/gtest.h>

#include <thread>

namespace kestro::test
{
namespace
{

using os::mapping::Actions;

// Base of the three tests below. The helpers are public because the case lambdas reach them
// through a PlayerGearActionsTest reference, and C++ refuses protected access through a reference
// to the base class, even inside a TEST_F body.
class PlayerGearActionsTest : public DeckFixture
{
  public:
    // The controller's device thread hands the action over.
    void send(const os::mapping::Control& control)
    {
        // Joining before returning keeps the by-reference captures valid and means handleAction
        // has finished when send returns. Work it queued for the GUI thread is still pending then,
        // so a test has to turn the event loop before it looks for window calls.
        std::thread device([&] { gear->handleAction(control); });
        device.join();
    }
    void press(int action) { send(button(action, true)); }
    void release(int action) { send(button(action, false)); }

    // Frames the play position moves over `periods` periods, with `beforeEach` run before every period.
    int64_t advance(int periods, const std::function<void()>& beforeEach)
    {
        // The result is signed and measures the deck's position, not the sound: a jog that drags
        // the platter back makes it small or negative. The callback runs ahead of its period, so a
        // message sent from it can already act on that period.
        const int64_t from = deck().playPosition();
        for (int i = 0; i < periods; ++i) {
            beforeEach();
            device->period();
        }
        return deck().playPosition() - from;
    }
};

// One scenario of the table test. The lambdas capture nothing and work on the fixture passed in,
// so a case sees the gear and device rebuilt just before it runs.
struct Case
{
    const char* name;
    std::function<void(PlayerGearActionsTest&)> run;
};

TEST_F(PlayerGearActionsTest, ControllerActions)
{
    const Case cases[] = {
        {"absolute pitch: 0.75 of 8 % is +4 %, 0 of 50 % is -50 %",
         [](PlayerGearActionsTest& t) {
             // The fader's middle is zero pitch and its ends are the range's ends: (0.75 - 0.5) *
             // 2 * 8 % = +4 %, a playback rate of 1.04.
             t.send(fader(Actions::ACTION_PITCH, 0.75));
             EXPECT_NEAR(t.gear->pitch(), 0.04, 1e-6);
             EXPECT_NEAR(t.deck().playbackRate(), 1.04f, 1e-6);
             EXPECT_TRUE(t.shown().contains("pitch 4"));
             // Each toggle moves one range up: 8, 16, 32, then 50. At 50 % the fader's bottom end
             // gives -50 %, so the rate is 0.5.
             for (int i = 0; i < 3; ++i)
                 t.gear->togglePitchRange();
             ASSERT_EQ(t.gear->pitchRange(), 50);
             t.send(fader(Actions::ACTION_PITCH, 0.0));
             EXPECT_NEAR(t.gear->pitch(), -0.5, 1e-6);
             EXPECT_NEAR(t.deck().playbackRate(), 0.5f, 1e-6);
         }},
        {"relative pitch: +3 steps of 16 % add 0.0048 and stay within the range",
         [](PlayerGearActionsTest& t) {
             t.gear->togglePitchRange();
             ASSERT_EQ(t.gear->pitchRange(), 16);
             // A relative step is a hundredth of the range: 3 * 0.01 * 0.16 = 0.0048.
             t.send(wheel(Actions::ACTION_PITCH, 3));
             EXPECT_NEAR(t.gear->pitch(), 0.0048, 1e-9);
             // 63 steps add 0.1008, so the second message would already reach 0.2064 and is held
             // at 0.16. The later messages must not build up beyond the limit, or the way back
             // down would start late.
             for (int i = 0; i < 10; ++i)
                 t.send(wheel(Actions::ACTION_PITCH, 63));
             EXPECT_NEAR(t.gear->pitch(), 0.16, 1e-9);
             // From +0.16 the moves down give 0.0592, -0.0416 and -0.1424; the fourth meets the
             // limit at -0.16. The rate stays above zero there, at 0.84.
             for (int i = 0; i < 10; ++i)
                 t.send(wheel(Actions::ACTION_PITCH, -63));
             EXPECT_NEAR(t.gear->pitch(), -0.16, 1e-9);
             EXPECT_GT(t.deck().playbackRate(), 0.0f);
         }},
        {"a pitch move during a bend waits for the bend's end",
         [](PlayerGearActionsTest& t) {
             t.press(Actions::ACTION_PITCHBEND_INC);
             EXPECT_NEAR(t.deck().playbackRate(), 1.016f, 1e-6);
             // The fader's top end asks for +8 %, but the held bend keeps the rate at 1.016. On
             // release the deck goes to the new pitch, 1.08, and not back to the rate it had
             // before the bend.
             t.send(fader(Actions::ACTION_PITCH, 1.0));
             EXPECT_NEAR(t.deck().playbackRate(), 1.016f, 1e-6);
             t.release(Actions::ACTION_PITCHBEND_INC);
             EXPECT_NEAR(t.deck().playbackRate(), 1.08f, 1e-6);
         }},
        {"BPM fader: 1.0 is 140, 0 is 100, +10 relative steps add 0.5",
         [](PlayerGearActionsTest& t) {
             // The absolute fader spans 100 to 140 BPM and sets the grid's tempo, not the playback
             // rate. A relative step is 0.05 BPM, so ten steps from 100 give 100.5.
             t.send(fader(Actions::ACTION_BPM, 1.0));
             EXPECT_DOUBLE_EQ(t.deck().gridBpm(), 140.0);
             EXPECT_TRUE(t.shown().contains("tempo 140"));
             t.send(fader(Actions::ACTION_BPM, 0.0));
             EXPECT_DOUBLE_EQ(t.deck().gridBpm(), 100.0);
             t.send(wheel(Actions::ACTION_BPM, 10));
             EXPECT_DOUBLE_EQ(t.deck().gridBpm(), 100.5);
         }},
        {"loop wheel: 0.5 is 1/2, 1.0 is 16, relative moves stop at the ends",
         [](PlayerGearActionsTest& t) {
             // Ten lengths, index 0 (1/32) to index 9 (16), double at each step. Half way along
             // the wheel lies between indexes 4 and 5, and the lower one, 1/2, is chosen.
             t.send(fader(Actions::ACTION_LOOPWHEEL, 0.5));
             EXPECT_EQ(t.gear->loopLengthIndex(), 4);
             EXPECT_TRUE(t.shown().contains("loopLength 1/2"));
             t.send(fader(Actions::ACTION_LOOPWHEEL, 1.0));
             EXPECT_EQ(t.gear->loopLengthIndex(), 9);
             EXPECT_TRUE(t.shown().contains("loopLength 16"));
             // Twenty steps down from index 9 would give -11; the index stops at 0. The decrease
             // button below obeys the same lower end.
             t.send(wheel(Actions::ACTION_LOOPWHEEL, -20));
             EXPECT_EQ(t.gear->loopLengthIndex(), 0);
             t.send(wheel(Actions::ACTION_LOOPWHEEL, 0));
             EXPECT_TRUE(t.shown().contains("loopLength 1/32"));
             t.press(Actions::ACTION_LOOP_LENGTH_DEC);
             EXPECT_EQ(t.gear->loopLengthIndex(), 0);
             t.press(Actions::ACTION_LOOP_LENGTH_INC);
             EXPECT_EQ(t.gear->loopLengthIndex(), 1);
         }},
        {"seek wheel -2 jumps two seconds back",
         [](PlayerGearActionsTest& t) {
             t.loadOne();
             ASSERT_TRUE(t.seekAndWait(100000));
             // Two seconds are 2 * 44100 = 88200 frames, so the deck goes from 100000 to 11800.
             // The jump shows up only as periods run, hence runUntil. A wheel message of 0 must
             // leave the position there.
             t.send(wheel(Actions::ACTION_SEEKWHEEL, -2));
             EXPECT_TRUE(t.runUntil([&] { return t.deck().playPosition() == 100000 - 88200; }));
             t.send(wheel(Actions::ACTION_SEEKWHEEL, 0));
             EXPECT_TRUE(t.runUntil([&] { return t.deck().playPosition() == 100000 - 88200; }));
         }},
        {"fixed loops: the selected length toggles, another length resizes",
         [](PlayerGearActionsTest& t) {
             t.loadBeats();
             t.gear->setLoopLength("1");
             // The loop starts where the deck stands. ACTION_LOOP6 is length index 5, one beat,
             // which setLoopLength has just selected, so its presses switch the loop on and off
             // instead of changing the length.
             t.standAt(22050);
             t.gear->setLoopRollOn(false);
             t.press(Actions::ACTION_LOOP6);
             EXPECT_TRUE(t.deck().hasLoop());
             EXPECT_EQ(t.deck().loopIn(), 22050);
             t.release(Actions::ACTION_LOOP6);
             EXPECT_TRUE(t.deck().hasLoop()) << "without roll a release does nothing";
             t.press(Actions::ACTION_LOOP6);
             EXPECT_FALSE(t.deck().hasLoop());
             // The loop is switched on again first, so that ACTION_LOOP7 finds a running loop and
             // resizes it to two beats.
             t.press(Actions::ACTION_LOOP6);
             t.press(Actions::ACTION_LOOP7);
             EXPECT_EQ(t.gear->loopLengthIndex(), 6);
             t.gear->play();
             // A beat here is 22050 frames. The one-beat loop would turn back at 44100, so a
             // position beyond 55125, half a beat later, can be reached only if the loop really
             // became longer.
             EXPECT_TRUE(t.runUntil([&] { return t.deck().playPosition() > 44100 + 11025; }))
                 << "the two-beat loop runs past the first beat's end";
         }},
        {"fixed loops with roll: held sets a 1/8 loop, released clears it",
         [](PlayerGearActionsTest& t) {
             t.loadBeats();
             t.standAt(22050);
             // With roll on, the button's release ends the loop, the opposite of the case above.
             // ACTION_LOOP3 is index 2, which is 1/8 of a beat.
             t.gear->setLoopRollOn(true);
             t.press(Actions::ACTION_LOOP3);
             EXPECT_TRUE(t.deck().hasLoop());
             EXPECT_EQ(t.gear->loopLengthIndex(), 2);
             t.release(Actions::ACTION_LOOP3);
             EXPECT_FALSE(t.deck().hasLoop());
             EXPECT_TRUE(t.shown().contains("button ACTION_LOOP false"));
         }},
        {"hot cue clears act on presses and light 127",
         [](PlayerGearActionsTest& t) {
             t.loadOne();
             ASSERT_TRUE(t.seekAndWait(20000));
             // A jump to an unset hot cue sets it at the current position, which is how this case
             // and the next one create theirs. In hasHotcue the first argument is 0 for a clip's
             // cues and 1 for the timeline's, and the second counts from 0.
             t.press(Actions::ACTION_HOTCUE_JUMP1);
             t.press(Actions::ACTION_TIMELINE_HOTCUE_JUMP1 + 2);
             ASSERT_TRUE(t.deck().hasHotcue(0, 0));
             ASSERT_TRUE(t.deck().hasHotcue(1, 2));
             // shown() hands over what was journalled since its last call, so this call drops the
             // lines from setting the cues. The exact light list below then covers just the
             // clears, and the release adds no light to it.
             t.shown();
             t.release(Actions::ACTION_HOTCUE_CLEAR1);
             EXPECT_TRUE(t.deck().hasHotcue(0, 0));
             t.press(Actions::ACTION_HOTCUE_CLEAR1);
             t.press(Actions::ACTION_TIMELINE_HOTCUE_CLEAR1 + 2);
             EXPECT_FALSE(t.deck().hasHotcue(0, 0));
             EXPECT_FALSE(t.deck().hasHotcue(1, 2));
             EXPECT_EQ(PlayerGearActionsTest::lightsOf(t.shown(), false),
                       (QStringList{"sendActionLight 78 127", "sendActionLight 110 127"}));
         }},
        {"nearest hot cues skip unset ones and stay put when none lies that way",
         [](PlayerGearActionsTest& t) {
             t.loadOne();
             ASSERT_TRUE(t.seekAndWait(30000));
             t.press(Actions::ACTION_HOTCUE_JUMP1 + 4); // clip hot cue 5 at 30000
             ASSERT_TRUE(t.seekAndWait(50000));
             t.press(Actions::ACTION_TIMELINE_HOTCUE_JUMP1 + 1); // timeline hot cue 2 at 50000
             ASSERT_TRUE(t.seekAndWait(10000));
             t.press(Actions::ACTION_HOTCUE_PREV);
             // The condition is never true, so this runs to its limit of 20 and gives an unwanted
             // jump time to show before the position is checked.
             t.runUntil([&] { return false; }, 20);
             EXPECT_EQ(t.deck().playPosition(), 10000) << "nothing before: no jump to the start";
             t.press(Actions::ACTION_HOTCUE_NEXT);
             EXPECT_TRUE(t.runUntil([&] { return t.deck().playPosition() == 30000; }));
             // The search starts strictly after the current position: the cue at 30000, where the
             // deck stands, does not count. The clip and timeline actions look at their own kind
             // of cue, while ACTION_HOTCUE_NEXT finds either kind.
             t.press(Actions::ACTION_CLIP_HOTCUE_NEXT);
             t.runUntil([&] { return false; }, 20);
             EXPECT_EQ(t.deck().playPosition(), 30000) << "no clip hot cue after 30000";
             t.press(Actions::ACTION_TIMELINE_HOTCUE_NEXT);
             EXPECT_TRUE(t.runUntil([&] { return t.deck().playPosition() == 50000; }));
             t.press(Actions::ACTION_CLIP_HOTCUE_PREV);
             EXPECT_TRUE(t.runUntil([&] { return t.deck().playPosition() == 30000; }));
             t.press(Actions::ACTION_HOTCUE_NEXT);
             EXPECT_TRUE(t.runUntil([&] { return t.deck().playPosition() == 50000; }));
             t.press(Actions::ACTION_HOTCUE_NEXT);
             t.runUntil([&] { return false; }, 20);
             EXPECT_EQ(t.deck().playPosition(), 50000) << "nothing after: the deck stays";
         }},
        {"play presses play and releases stop; key lock, snap and edit mode toggle on every message",
         [](PlayerGearActionsTest& t) {
             t.loadOne();
             t.press(Actions::ACTION_PLAY);
             EXPECT_TRUE(t.gear->isPlaying());
             t.release(Actions::ACTION_PLAY);
             EXPECT_FALSE(t.gear->isPlaying());
             // Key lock flips on the release as well as on the press, so a button that sends both
             // holds it only while pressed. Snap and edit mode behave the same way.
             t.press(Actions::ACTION_KEYLOCK);
             EXPECT_TRUE(t.deck().isKeylockOn());
             t.release(Actions::ACTION_KEYLOCK);
             EXPECT_FALSE(t.deck().isKeylockOn());
             // The starting state is read rather than assumed, so the check holds whatever the
             // deck's default is.
             const bool snap = t.deck().isSnapToGridEnabled();
             t.press(Actions::ACTION_SNAPTOGRID);
             EXPECT_NE(t.deck().isSnapToGridEnabled(), snap);
             t.release(Actions::ACTION_SNAPTOGRID);
             EXPECT_EQ(t.deck().isSnapToGridEnabled(), snap);
             t.shown();
             t.press(Actions::ACTION_EDITMODE);
             t.release(Actions::ACTION_EDITMODE);
             const QStringList lines = t.shown();
             EXPECT_EQ(lines, (QStringList{"editMode 1", "button ACTION_EDITMODE true", "editMode 0",
                                           "button ACTION_EDITMODE false"}));
         }},
        {"loop roll and pitch range reach the window and the options window",
         [](PlayerGearActionsTest& t) {
             t.press(Actions::ACTION_LOOP_ROLL);
             EXPECT_TRUE(t.deck().isLoopRoll());
             EXPECT_EQ(t.shown(),
                       (QStringList{"method setLoopRoll true", "utility ACTION_DECK_OPTIONS setLoopRollOn true"}));
             t.release(Actions::ACTION_LOOP_ROLL);
             EXPECT_FALSE(t.deck().isLoopRoll());
             t.shown();
             // Unlike key lock, the range steps on the press alone: the pair of messages yields a
             // single line, from 8 to 16.
             t.press(Actions::ACTION_PITCHRANGE);
             t.release(Actions::ACTION_PITCHRANGE);
             EXPECT_EQ(t.shown(), QStringList{"pitchRange 16"});
         }},
        {"touch: ignored in jog mode, else the platter's sensor",
         [](PlayerGearActionsTest& t) {
             engine::fx::ScratchPlugin& scratch = t.deck().positionWrapper().scratch();
             // In jog mode the press must not reach the sensor, so the mode is switched off before
             // the same press is expected to register.
             t.gear->setJogMode(true);
             t.press(Actions::ACTION_TOUCH);
             EXPECT_FALSE(scratch.isTouched());
             t.gear->setJogMode(false);
             t.press(Actions::ACTION_TOUCH);
             EXPECT_TRUE(scratch.isTouched());
             t.release(Actions::ACTION_TOUCH);
             EXPECT_FALSE(scratch.isTouched());
         }},
        {"ids outside the deck's range and unhandled ids do nothing",
         [](PlayerGearActionsTest& t) {
             t.loadOne();
             for (int action : {0, 2, int(Actions::ACTION_TAPTEMPO), int(Actions::ACTION_HOTCUE_SET1), 118, 1718})
                 t.press(action);
             EXPECT_FALSE(t.gear->isPlaying());
             EXPECT_TRUE(t.shownWithoutCanSetCue().isEmpty());
         }},
    };
    // A failed ASSERT inside a case leaves just that case's lambda, so the remaining cases still
    // run; the trace adds the case's name to its failures.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old device goes first because it was built on the old gear's deck. A new gear brings
        // back the defaults the cases count on, such as the 8 % range.
        device.reset();
        gear = makeGear();
        device = std::make_unique<engine::timeline::test::FakeDevice>(deck());
        settle();
        // Drops the lines the new gear journalled while starting, so that a case can compare exact
        // lists.
        take();
        c.run(*this);
    }
    // The window outlives the gears, so this one count covers the whole table.
    EXPECT_EQ(window.offGuiThread.load(), 0) << "the window was called off the GUI thread";
}

// ACTION_MAXIMIZE from the device thread runs on the GUI thread through the queued action, on presses only.
TEST_F(PlayerGearActionsTest, MaximizeRunsOnTheGuiThread)
{
    press(Actions::ACTION_MAXIMIZE);
    // The device thread has already been joined here, so an empty journal shows that the action
    // was queued and not run in place.
    EXPECT_TRUE(journal.isEmpty()) << "not before the GUI thread turns";
    ASSERT_TRUE(pump([&] { return journal.contains("maximize"); }));
    EXPECT_EQ(shown(), QStringList{"maximize"});
    release(Actions::ACTION_MAXIMIZE);
    EXPECT_EQ(shown(), QStringList{});
    EXPECT_EQ(window.offGuiThread.load(), 0);
}

// A playing deck follows a jog without touch sensor (scratching on movement); once the controller's ACTION_TOUCH is
// learned, the same moves only bend the untouched platter's speed.
TEST_F(PlayerGearActionsTest, JogMovesScratchUnlessTheControllerHasATouchSensor)
{
    loadOne(20 * 44100);
    gear->play();
    ASSERT_TRUE(runUntil([&] { return deck().playPosition() > 10000; }));
    // The undisturbed speed is the yardstick for both jog runs: 40 periods of 512 frames are
    // 20480, give or take one period.
    const int64_t normal = advance(40, [] {});
    EXPECT_NEAR(static_cast<double>(normal), 40 * 512, 512);

    // One message of three steps back goes out before each period, so the platter counts as moving
    // throughout the run.
    const int64_t scratched = advance(40, [&] { send(wheel(Actions::ACTION_SCRATCHWHEEL, -3)); });
    EXPECT_LT(scratched, normal / 2) << "backward jog moves do not hold a touchless platter";
    EXPECT_EQ(gear->scratchSettings().smoothing, 0.1) << "a mapping without smoothing sets 0.1";

    // Learning a touch action puts the controller's name on the gear's list of touch controllers.
    // From then on its wheel moves scratch only while the platter is touched.
    gear->setLearnState(button(Actions::ACTION_TOUCH, true), 1);
    EXPECT_EQ(gear->touchControllers(), QStringList{"Deck Controller"});
    // Without this pause the end of the scratch would still slow the deck and spoil the next
    // measurement.
    advance(20, [] {}); // the platter is released
    const int64_t bent = advance(40, [&] { send(wheel(Actions::ACTION_SCRATCHWHEEL, -3)); });
    EXPECT_GT(bent, normal / 2) << "an untouched platter with a sensor only bends";
}

} // namespace
} // namespace kestro::test
