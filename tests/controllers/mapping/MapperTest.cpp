// A mapper between a device and a gear: messages to bindings and activity, edits of its mapping, lights to the
// device's active layer.

#include "LightPlayerTestSupport.h"
#include "MapperTestSupport.h"

#include "controllers/mapping/LightAnimationPlayer.h"
#include "support/FileBytes.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

using namespace os::mapping;
using namespace kestro::test;

namespace
{

using Message = MidiLayeredMessage;

// Order and duplicates are kept, so comparing with a literal vector checks how often each action
// fired as well as the sequence.
std::vector<int> actionsOf(const std::vector<Control>& controls)
{
    std::vector<int> out;
    for (const Control& c : controls)
        out.push_back(c.action());
    return out;
}

std::vector<int> actionsOf(const std::vector<MidiLayeredActionMessage>& messages)
{
    std::vector<int> out;
    for (const auto& m : messages)
        out.push_back(m.action);
    return out;
}

} // namespace

// Adds nothing to the fixture but a suite name of its own. Light requests stay with the base
// fixture's recorder here, while MapperLights sends them to a real player.
class MapperRouting : public MapperFixture
{
};

TEST_F(MapperRouting, MessagesReachTheirBindingsAndAreReportedOnce)
{
    // One row is a set of bindings, the messages sent to them and everything observable
    // afterwards. Message fields are command, channel, note, value and layer, so {9, 1, 36, 0, 0}
    // is the release of note 36.
    struct Case
    {
        const char* name;
        std::vector<Control> bindings;
        std::vector<Message> messages;
        std::vector<int> fired;    // handleAction, in order
        std::vector<int> activity; // midiActivity, in order
        std::vector<bool> handled; // the shared flag after each message
        int counted;               // messages counted
    };
    // Firing, activity and counting are separate results. Two bindings on note 36 fire CUE and
    // then SYNC, but only CUE, the first, is reported as activity. An unbound message is still
    // counted, though nothing handles it. The layer switch is the reverse: handled and reported,
    // but neither fired nor counted.
    const Case cases[] = {
        {"layer switch", {noteButton(36, ACTION_PLAY)}, {{31, 1, 36, 127, 1}}, {}, {ACTION_LAYER_SWITCH}, {true}, 0},
        {"two bindings on one message",
         {noteButton(36, ACTION_CUE), noteButton(36, ACTION_SYNC)},
         {{9, 1, 36, 127, 0}},
         {ACTION_CUE, ACTION_SYNC},
         {ACTION_CUE},
         {true},
         1},
        {"press and release",
         {noteButton(36, ACTION_CUE)},
         {{9, 1, 36, 127, 0}, {9, 1, 36, 0, 0}},
         {ACTION_CUE, ACTION_CUE},
         {ACTION_CUE, ACTION_CUE},
         {true, true},
         2},
        {"unbound message", {noteButton(36, ACTION_CUE)}, {{9, 1, 37, 127, 0}}, {}, {}, {false}, 1},
        {"other layer", {noteButton(36, ACTION_CUE, 1)}, {{9, 1, 36, 127, 0}}, {}, {}, {false}, 1},
        // A fader's first message acts like every other: its value is absolute.
        {"fader start",
         {fader(7, ACTION_PITCH)},
         {{11, 1, 7, 20, 0}, {11, 1, 7, 30, 0}},
         {ACTION_PITCH, ACTION_PITCH},
         {ACTION_PITCH, ACTION_PITCH},
         {true, true},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the mapper, which is given its address, so it is destroyed after it.
        RecordingCallback received;
        auto m = makeMapper(MAPSUBMAP_PLAYER, 3, received);
        for (const Control& binding : c.bindings)
            m->setControl(binding, MAPSUBMAP_PLAYER, 3);
        // deliver() starts each message with a cleared flag, so an entry speaks for its own
        // message and not for an earlier one.
        std::vector<bool> handled;
        for (const Message& message : c.messages)
            handled.push_back(deliver(message, m.get()));
        EXPECT_EQ(actionsOf(received.actions()), c.fired);
        EXPECT_EQ(actionsOf(received.activity()), c.activity);
        EXPECT_EQ(handled, c.handled);
        EXPECT_EQ(m->messageCount(), c.counted);
        // Each case's mapper asks the same manager for the same device and mapping name, so the
        // bindings are taken out before the next case. A leftover binding of note 36 on layer 0
        // could fire in the "other layer" case, which expects silence.
        m->removeAction(ACTION_CUE, MAPSUBMAP_PLAYER, 3);
        m->removeAction(ACTION_SYNC, MAPSUBMAP_PLAYER, 3);
        m->removeAction(ACTION_PLAY, MAPSUBMAP_PLAYER, 3);
        m->removeAction(ACTION_PITCH, MAPSUBMAP_PLAYER, 3);
        m->setOutput(nullptr);
    }
}

TEST_F(MapperRouting, ALayerSwitchIsReportedOnceForAllClientsOfTheDevice)
{
    RecordingCallback second;
    auto other = makeMapper(MAPSUBMAP_MIXER, 0, second);
    const Message layer(31, 1, 40, 127, 2);
    // One flag goes through both mappers, which is why deliver() is not used: it would give each
    // mapper a fresh one. The first mapper sets the flag while reporting the switch, and the
    // second finds it set and stays silent.
    bool handled = false;
    // The order decides who reports: the fixture's mapper comes first, so the entry is expected in
    // callback and none in second.
    for (Mapper* m : {mapper.get(), other.get()})
        m->onMessage(layer, m->submapType(), m->submapTypeIndex(), HighResolutionTimestamp::now(), nullptr, handled);
    const auto activity = callback.activity();
    ASSERT_EQ(activity.size(), 1u);
    EXPECT_EQ(activity[0].action, ACTION_LAYER_SWITCH);
    EXPECT_EQ(activity[0].note, 40);
    EXPECT_EQ(activity[0].layer, 2);
    EXPECT_TRUE(second.activity().empty());
    EXPECT_EQ(mapper->messageCount(), 0);
    other->setOutput(nullptr);
}

TEST_F(MapperRouting, AFiredBindingCarriesTheMessageTimeAndTheDeviceName)
{
    mapper->setControl(noteButton(36, ACTION_CUE), MAPSUBMAP_PLAYER, 0);
    bool handled = false;
    // A fixed time instead of now() lets the counter be compared exactly after its way through the
    // binding.
    const HighResolutionTimestamp at{123456789, 1000000000};
    mapper->onMessage({9, 1, 36, 127, 0}, MAPSUBMAP_PLAYER, 0, at, nullptr, handled);
    const auto fired = callback.actions();
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].timestamp().counter, 123456789);
    EXPECT_EQ(std::string(fired[0].controllerName().c_str()), "Pad");
    EXPECT_TRUE(fired[0].isOn());

    // Reports a message directly, without looking for a binding to fire. It lands at index 1,
    // behind the activity of the fired binding, and carries ACTION_NOACTION.
    mapper->emitActivity({9, 1, 99, 127, 0});
    const auto activity = callback.activity();
    ASSERT_EQ(activity.size(), 2u);
    EXPECT_EQ(activity[1].note, 99);
    EXPECT_EQ(activity[1].action, ACTION_NOACTION);
}

TEST_F(MapperRouting, SetControlRefusesNoActionAndFallsBackToItsOwnSubmap)
{
    // The capture spans only the refused call, so the log searched below holds nothing from other
    // steps.
    testing::internal::CaptureStderr();
    mapper->setControl(noteButton(36, ACTION_NOACTION), MAPSUBMAP_PLAYER, 0);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Trying to add mapping to ACTION_NOACTION. Should not happen and will be ignored."),
              std::string::npos);
    EXPECT_TRUE(bound(ACTION_NOACTION).empty());
    // Has to be checked before the cases below, which store real bindings in the same mapping.
    EXPECT_FALSE(mapper->mapping()->isChanged());

    struct Case
    {
        int type;
        int index;
        int storedType;
        int storedIndex;
    };
    // A type of 0 or an index of -1 discards both values, not just the unset one: (0, 4) is stored
    // under player 0 rather than player 4, and (MIXER, -1) under player 0 rather than mixer 0.
    // Only a complete pair such as (MIXER, 1) is used as given.
    const Case cases[] = {
        {0, 4, MAPSUBMAP_PLAYER, 0},
        {MAPSUBMAP_MIXER, -1, MAPSUBMAP_PLAYER, 0},
        {MAPSUBMAP_MIXER, 1, MAPSUBMAP_MIXER, 1},
    };
    for (const Case& c : cases) {
        const Control binding = noteButton(50, ACTION_SYNC);
        mapper->setControl(binding, c.type, c.index);
        std::vector<Control> found;
        mapper->findControls(ACTION_SYNC, c.storedType, c.storedIndex, found);
        ASSERT_EQ(found.size(), 1u) << c.type << "/" << c.index;
        EXPECT_TRUE(found[0].sameId(binding));
        EXPECT_EQ(std::string(found[0].controllerName().c_str()), "Pad") << "stamped with the device name";
        // Takes the same raw type and index as setControl, not the stored ones, so both methods
        // must resolve an incomplete pair in the same way. The search below would otherwise still
        // find the binding.
        mapper->clearControl(binding, c.type, c.index);
        // Emptied so that the check below cannot see the result of the first search.
        found.clear();
        mapper->findControls(ACTION_SYNC, c.storedType, c.storedIndex, found);
        EXPECT_TRUE(found.empty());
    }
}

TEST_F(MapperRouting, ClearingABindingEndsTheLearnOfItsAction)
{
    RecordingReceiver receiver;
    mapper->addActionState(&receiver, ACTION_CUE, MAPSUBMAP_PLAYER, 0);
    mapper->addActionState(&receiver, ACTION_SYNC, MAPSUBMAP_PLAYER, 0);
    // No binding was set beforehand: clearing ends the learn of the control's action even so. The
    // pair 0 and -1 stands for the mapper's own submap, player 0, where both learns were opened.
    // Only the one for ACTION_SYNC remains.
    mapper->clearControl(noteButton(36, ACTION_CUE), 0, -1);
    EXPECT_EQ(mapper->learnRecordCount(), 1u);
}

TEST_F(MapperRouting, AMapperWithoutMappingDoesNothing)
{
    // Built without a callback or a manager, so mapping() is null. Each call below has to return
    // without touching the mapping, the output or the light requests, and the message must leave
    // the shared flag as it was.
    Mapper bare(String("Pad"), String("Test"), MAPSUBMAP_PLAYER, 0);
    bare.setOutput(&output);
    bare.setControl(noteButton(36, ACTION_CUE), 0, -1);
    bare.sendResetMessage();
    bare.allLightsOff();
    bare.sendActionLight(ACTION_CUE, 127, MAPSUBMAP_PLAYER, 0);
    bool handled = false;
    bare.onMessage({9, 1, 36, 127, 0}, MAPSUBMAP_PLAYER, 0, HighResolutionTimestamp::now(), nullptr, handled);
    EXPECT_FALSE(handled);
    EXPECT_EQ(bare.mapping(), nullptr);
    EXPECT_TRUE(output.sent().empty());
    EXPECT_TRUE(lights.take().empty());
    bare.setOutput(nullptr);
}

// Lights go through a real light player driven by the test's clock.
class MapperLights : public MapperFixture
{
  protected:
    // The base fixture has already built its mapper by now; from here on light requests go to the
    // player instead of the recorder.
    MapperLights() { setLightRequests(&player); }
    // The player is destroyed before the base fixture's mapper, and a mapper asks for the removal
    // of its lights when it is destroyed. Without this reset that request would go to a player
    // that no longer exists.
    ~MapperLights() override { setLightRequests(nullptr); }

    // Lights requested so far reach the output only when the player ticks, so a test calls this
    // between a message and its look at the output. The clock moves forward on each pass and never
    // depends on real time.
    void pass()
    {
        now += 33;
        player.tick(stampAt(now));
    }
    std::vector<std::pair<int, int>> sentNotes(int layer)
    {
        std::vector<std::pair<int, int>> out;
        for (const auto& m : output.sent()) {
            if (m.layer == layer)
                out.emplace_back(m.note, m.value);
        }
        return out;
    }

    LightAnimationPlayer player{LightAnimationPlayer::WithoutWorker{}};
    int now = 0;
};

TEST_F(MapperLights, LightsReachTheDeviceOnlyOnItsActiveLayer)
{
    // A loop button on layer 1 has no light rule: its own message is echoed.
    mapper->setControl(noteButton(40, ACTION_LOOP, 1), 0, -1);
    struct Case
    {
        int activeLayer;
        bool reaches;
    };
    for (const Case c : {Case{0, false}, Case{1, true}}) {
        SCOPED_TRACE(c.activeLayer);
        output.activeLayer = c.activeLayer;
        // The output keeps its record across both rounds, so each round compares with the size at
        // its own start.
        const size_t before = output.sent().size();

        deliver({9, 1, 40, 127, 1}); // fired: echo on
        pass();
        // Toggle state and light value both go back to off, so the next round can again go from
        // off to on.
        mapper->setToggleState(ACTION_LOOP, MAPSUBMAP_PLAYER, 0, false);
        mapper->sendActionLight(ACTION_LOOP, 0, MAPSUBMAP_PLAYER, 0); // the gear's value: off
        pass();

        const auto sent = output.sent();
        if (c.reaches) {
            // One send per pass: 127 from the echo of the press, then 0 from the gear's value.
            ASSERT_EQ(sent.size(), before + 2);
            EXPECT_EQ(sent[before].note, 40);
            EXPECT_EQ(sent[before].value, 127);
            EXPECT_EQ(sent[before].layer, 1);
            EXPECT_EQ(sent[before + 1].value, 0);
        } else {
            EXPECT_EQ(sent.size(), before);
        }
    }
}

// A fader's first message after start acts (its value is absolute), a repeat of it changes nothing, and each echo
// carries the value scaled to the binding's input range, not just on or off.
TEST_F(MapperLights, AFadersFirstMessageActsAndEchoesCarryItsValue)
{
    Control halfRange = fader(9, ACTION_PITCH);
    halfRange.setFrom(0);
    // Input 0 to 63 spans the whole normalised range: 63 gives 1.0 and is echoed as 0x7F.
    halfRange.setTo(63);
    mapper->setControl(fader(8, ACTION_CROSSFADER), 0, -1);
    mapper->setControl(halfRange, 0, -1);
    struct Step
    {
        Message message;
        bool acts;
        float value; // the binding's normalised value when it acts
        int echo;    // -1: no echo
    };
    // The order matters, because a step acts only if it changes the value its fader was left with.
    // On the full range 0x40 gives 64/128 = 0.5 and 0x01 gives 1/128, while 0x7F reaches exactly
    // 1.0. In the last step 0x7F is clamped to 63, the value fader 9 already has, so there is
    // neither an action nor an echo.
    const Step steps[] = {
        {{11, 1, 8, 0x40, 0}, true, 0.5f, 0x40}, // the first message, at the middle
        {{11, 1, 8, 0x40, 0}, false, 0.0f, -1},  // a repeat of it
        {{11, 1, 8, 0x7F, 0}, true, 1.0f, 0x7F},
        {{11, 1, 8, 0x00, 0}, true, 0.0f, 0x00},
        {{11, 1, 8, 0x01, 0}, true, 1.0f / 128, 0x01},
        {{11, 1, 9, 0x00, 0}, true, 0.0f, 0x00}, // a first message at 0 acts too
        {{11, 1, 9, 0x3F, 0}, true, 1.0f, 0x7F}, // the top of 0..63
        {{11, 1, 9, 0x7F, 0}, false, 0.0f, -1},  // clamped to the range: no change
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.message.toString().c_str());
        const size_t actionsBefore = callback.actions().size();
        const size_t sentBefore = output.sent().size();
        deliver(step.message);
        // Needed before the output is read: the action fires during delivery, but the echo leaves
        // with the player's tick.
        pass();
        const auto actions = callback.actions();
        const auto sent = output.sent();
        if (!step.acts) {
            EXPECT_EQ(actions.size(), actionsBefore);
            EXPECT_EQ(sent.size(), sentBefore);
            continue;
        }
        ASSERT_EQ(actions.size(), actionsBefore + 1);
        EXPECT_NEAR(actions.back().normalizedValue(), step.value, 1e-6);
        ASSERT_EQ(sent.size(), sentBefore + 1);
        EXPECT_EQ(sent.back().command, 11);
        EXPECT_EQ(sent.back().note, step.message.note);
        EXPECT_EQ(sent.back().value, step.echo);
    }
}

// A control bound to many actions (a huge mapping) fires them all, and the controller gets one echo per change of
// its light, whether the bindings or the gear's values ask for it.
TEST_F(MapperLights, AControlBoundManyTimesEchoesOncePerChange)
{
    constexpr int kBindings = 18;
    // Relies on the 18 action values from ACTION_LOOP1 upwards being consecutive.
    for (int i = 0; i < kBindings; ++i)
        mapper->setControl(noteButton(50, ACTION_LOOP1 + i), 0, -1);
    // Returns what was sent after the first `from` notes, which must not be more than have been
    // sent so far.
    const auto echoes = [&](size_t from) {
        const auto all = sentNotes(0);
        return std::vector<std::pair<int, int>>(all.begin() + static_cast<long>(from), all.end());
    };

    deliver({9, 1, 50, 127, 0});
    pass();
    EXPECT_EQ(callback.actions().size(), static_cast<size_t>(kBindings));
    EXPECT_EQ(echoes(0), (std::vector<std::pair<int, int>>{{50, 127}}));

    // The gear reports each action's state; then the release.
    for (int i = 0; i < kBindings; ++i)
        mapper->sendActionLight(ACTION_LOOP1 + i, 127, MAPSUBMAP_PLAYER, 0);
    pass();
    // Eighteen reports before a single pass end in one send. It is expected even though its value,
    // 127, equals that of the echo before it.
    EXPECT_EQ(echoes(1), (std::vector<std::pair<int, int>>{{50, 127}}));
    deliver({9, 1, 50, 0, 0});
    pass();
    EXPECT_EQ(echoes(2), (std::vector<std::pair<int, int>>{{50, 0}}));
}

TEST_F(MapperLights, ResetAndAllLightsOff)
{
    // Written before the mapper is constructed, since the mapper gets its mapping through the
    // manager at that point.
    writeFileBytes(manager.mappingFilePath(String("Lit"), String("Test")).c_str(),
                   mappingXml(R"(<reset command="11" channel="2" note="0" value="5"/>
        <submap type="MAPSUBMAP_PLAYER" typeindex="0">
          <light inaction="ACTION_DECK_PLAYING" command="9" channel="1" note="60" layer="0" value="127"/>
          <light inaction="ACTION_DECK_EMPTY" command="9" channel="1" note="61" layer="1" value="127"/>
        </submap>
        <submap type="MAPSUBMAP_MIXER" typeindex="0">
          <light inaction="ACTION_DECK_PLAYING" command="9" channel="1" note="62" layer="0" value="127"/>
        </submap>)"));
    Mapper lit(&callback, String("Lit"), String("Test"), MAPSUBMAP_PLAYER, 0, nullptr, &manager);
    lit.setOutput(&output);
    lit.sendResetMessage();
    // Covers the mixer submap too, although this mapper belongs to a player. Note 61 is on layer 1
    // while the output's active layer is 0, so it is left out.
    lit.allLightsOff();
    // Read without a pass: the reset and the lights-off messages go straight to the output and do
    // not wait for the player.
    const auto sent = output.sent();
    ASSERT_EQ(sent.size(), 3u) << "the layer-1 light is not active";
    EXPECT_EQ(sent[0].command, 11);
    EXPECT_EQ(sent[0].channel, 2);
    EXPECT_EQ(sent[0].value, 5);
    EXPECT_EQ(sent[0].layer, 0);
    EXPECT_EQ(sent[1].note, 60);
    EXPECT_EQ(sent[1].value, 0);
    EXPECT_EQ(sent[2].note, 62);
    EXPECT_EQ(sent[2].value, 0);
    lit.setOutput(nullptr);
}

// A mapping without a reset of its own keeps the initial command 0, which is no MIDI message: attaching a gear must
// not send the controller three zero bytes. A reset the file sets still goes out.
TEST_F(MapperLights, OnlyAResetAControllerCanTakeIsSent)
{
    struct Case
    {
        const char* what;
        const char* reset; // the file's reset element; none when empty
        int sentCommand;   // -1: nothing sent
    };
    // The command alone decides: the third and fourth rows differ only in 0 against 11, and only
    // the latter is sent.
    const Case cases[] = {
        {"no reset element: the initial 0/1/0/0", "", -1},
        {"every field unset", R"(<reset command="-1" channel="-1" note="-1" value="-1"/>)", -1},
        {"command 0 written out by an earlier save", R"(<reset command="0" channel="1" note="0" value="0"/>)", -1},
        {"a control change", R"(<reset command="11" channel="1" note="0" value="0"/>)", 11},
        {"a system message", R"(<reset command="15" channel="16" note="0" value="0"/>)", 15},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new device name for each case gives it a mapping file of its own, so a mapping loaded
        // for an earlier case cannot answer for this one.
        const String device(("Reset" + std::to_string(n++)).c_str());
        if (*c.reset != 0)
            writeFileBytes(manager.mappingFilePath(device, String("Test")).c_str(), mappingXml(c.reset));
        Mapper m(&callback, device, String("Test"), MAPSUBMAP_PLAYER, 0, nullptr, &manager);
        m.setOutput(&output);
        const size_t before = output.sent().size();
        m.sendResetMessage();
        const auto sent = output.sent();
        if (c.sentCommand < 0) {
            EXPECT_EQ(sent.size(), before);
        } else {
            ASSERT_EQ(sent.size(), before + 1);
            EXPECT_EQ(sent.back().command, c.sentCommand);
            EXPECT_EQ(sent.back().layer, 0);
        }
        m.setOutput(nullptr);
    }
}

TEST_F(MapperLights, NothingReachesADestroyedMapper)
{
    mapper->setControl(noteButton(40, ACTION_LOOP), 0, -1);
    // No pass follows, so the echo of this press is still waiting in the player when the mapper is
    // destroyed.
    deliver({9, 1, 40, 127, 0});
    player.startAnimation(mapper.get(), MapLight(), ValueAnimation::blink());
    mapper.reset(); // still attached to its output: only the player's removal keeps the lights away
    // Twenty ticks move the clock by 660, giving a waiting echo or a blink that was still running
    // repeated chances to show up in the output.
    for (int i = 0; i < 20; ++i)
        pass();
    EXPECT_TRUE(output.sent().empty());
    EXPECT_EQ(player.runningAnimationCount(), 0u);
}

TEST_F(MapperRouting, ALayerChangeAsksForTheLastLightsOnEveryLayer)
{
    // Drops requests made before this point, so the count below covers only the call under test.
    lights.take();
    const std::vector<MidiMessage> modifierMap = {{9, 1, 40, 127}, {9, 1, 41, 127}};
    // The whole modifier map travels in a single RESEND request, with the layer count 3 beside it,
    // rather than as one request per layer or message.
    mapper->lightRequest(modifierMap, 3, nullptr);
    const auto requests = lights.take();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, LightRequest::RESEND);
    EXPECT_EQ(requests[0].count, 3);
    ASSERT_EQ(requests[0].messages.size(), 2u);
    EXPECT_EQ(requests[0].messages[1].note, 41);
}

TEST_F(MapperRouting, ADestroyedMapperLeavesTheLightPlayer)
{
    // Kept only to compare addresses; the object is gone after the reset and the pointer must not
    // be followed.
    Mapper* const target = mapper.get();
    mapper.reset();
    const auto requests = lights.take();
    ASSERT_FALSE(requests.empty());
    // The removal has to be the last request, because a later one would hand the player a pointer
    // to a destroyed mapper.
    EXPECT_EQ(requests.back().kind, LightRequest::REMOVE);
    EXPECT_EQ(requests.back().target, target);
}
