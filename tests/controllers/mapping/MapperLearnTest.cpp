// MIDI learn through a mapper: buttons, faders, knobs, encoders, scratch wheels and the wheel resolution, stored in a
// real mapping.

#include "MapperTestSupport.h"

#include "controllers/mapping/WheelMode.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace os::mapping;
using namespace kestro::test;

namespace
{

using Message = MidiLayeredMessage;

} // namespace

// Teaches a mapper new bindings by feeding it scripted MIDI messages and checks what it makes of
// them. A test adds a learn record for an action, delivers messages, then looks in three places:
// the receiver's reports tell when the learn finished, the stored bindings tell what was learned,
// and the callback's actions tell which messages still reached a binding. The record has to exist
// before its messages arrive. A record goes when its receiver ends it or when the test removes it,
// so tests that switch off the receiver's ending clean up themselves. A second fixture adds a
// touch button and two scratch wheels for learning the wheel resolution.
class MapperLearn : public MapperFixture
{
  protected:
    // The returned record belongs to a learn in progress: tests use it to look at what has been
    // captured so far or to drop that one record. Learns for another receiver or another submap
    // index call addActionState directly.
    LearnRecord* learn(int action) { return mapper->addActionState(&receiver, action, MAPSUBMAP_PLAYER, 0); }

    // Its reports add up over a whole test, so a test that learns several times compares with the
    // count before each learn. With endRecord set to false, a record stays in the mapper after its
    // report.
    RecordingReceiver receiver;
};

TEST_F(MapperLearn, ButtonsFromNotesAndControlChanges)
{
    struct Case
    {
        const char* name;
        int action;
        std::vector<Message> messages;
        int buttonType;
        // What the stored binding must hold for the press and for the release; these can differ
        // from the messages that were sent.
        Message downDown;
        Message upDown;
    };
    // A note keeps its velocity (100 stays 100), while a control change of 64 is stored as a press
    // of 127. A push button gets a release of value 0; a toggle stores the same message for both.
    // A lone note-on is enough for a report, yet a note-off of the same note directly after it
    // still turns the binding into CUSTOM with {8, 1, 36, 0, 0} as release. A message in between,
    // or another note's note-off, leaves it PUSH.
    const Case cases[] = {
        {"push from a note", ACTION_SYNC, {{9, 1, 36, 100, 0}}, MidiButton::PUSH, {9, 1, 36, 100, 0}, {9, 1, 36, 0, 0}},
        {"push from a control change",
         ACTION_SYNC,
         {{11, 2, 20, 64, 1}},
         MidiButton::PUSH,
         {11, 2, 20, 127, 1},
         {11, 2, 20, 0, 1}},
        {"toggle from a control change",
         ACTION_PLAY,
         {{11, 1, 20, 64, 0}},
         MidiButton::TOGGLE,
         {11, 1, 20, 127, 0},
         {11, 1, 20, 127, 0}},
        {"toggle from a note",
         ACTION_PLAY,
         {{9, 1, 36, 127, 0}},
         MidiButton::TOGGLE,
         {9, 1, 36, 127, 0},
         {9, 1, 36, 127, 0}},
        {"note-on then its note-off",
         ACTION_SYNC,
         {{9, 1, 36, 127, 0}, {8, 1, 36, 0, 0}},
         MidiButton::CUSTOM,
         {9, 1, 36, 127, 0},
         {8, 1, 36, 0, 0}},
        {"another message between",
         ACTION_SYNC,
         {{9, 1, 36, 127, 0}, {9, 1, 37, 127, 0}, {8, 1, 36, 0, 0}},
         MidiButton::PUSH,
         {9, 1, 36, 127, 0},
         {9, 1, 36, 0, 0}},
        {"note-off of another note",
         ACTION_SYNC,
         {{9, 1, 36, 127, 0}, {8, 1, 35, 0, 0}},
         MidiButton::PUSH,
         {9, 1, 36, 127, 0},
         {9, 1, 36, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Several rows learn the same action; without this, the binding of an earlier row could be
        // counted or compared in place of this row's.
        mapper->removeAction(c.action, MAPSUBMAP_PLAYER, 0);
        // A receiver for this row alone, so that its report count starts at zero.
        RecordingReceiver once;
        mapper->addActionState(&once, c.action, MAPSUBMAP_PLAYER, 0);
        deliverAll(c.messages);

        ASSERT_EQ(once.reports().size(), 1u) << "one report per record";
        EXPECT_EQ(mapper->learnRecordCount(), 0u);
        const auto stored = bound(c.action);
        ASSERT_EQ(stored.size(), 1u);
        const MidiButton& b = stored[0].buttonPart();
        EXPECT_EQ(b.buttonType, c.buttonType);
        EXPECT_EQ(b.downDown.toString(), c.downDown.toString());
        EXPECT_EQ(b.upDown.toString(), c.upDown.toString());
    }
}

TEST_F(MapperLearn, FadersKnobsAndEncodersDecideTheirModeFromTheirMessages)
{
    using Script = std::function<Message(int)>; // the i-th message the control sends
    // Climbs by 5 and wraps: 0, 5, ... 125, then 130 % 128 = 2.
    const Script knob7 = [](int i) { return Message(11, 1, 7, (i * 5) % 128, 0); };
    // Messages 2k and 2k + 1 carry the two halves of one value, because i / 2 is the same for
    // both. For i = 2 and 3, v is 301: coarse 2 on control 7, then fine 45 on control 39 (2 * 128
    // + 45).
    const Script knob14 = [](int i) {
        const int v = (i / 2) * 301 % 16384;
        return i % 2 == 0 ? Message(11, 1, 7, v >> 7, 0) : Message(11, 1, 39, v & 127, 0);
    };
    // One pitch-bend message carries all 14 bits, low half first: i = 1 gives 397, sent as 13 and
    // 3 (3 * 128 + 13).
    const Script bend = [](int i) {
        const int v = i * 397 % 16384;
        return Message(14, 3, v & 127, v >> 7, 0);
    };
    // A 14-bit knob whose fine half only ever reads 0 or 127 while its coarse half climbs: only the coarse half
    // tells that it is absolute.
    const Script fader14 = [](int i) {
        return i % 2 == 0 ? Message(11, 1, 7, (i / 2) * 3 % 128, 0) : Message(11, 1, 39, (i / 2) % 2 == 0 ? 0 : 127, 0);
    };
    // Channel pressure has a single data byte, so the value travels in the note field and the last
    // data field stays 0.
    const Script pressure = [](int i) { return Message(13, 1, (i * 3) % 128, 0, 0); };
    // Alternates one step each way. The two values are captured by copy because the script is
    // called long after this lambda has returned.
    const auto encoder = [](int a, int b) {
        return Script([a, b](int i) { return Message(11, 1, 16, i % 2 == 0 ? a : b, 0); });
    };
    struct Case
    {
        const char* name;
        int action;
        Script script;
        // Messages until the report: a fader is absolute and learned from its first message; a knob or encoder needs
        // 41 samples, a control change's first message only names the control, and each later half of a 14-bit one
        // is a sample.
        int reportedAt;
        int mode;
        int to; // and max, for an absolute control
        // Whether a separate fine half is bound. It is false for pitch bend although its range is
        // 16383, since one message holds both halves.
        bool lsb;
    };
    // The action matters as much as the messages: knob7 is reported after 42 messages for
    // ACTION_EQ_LOW1 but after 1 for ACTION_VOLUME1. Encoder rows expect 0 for the range, which
    // only absolute controls have.
    const Case cases[] = {
        {"7-bit knob", ACTION_EQ_LOW1, knob7, 42, WHEELMODE_ABSOLUTE, 127, false},
        {"7-bit fader", ACTION_VOLUME1, knob7, 1, WHEELMODE_ABSOLUTE, 127, false},
        {"14-bit knob", ACTION_EQ_LOW1, knob14, 42, WHEELMODE_ABSOLUTE, 16383, true},
        {"14-bit knob with a repeating fine half", ACTION_EQ_LOW1, fader14, 42, WHEELMODE_ABSOLUTE, 16383, true},
        {"14-bit fader (pitch bend)", ACTION_VOLUME1, bend, 1, WHEELMODE_ABSOLUTE, 16383, false},
        {"7-bit fader (channel pressure)", ACTION_VOLUME1, pressure, 1, WHEELMODE_ABSOLUTE, 127, false},
        {"encoder 63/65", ACTION_EQ_LOW1, encoder(63, 65), 42, WHEELMODE_3F41, 0, false},
        {"encoder 64/65", ACTION_EQ_LOW1, encoder(64, 65), 42, WHEELMODE_4041, 0, false},
        {"encoder 1/127", ACTION_EQ_LOW1, encoder(1, 127), 42, WHEELMODE_7F01, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mapper->removeAction(c.action, MAPSUBMAP_PLAYER, 0);
        RecordingReceiver once;
        mapper->addActionState(&once, c.action, MAPSUBMAP_PLAYER, 0);
        deliver({9, 1, 36, 127, 0}); // notes never teach a control change
        int i = 0;
        // The count goes up after the delivery that brings the report, so i ends as the number of
        // script messages needed; the note sent before is not in it. The limit of 200 ends the
        // loop when no report ever comes.
        for (; i < 200 && once.reports().empty(); ++i)
            deliver(c.script(i));
        ASSERT_EQ(once.reports().size(), 1u);
        EXPECT_EQ(i, c.reportedAt);

        const auto stored = bound(c.action);
        ASSERT_EQ(stored.size(), 1u);
        const MidiControlChange& cc = stored[0].controlChangePart();
        EXPECT_EQ(cc.msb.command, c.script(0).command);
        EXPECT_EQ(cc.msb.channel, c.script(0).channel);
        EXPECT_EQ(cc.lsb.isEmpty(), !c.lsb);
        EXPECT_EQ(cc.wheelMode, c.mode);
        // Knobs, faders and encoders keep a step count of 1; a learned scratch wheel gets 64
        // instead, as the next test shows.
        EXPECT_EQ(cc.steps, 1);
        EXPECT_EQ(cc.ticks, 1);
        EXPECT_EQ(cc.to, c.to);
        EXPECT_EQ(cc.max, c.to);
        EXPECT_TRUE(callback.actions().empty()) << "learned messages reach no binding";
    }
}

TEST_F(MapperLearn, AScratchWheelIsLearnedFromItsFirstTenMessagesReplayed)
{
    // The record is read only while the learn still waits; after the report the test turns to the
    // stored binding.
    LearnRecord* record = learn(ACTION_SCRATCHWHEEL);
    const auto turn = [](int i) { return Message(11, 1, 16, i % 2 == 0 ? 63 : 65, 0); };
    for (int i = 0; i < 10; ++i)
        deliver(turn(i));
    EXPECT_EQ(record->captured.size(), 10u);
    EXPECT_TRUE(record->cc.msb.isEmpty()) << "captured without effect";
    EXPECT_EQ(record->wheelDetector, nullptr);

    deliver(turn(10)); // the ten replayed, then this one: the first sets the control, ten samples
    ASSERT_NE(record->wheelDetector, nullptr);
    EXPECT_EQ(record->wheelDetector->sampleCount(), 10u);

    int i = 11;
    for (; i < 100 && receiver.reports().empty(); ++i)
        deliver(turn(i));
    // One message to name the control plus 41 samples, the same 42 as for an encoder on a knob
    // action: holding back the first ten and replaying them loses none.
    EXPECT_EQ(i, 42);
    ASSERT_EQ(receiver.reports().size(), 1u);
    const auto stored = bound(ACTION_SCRATCHWHEEL);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].wheelMode(), WHEELMODE_3F41);
    EXPECT_EQ(stored[0].controlChangePart().steps, 64);
    EXPECT_TRUE(callback.actions().empty());
}

TEST_F(MapperLearn, ATouchButtonIgnoresTheWheelsOwnMessages)
{
    // The wheel is bound as a coarse and fine pair, controls 16 and 48, and the touch learn has to
    // ignore both. A control change can teach a button, so otherwise the first turn would be
    // learned as the touch button.
    Control wheel = fader(16, ACTION_SCRATCHWHEEL, WHEELMODE_3F41);
    wheel.controlChangePart().lsb = {11, 1, 48, 0, 0};
    mapper->setControl(wheel, 0, -1);
    learn(ACTION_TOUCH);
    deliverAll({{11, 1, 16, 65, 0}, {11, 1, 48, 65, 0}, {11, 1, 16, 63, 0}, {11, 1, 48, 63, 0}});
    EXPECT_TRUE(receiver.reports().empty());
    EXPECT_FALSE(callback.actions().empty()) << "the wheel still turns";

    // The learn is still waiting after the wheel's messages and takes the first one that is not
    // the wheel's.
    deliver({9, 1, 50, 127, 0});
    ASSERT_EQ(receiver.reports().size(), 1u);
    const auto touch = bound(ACTION_TOUCH);
    ASSERT_EQ(touch.size(), 1u);
    EXPECT_EQ(touch[0].buttonPart().downDown.note, 50);
}

// Starts each test with a touch button on note 50 and two wheel bindings on controls 16 and 17,
// both at 64 steps. Only control 16 is ever turned, so a change on 17 shows that the result
// applies to every wheel binding.
class MapperResolution : public MapperLearn
{
  protected:
    MapperResolution()
    {
        mapper->setControl(noteButton(50, ACTION_TOUCH), 0, -1);
        Control turned = fader(16, ACTION_SCRATCHWHEEL, WHEELMODE_3F41);
        turned.setSteps(64);
        Control other = fader(17, ACTION_SCRATCHWHEEL, WHEELMODE_3F41);
        other.setSteps(64);
        mapper->setControl(turned, 0, -1);
        mapper->setControl(other, 0, -1);
        wheels = {turned, other};
    }

    // Each 65 counts as one step in the same direction, so the learned sum equals `steps`; 128
    // messages give a stepSum of 128. The release is a note-on with velocity 0.
    void touchTurnRelease(int steps)
    {
        deliver({9, 1, 50, 127, 0});
        for (int i = 0; i < steps; ++i)
            deliver({11, 1, 16, 65, 0});
        deliver({9, 1, 50, 0, 0});
    }

    std::vector<Control> wheels;
};

TEST_F(MapperResolution, TouchTurnReleaseSetsEveryWheelBindingsSteps)
{
    learn(ACTION_SCRATCHWHEEL_RESOLUTION);
    touchTurnRelease(128);
    ASSERT_EQ(receiver.reports().size(), 1u);
    EXPECT_EQ(receiver.reports()[0].stepSum, 128);
    const auto stored = bound(ACTION_SCRATCHWHEEL);
    ASSERT_EQ(stored.size(), 2u) << "one binding per earlier binding";
    for (const Control& w : stored) {
        EXPECT_TRUE(w.sameId(wheels[0]) || w.sameId(wheels[1]));
        // The stored resolution is inverse to the steps counted between touch and release: 128
        // steps give 512 here and 64 give 1024 in the next test, with the product 65536 both
        // times.
        EXPECT_EQ(w.controlChangePart().steps, 512);
    }
    for (const Control& fired : callback.actions())
        EXPECT_NE(fired.action(), ACTION_SCRATCHWHEEL) << "the turns are taken by the learn";
}

TEST_F(MapperResolution, AReleaseWithoutStepsWaitsForTheNextTouch)
{
    learn(ACTION_SCRATCHWHEEL_RESOLUTION);
    // A sum of 0 gives no resolution to store, so the record must stay and both wheels must keep
    // their 64 steps.
    touchTurnRelease(0);
    EXPECT_TRUE(receiver.reports().empty());
    EXPECT_EQ(mapper->learnRecordCount(), 1u);
    for (const Control& w : bound(ACTION_SCRATCHWHEEL))
        EXPECT_EQ(w.controlChangePart().steps, 64);

    touchTurnRelease(64);
    ASSERT_EQ(receiver.reports().size(), 1u);
    for (const Control& w : bound(ACTION_SCRATCHWHEEL))
        EXPECT_EQ(w.controlChangePart().steps, 1024);
}

// A learn binds the control it hears and leaves every other binding working: while a knob learn waits for enough of
// its knob, the crossfader and a button still act; a fader learn binds at its first message (a 14-bit one with its
// fine half when that follows at once), and the bindings go on acting afterwards.
TEST_F(MapperLearn, ALearnTakesOnlyItsOwnControlAndAFaderBindsAtOnce)
{
    receiver.endRecord = false; // a record nobody ends must not deafen the mapper either
    mapper->setControl(fader(8, ACTION_CROSSFADER), 0, -1);
    mapper->setControl(noteButton(36, ACTION_CUE), 0, -1);
    learn(ACTION_EQ_LOW1);
    // The knob on control 20 sends two messages, one naming it and one sample, far short of the 41
    // samples needed. The crossfader and button messages lie between them, while the record is
    // already tied to its control.
    deliverAll({{11, 1, 20, 10, 0}, {11, 1, 8, 64, 0}, {9, 1, 36, 127, 0}, {11, 1, 20, 11, 0}});
    EXPECT_TRUE(receiver.reports().empty()) << "the knob needs more of its messages";
    std::vector<int> fired;
    for (const Control& c : callback.actions())
        fired.push_back(c.action());
    EXPECT_EQ(fired, (std::vector<int>{ACTION_CROSSFADER, ACTION_CUE}));
    // The knob's record is still waiting and nothing else would end it, so it is taken out before
    // the rows below add theirs.
    mapper->removeActionStates(ACTION_EQ_LOW1);

    const struct
    {
        const char* name;
        int action;
        std::vector<Message> messages;
        int lsbNote; // -1: 7-bit
        int to;
    } cases[] = {
        {"7-bit fader", ACTION_VOLUME1, {{11, 1, 21, 90, 0}}, -1, 127},
        {"14-bit fader", ACTION_VOLUME2, {{11, 1, 22, 64, 0}, {11, 1, 54, 3, 0}}, 54, 16383},
        {"pitch-bend fader", ACTION_VOLUME3, {{14, 2, 0, 64, 0}}, -1, 16383},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t reports = receiver.reports().size();
        learn(c.action);
        deliverAll(c.messages);
        EXPECT_EQ(receiver.reports().size(), reports + 1);
        // With endRecord off, the record outlives its report and is removed by hand. This ends
        // only the learn: the binding it stored is still there for the checks that follow.
        mapper->removeActionStates(c.action);
        const auto stored = bound(c.action);
        ASSERT_EQ(stored.size(), 1u);
        const MidiControlChange& cc = stored[0].controlChangePart();
        EXPECT_EQ(cc.msb.note, c.messages[0].note);
        EXPECT_EQ(cc.lsb.isEmpty() ? -1 : cc.lsb.note, c.lsbNote);
        EXPECT_EQ(cc.wheelMode, WHEELMODE_ABSOLUTE);
        EXPECT_EQ(cc.to, c.to);
        EXPECT_EQ(cc.max, c.to);
        const size_t before = callback.actions().size();
        // The action count grows with every row, so the crossfader gets a new position each time
        // and never repeats its last one.
        deliver({11, 1, 8, static_cast<int>(10 + before), 0});
        ASSERT_EQ(callback.actions().size(), before + 1) << "the crossfader still acts";
        EXPECT_EQ(callback.actions().back().action(), ACTION_CROSSFADER);
    }
}

// While the resolution is learned, every other binding gets each message once: a fader acts on every move, and the
// touch button reports its press and its release once each.
TEST_F(MapperResolution, OtherBindingsSeeEachMessageOnceDuringTheLearn)
{
    mapper->setControl(fader(7, ACTION_PITCH), 0, -1);
    learn(ACTION_SCRATCHWHEEL_RESOLUTION);
    deliverAll({{11, 1, 7, 20, 0}, {11, 1, 7, 30, 0}, {11, 1, 7, 40, 0}});
    touchTurnRelease(0);
    std::vector<std::pair<int, bool>> fired;
    // The second member is the on state for the touch button; the pitch fader has a position
    // instead, so any value above zero counts as true.
    for (const Control& c : callback.actions())
        fired.emplace_back(c.action(), c.action() == ACTION_PITCH ? c.normalizedValue() > 0.0f : c.isOn());
    EXPECT_EQ(fired, (std::vector<std::pair<int, bool>>{{ACTION_PITCH, true},
                                                        {ACTION_PITCH, true},
                                                        {ACTION_PITCH, true},
                                                        {ACTION_TOUCH, true},
                                                        {ACTION_TOUCH, false}}));
    ASSERT_EQ(callback.actions().size(), 5u);
    // The third action is the move to 40. A 7-bit value is divided by 128, not 127, which gives
    // 0.3125.
    EXPECT_NEAR(callback.actions()[2].normalizedValue(), 40.0f / 128.0f, 1e-6);
}

TEST_F(MapperLearn, AReceiverThatNeverEndsItsRecordIsToldOnce)
{
    receiver.endRecord = false;
    learn(ACTION_SYNC);
    // The first press teaches note 36 and is not played. Notes 37 and 38 have no binding, and the
    // second press of 36 is the one that fires the new binding.
    deliverAll({{9, 1, 36, 127, 0}, {9, 1, 37, 127, 0}, {9, 1, 38, 127, 0}, {9, 1, 36, 127, 0}});
    EXPECT_EQ(receiver.reports().size(), 1u);
    EXPECT_EQ(mapper->learnRecordCount(), 1u);
    EXPECT_EQ(bound(ACTION_SYNC).size(), 1u);
    EXPECT_EQ(mapper->messageCount(), 4);
    // Finished, the record takes nothing more: the other notes are reported as activity, and the learned key plays.
    ASSERT_EQ(callback.actions().size(), 1u);
    EXPECT_EQ(callback.actions()[0].action(), ACTION_SYNC);
    EXPECT_TRUE(callback.actions()[0].isOn());
}

TEST_F(MapperLearn, AMessageTakenByAnyRecordReachesNoBinding)
{
    mapper->setControl(fader(7, ACTION_PITCH), 0, -1);
    // Sent before any learn, so that the fader's normal action and activity are already in the
    // counts compared below.
    deliver({11, 1, 7, 10, 0});
    const size_t acted = callback.actions().size();
    const size_t reported = callback.activity().size();
    receiver.endRecord = false;
    learn(ACTION_EQ_LOW1);                 // takes the control change it learns
    learn(ACTION_SCRATCHWHEEL_RESOLUTION); // takes only the wheel's, and there is no wheel
    // One record taking the message is enough to keep it from the pitch fader, even though the
    // other record declines it. Two messages leave the knob learn unfinished, so it takes both.
    deliverAll({{11, 1, 7, 20, 0}, {11, 1, 7, 30, 0}});
    EXPECT_EQ(callback.actions().size(), acted);
    EXPECT_EQ(callback.activity().size(), reported);
}

// Leaving MIDI learn ends every learn one receiver (a gear) started and that still waits; the learns of another
// receiver (the mapping editor) go on, and the controller's next messages reach their bindings.
TEST_F(MapperLearn, LeavingLearnEndsEveryRecordOfItsReceiverAndNoOther)
{
    mapper->setControl(noteButton(40, ACTION_CUE), 0, -1);
    mapper->setControl(fader(7, ACTION_PITCH), 0, -1);
    RecordingReceiver editor;
    learn(ACTION_SYNC);
    learn(ACTION_EQ_LOW1);
    // Another submap index under the same receiver: removal goes by receiver, whatever the action
    // or index.
    mapper->addActionState(&receiver, ACTION_PLAY, MAPSUBMAP_PLAYER, 1);
    mapper->addActionState(&editor, ACTION_LOOP, MAPSUBMAP_PLAYER, 0);

    mapper->removeLearnRecordsOf(&receiver);
    EXPECT_EQ(mapper->learnRecordCount(), 1u);
    deliverAll({{11, 1, 7, 20, 0}, {9, 1, 40, 127, 0}, {11, 1, 7, 30, 0}});
    ASSERT_EQ(editor.reports().size(), 1u) << "the editor's learn took the first message";
    EXPECT_EQ(editor.reports()[0].action, ACTION_LOOP);
    ASSERT_EQ(callback.actions().size(), 2u) << "then the bindings act";
    EXPECT_EQ(callback.actions()[0].action(), ACTION_CUE);
    EXPECT_EQ(callback.actions()[1].action(), ACTION_PITCH);
    EXPECT_TRUE(receiver.reports().empty());
    EXPECT_TRUE(bound(ACTION_SYNC).empty());
    EXPECT_TRUE(bound(ACTION_EQ_LOW1).empty());
    EXPECT_EQ(mapper->learnRecordCount(), 0u);
}

TEST_F(MapperLearn, EndingALearnDropsItsRecords)
{
    learn(ACTION_SYNC);
    learn(ACTION_SYNC);
    mapper->addActionState(&receiver, ACTION_SYNC, MAPSUBMAP_PLAYER, 1);
    learn(ACTION_CUE);
    LearnRecord* dropped = learn(ACTION_PLAY);
    // Five records are waiting. This call drops the two for ACTION_SYNC at index 0, leaving three;
    // the next drops the one at index 1, and removing the ACTION_PLAY record by its pointer leaves
    // only ACTION_CUE to take the note.
    mapper->removeActionState(ACTION_SYNC, MAPSUBMAP_PLAYER, 0);
    EXPECT_EQ(mapper->learnRecordCount(), 3u);
    mapper->removeActionStates(ACTION_SYNC);
    mapper->removeLearnRecord(dropped);
    EXPECT_EQ(mapper->learnRecordCount(), 1u);
    deliver({9, 1, 36, 127, 0});
    ASSERT_EQ(receiver.reports().size(), 1u);
    EXPECT_EQ(receiver.reports()[0].action, ACTION_CUE);
}
