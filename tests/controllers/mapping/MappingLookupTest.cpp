/*
 * Checks how a mapping answers questions and reacts to edits: which bindings an incoming message
 * or an action finds, which lights are asked for, and who is told of a change. A test takes a
 * mapping from the folder fixture, fills it by setControl or from XML, then calls a lookup or a
 * send method. Light requests are not read from the mapping but from a RecordingLights object,
 * whose take() hands over what has gathered and empties it. State lives in the mapping between
 * calls, so the order of calls within a test matters.
 */
#include "MappingTestSupport.h"

#include "controllers/mapping/Actions.h"
#include "controllers/mapping/MapSubmapType.h"
#include "controllers/mapping/WheelMode.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <tuple>

using namespace os::mapping;
using namespace kestro::test;

namespace
{

constexpr int kDeck = MAPSUBMAP_PLAYER;

// Pressing gives 127 and releasing gives 0 on the same command and note. Each call builds a
// Control with an id of its own, even for equal arguments, while copies of one Control share its
// id; the clearControl checks depend on that.
Control pushButton(int command, int note, int action)
{
    MidiButton b;
    b.action = action;
    b.buttonType = MidiButton::PUSH;
    b.downDown = {command, 1, note, 127, 0};
    b.upDown = {command, 1, note, 0, 0};
    return Control(b, false);
}

MidiLayeredMessage ccMessage(int note, int value)
{
    return {11, 1, note, value, 0};
}

// Order and duplicates are kept, so comparing the result checks the visiting order and the number
// of hits as well as the actions.
std::vector<int> actionsOf(const std::vector<Control>& controls)
{
    std::vector<int> out;
    for (const Control& c : controls)
        out.push_back(c.action());
    return out;
}

} // namespace

class MappingLookup : public MappingFolder
{
  protected:
    // GoogleTest builds a new fixture object for each test, so each starts with its own mapping.
    // It begins without submaps, which the counts in the edit test rely on.
    std::unique_ptr<Mapping> mapping = open("none_mapping.xml");
};

TEST_F(MappingLookup, EveryBindingOfTheGearIsOfferedInOrder)
{
    // Two submaps share type and index: both are visited, in list order. Another index is never visited.
    auto m = load(mappingXml(R"(
        <submap type="MAPSUBMAP_PLAYER" typeindex="0">
          <control command="11" channel="1" note="7" layer="0" buttontype="push" target="ACTION_PLAY"/>
          <control command="11" channel="1" note="7" layer="0" target="ACTION_PITCH"/>
        </submap>
        <submap type="MAPSUBMAP_PLAYER" typeindex="1">
          <control command="11" channel="1" note="7" layer="0" target="ACTION_BPM"/>
        </submap>
        <submap type="MAPSUBMAP_PLAYER" typeindex="0">
          <control command="11" channel="1" note="7" layer="0" buttontype="toggle" target="ACTION_CUE"/>
        </submap>)"));
    std::vector<Control> found;
    // The push button (value 127), the fader (its first message acts) and the toggle fire.
    m->findControlsForMessage(ccMessage(7, 127), kDeck, 0, found);
    EXPECT_EQ(actionsOf(found), (std::vector<int>{ACTION_PLAY, ACTION_PITCH, ACTION_CUE}));
    found.clear();
    // This must follow the message with value 127, because the fader's step is worked out from the
    // value the mapping remembers. Going from 127 to 0 then counts as one step forward, not as 127
    // steps back.
    m->findControlsForMessage(ccMessage(7, 0), kDeck, 0, found);
    EXPECT_EQ(actionsOf(found), (std::vector<int>{ACTION_PLAY, ACTION_PITCH, ACTION_CUE}));
    EXPECT_FALSE(found[0].isOn());
    EXPECT_EQ(found[1].relativeSteps(true), 1) << "127 to 0 is a wrap-around";
    found.clear();
    m->findControlsForMessage(ccMessage(7, 64), kDeck, 2, found);
    EXPECT_TRUE(found.empty());
}

TEST_F(MappingLookup, EditsFindTheirSubmaps)
{
    Mapping& m = *mapping;
    const Control play = pushButton(9, 36, ACTION_PLAY);
    // The mapping has no submap for this gear yet, so the first call creates one named "default"
    // and the second call reuses it.
    m.setControl(play, kDeck, 0);
    m.setControl(play, kDeck, 0); // set twice: two entries
    ASSERT_EQ(m.submaps().size(), 1u);
    EXPECT_STREQ(m.submaps()[0]->name().c_str(), "default");
    EXPECT_EQ(m.submaps()[0]->controls().size(), 2u);
    EXPECT_TRUE(m.isChanged());

    // clearControl removes the first entry with the id, even next to an equal binding with another id.
    const Control twin = pushButton(9, 36, ACTION_PLAY);
    m.setControl(twin, kDeck, 0);
    // Three entries are present here: play, play, twin. All have the same key and action, so only
    // the id can single out the third one, and both play entries must be left.
    m.clearControl(twin, kDeck, 0);
    ASSERT_EQ(m.submaps()[0]->controls().size(), 2u);
    EXPECT_TRUE(m.submaps()[0]->controls()[0]->control.sameId(play));
    EXPECT_TRUE(m.submaps()[0]->controls()[1]->control.sameId(play));
    m.clearControl(play, kDeck, 0);
    EXPECT_EQ(m.submaps()[0]->controls().size(), 1u);

    m.setControl(fader(7, ACTION_PITCH), kDeck, 0);
    // The mixer binding goes into a second submap. The deck's messages therefore number two, the
    // remaining play entry and the pitch fader, and BPM is not among them.
    m.setControl(fader(8, ACTION_BPM), MAPSUBMAP_MIXER, 0);
    std::vector<MidiLayeredActionMessage> messages;
    m.messagesOf(kDeck, 0, messages);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(std::make_tuple(messages[1].note, messages[1].action), std::make_tuple(7, int(ACTION_PITCH)));

    // The state is set on the entry held by the mapping, not on the local play object, so it has
    // to be looked up again to be seen.
    m.setToggleState(ACTION_PLAY, kDeck, 0, true);
    std::vector<Control> found;
    m.findControls(ACTION_PLAY, kDeck, 0, found);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0].isOn());

    m.removeAction(ACTION_PLAY, kDeck, 0);
    found.clear();
    m.findControls(ACTION_PLAY, kDeck, 0, found);
    EXPECT_TRUE(found.empty());
    // Removing an action takes out its bindings but leaves the submaps: the deck's one still holds
    // the pitch fader, and the mixer's one is untouched.
    EXPECT_EQ(m.submaps().size(), 2u);
}

TEST_F(MappingLookup, PlayCueAndSyncGetTheirLights)
{
    // Lights expected after binding each action to a key. For play, the first row blinks on a
    // reported 0 and sends 127 for any other value, and the second sends a fixed 0 when the deck
    // is empty. Cue blinks on 127 instead. Sync follows the on or off state, and loop gets no
    // lights at all.
    const struct
    {
        int action;
        std::vector<std::tuple<int, int, int, int, int, bool, int>> lights; // in action, in mode, in value, value
                                                                            // mode, fixed value, no match, its value
    } cases[] = {
        {ACTION_PLAY, {{ACTION_DECK_PLAYING, 1, 0, 4, 0, true, 127}, {ACTION_DECK_EMPTY, 0, 0, 2, 0, false, 0}}},
        {ACTION_CUE, {{ACTION_DECK_CAN_SET_CUE, 1, 127, 4, 0, true, 127}, {ACTION_DECK_EMPTY, 0, 0, 2, 0, false, 0}}},
        {ACTION_SYNC, {{ACTION_DECK_SYNCING, 0, 0, 0, 0, false, 0}}},
        {ACTION_LOOP, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(actionName(c.action).c_str());
        // A file name of its own gives every case a new mapping, so lights made for an earlier
        // action cannot be counted here.
        auto owned = open(std::to_string(c.action) + "_mapping.xml");
        Mapping& m = *owned;
        const Control binding = pushButton(9, 40, c.action);
        m.setControl(binding, kDeck, 0);
        const auto& lights = m.submaps()[0]->lights();
        // The loop below indexes the expected list with the same i, so a differing count has to
        // end the test first.
        ASSERT_EQ(lights.size(), c.lights.size());
        for (size_t i = 0; i < lights.size(); ++i) {
            const MapLight& l = *lights[i];
            EXPECT_EQ(std::make_tuple(l.inMessage.action, l.inValueMode, l.inValue, l.valueMode, l.value,
                                      l.hasNoMatchValue, l.noMatchValue),
                      c.lights[i]);
            // These lights listen to an action, not to a MIDI message, so the four message fields
            // stay at -1.
            EXPECT_EQ(std::make_tuple(l.inMessage.command, l.inMessage.channel, l.inMessage.note, l.inMessage.layer),
                      std::make_tuple(-1, -1, -1, -1));
            // Input mode 1 compares with the single inValue and leaves the range at 0 to 0; mode 0
            // keeps the full range 0 to 127.
            EXPECT_EQ(std::make_tuple(l.inMin, l.inMax),
                      l.inValueMode == 0 ? std::make_tuple(0, 127) : std::make_tuple(0, 0));
            EXPECT_EQ(l.outMessage.key(), binding.message().key());
            EXPECT_EQ(l.outMessage.action, c.action);
            EXPECT_STREQ(l.animationName.c_str(), l.valueMode == 4 ? "BLINK" : "");
        }
        // A second binding of the action on another key adds none: the first one's lights carry the action.
        m.setControl(pushButton(9, 41, c.action), kDeck, 0);
        EXPECT_EQ(m.submaps()[0]->lights().size(), c.lights.size());
    }
}

TEST(MapLight, ValuesAndAnimationNames)
{
    // Input mode 0 accepts the listed values, 1 needs inValue itself, 2 needs inMin to inMax, and
    // the unknown 7 matches nothing. Value mode 0 gives 127 or 0 by the on state, 1 passes the
    // value, 2 gives the fixed one, 3 scales and 4 names an animation. Scaling 64 from 0-127 to
    // 0-63 gives 64 * 63 / 127 = 31.7, cut to 31; a falling target works too, as 15 in 10-20 to
    // 100-0 gives 50. A failed match without a no-match value gives 0.
    const struct
    {
        int inMode, inValue, inMin, inMax, valueMode, value, from, to;
        bool noMatch;
        int noMatchMode, noMatchValue;
        int v;
        bool on;
        int expected;
        const char* animation;
    } cases[] = {
        {0, 0, 0, 127, 0, 0, 0, 0, false, 0, 0, 5, true, 127, ""},
        {0, 0, 0, 127, 0, 0, 0, 0, false, 0, 0, 5, false, 0, ""},
        {0, 0, 0, 127, 1, 0, 0, 0, false, 0, 0, 42, false, 42, ""},
        {0, 0, 0, 127, 2, 9, 0, 0, false, 0, 0, 42, false, 9, ""},
        {0, 0, 0, 127, 3, 0, 0, 63, false, 0, 0, 127, false, 63, ""},
        {0, 0, 0, 127, 3, 0, 0, 63, false, 0, 0, 64, false, 31, ""}, // truncated
        {0, 0, 0, 127, 4, 0, 0, 0, false, 0, 0, 64, false, 0, "A"},
        {0, 0, 5, 5, 3, 0, 20, 63, false, 0, 0, 5, false, 20, ""}, // a one-value range gives valueFrom
        {2, 0, 5, 5, 3, 0, 20, 63, false, 0, 0, 5, false, 20, ""},
        {2, 0, 10, 20, 3, 0, 100, 0, false, 0, 0, 15, false, 50, ""},
        {2, 0, 10, 20, 1, 0, 0, 0, true, 2, 7, 21, false, 7, ""},
        {2, 0, 10, 20, 2, 3, 0, 0, true, 4, 0, 9, false, 0, "N"},
        {1, 0, 0, 0, 4, 0, 0, 0, true, 2, 127, 0, false, 0, "A"},    // the play light: blink on 0 ...
        {1, 0, 0, 0, 4, 0, 0, 0, true, 2, 127, 1, false, 127, ""},   // ... 127 for anything else
        {1, 127, 0, 0, 2, 90, 0, 0, true, 4, 0, 127, false, 90, ""}, // a passing value never plays the no-match
        {1, 127, 0, 0, 2, 90, 0, 0, true, 4, 0, 0, false, 0, "N"},
        {1, 5, 0, 0, 3, 0, 0, 0, false, 0, 0, 5, false, 5, ""},
        {1, 5, 0, 0, 1, 0, 0, 0, false, 0, 0, 6, false, 0, ""},
        {7, 0, 0, 0, 1, 0, 0, 0, false, 0, 0, 6, false, 0, ""},
    };
    for (const auto& c : cases) {
        MapLight l;
        l.inValueMode = c.inMode;
        l.inValue = c.inValue;
        l.inMin = c.inMin;
        l.inMax = c.inMax;
        l.valueMode = c.valueMode;
        l.value = c.value;
        l.valueFrom = c.from;
        l.valueTo = c.to;
        // Both names are set in every case, so an empty result shows that the mode chose no
        // animation, not that a name was missing.
        l.animationName = String("A");
        l.hasNoMatchValue = c.noMatch;
        l.noMatchMode = c.noMatchMode;
        l.noMatchValue = c.noMatchValue;
        l.noMatchAnimationName = String("N");
        MidiButton b;
        b.buttonType = MidiButton::PUSH;
        b.downDown = {9, 1, 3, c.v, 0};
        // The on state is set apart from the value: the first two cases both carry 5 and differ
        // only in this flag, giving 127 and 0.
        b.on = c.on;
        const Control control(b, false);
        // The index comes from subtracting addresses, which works only while c is a reference into
        // the array. With a copy as loop variable the difference would be meaningless.
        const int line = static_cast<int>(&c - cases);
        EXPECT_EQ(l.valueFor(control), c.expected) << "case " << line;
        EXPECT_STREQ(l.animationNameFor(c.v).c_str(), c.animation) << "case " << line;
    }
}

TEST_F(MappingLookup, BindingLightsEchoOrFollowTheirRules)
{
    RecordingLights lights;
    // Its address is what the checks compare, to see that a request carries the target it was sent
    // for.
    NullTarget target;
    Mapping& m = *mapping;
    // A binding without any rule echoes its own message.
    const Control loop = pushButton(9, 50, ACTION_LOOP);
    m.setControl(loop, kDeck, 0);
    m.sendControlLight(&target, kDeck, 0, loop);
    auto got = lights.take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, LightRequest::LIGHT);
    EXPECT_EQ(got[0].target, &target);
    EXPECT_EQ(got[0].light.outMessage.note, 50);
    // The request holds a rule, not a finished value: the same light gives 127 for the copy
    // switched on and 0 for the original.
    Control on = loop;
    on.setOn(true);
    EXPECT_EQ(got[0].light.valueFor(on), 127);
    EXPECT_EQ(got[0].light.valueFor(loop), 0);

    // A play binding's key is the output of its own lights: nothing is echoed for it.
    const Control play = pushButton(9, 36, ACTION_PLAY);
    m.setControl(play, kDeck, 0);
    m.sendControlLight(&target, kDeck, 0, play);
    EXPECT_TRUE(lights.take().empty());
    // No submap of that gear: nothing.
    m.sendControlLight(&target, kDeck, 3, loop);
    EXPECT_TRUE(lights.take().empty());
}

TEST_F(MappingLookup, ActionLightsComeFromBindingsOrFromRules)
{
    RecordingLights lights;
    NullTarget target;
    Mapping& m = *mapping;
    // Binding play also adds its lights, and those are what the deck reports below run into.
    m.setControl(pushButton(9, 36, ACTION_PLAY), kDeck, 0);

    // The deck reports playing 0: the play light blinks; any other value sends 127.
    m.sendActionLight(&target, ACTION_DECK_PLAYING, 0, kDeck, 0);
    auto got = lights.take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, LightRequest::ANIMATION);
    EXPECT_STREQ(got[0].animation.name.c_str(), "BLINK");
    EXPECT_EQ(got[0].light.outMessage.note, 36);

    m.sendActionLight(&target, ACTION_DECK_PLAYING, 1, kDeck, 0);
    got = lights.take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, LightRequest::LIGHT);
    EXPECT_EQ(got[0].light.valueFor(got[0].control), 127);
    EXPECT_EQ(got[0].control.message().action, ACTION_DECK_PLAYING);

    // The empty-deck light has a fixed value, so the reported 127 still ends as 0.
    m.sendActionLight(&target, ACTION_DECK_EMPTY, 127, kDeck, 0);
    got = lights.take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].light.valueFor(got[0].control), 0);

    // An action with bindings: their own states decide (a loop button without rules echoes itself).
    Control loop = pushButton(9, 50, ACTION_LOOP);
    m.setControl(loop, kDeck, 0);
    // The stored binding is on while the report below says 0. The expected 127 shows that the
    // binding's state wins over the reported value.
    m.setToggleState(ACTION_LOOP, kDeck, 0, true);
    m.sendActionLight(&target, ACTION_LOOP, 0, kDeck, 0);
    got = lights.take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].light.valueFor(got[0].control), 127);

    // An action nobody lights: nothing.
    m.sendActionLight(&target, ACTION_DECK_SYNCING, 127, kDeck, 0);
    EXPECT_TRUE(lights.take().empty());

    // Both calls are passed on as requests of their own, in call order, so one take() returns the
    // resend first and the removal second.
    m.resendLights({MidiMessage(9, 1, 36, 0)}, 3);
    m.removeLightTarget(&target);
    got = lights.take();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].kind, LightRequest::RESEND);
    EXPECT_EQ(got[0].count, 3);
    EXPECT_EQ(got[0].messages.size(), 1u);
    EXPECT_EQ(got[1].kind, LightRequest::REMOVE);
    EXPECT_EQ(got[1].target, &target);
}

TEST_F(MappingLookup, EveryOwnerHearsOfChangesAfterTheLockIsFree)
{
    Mapping& m = *mapping;
    int first = 0;
    int second = 0;
    bool lockFreeDuringCall = false;
    const int a = m.addChangedCallback([&] {
        ++first;
        // Another thread can take the mapping's lock while the callback runs.
        auto other = std::async(std::launch::async, [&m] { return m.isChanged(); });
        lockFreeDuringCall = other.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    });
    const int b = m.addChangedCallback([&] { ++second; });

    m.setControl(fader(1, ACTION_PITCH), kDeck, 0);
    EXPECT_EQ(std::make_pair(first, second), std::make_pair(1, 1));
    EXPECT_TRUE(lockFreeDuringCall);

    // A caller holding the lock over a sequence: one notification once it lets go.
    {
        // Both edits happen under the caller's lock, so first stays at 1 until the guard goes out
        // of scope and then rises once, not twice.
        std::lock_guard hold(m);
        m.setControl(fader(2, ACTION_PITCH), kDeck, 0);
        m.removeAction(ACTION_PITCH, kDeck, 0);
        EXPECT_EQ(first, 1);
    }
    EXPECT_EQ(first, 2);

    m.setToggleState(ACTION_PITCH, kDeck, 0, true); // not a change
    m.removeChangedCallback(a);
    // This fader has a new id and matches no entry, yet the call still notifies. So second goes 1,
    // 2, 3, while first stays at 2 because its callback is gone.
    m.clearControl(fader(3, ACTION_PITCH), kDeck, 0);
    EXPECT_EQ(std::make_pair(first, second), std::make_pair(2, 3));
    // The callbacks capture locals by reference and the mapping outlives this function, so none
    // may stay registered past its end.
    m.removeChangedCallback(b);
}
