/*
 * Loads device definitions whose modifier inputs are built as XML text, sends MIDI messages
 * through them and checks the layer each message comes back with. An input's switch turns its
 * buttons into a state, and its map decides which messages that state applies to. The state lives
 * in the definition and carries over from message to message, so the order of the offers within a
 * test matters. Reading the inputs directly needs the definition's lock, while offering a message
 * is done without taking it.
 */
#include "DeviceTestSupport.h"

#include "controllers/mapping/DeviceDefinition.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace os::mapping;
using namespace kestro::test;

namespace
{

// A "push" button is on while held, and a "toggle" button flips on each press and ignores the
// release. The fields match what note() sends, so both press and release reach the button.
std::string button(int note, const char* type = "push")
{
    return "<control command=\"9\" channel=\"1\" note=\"" + std::to_string(note) + "\" layer=\"0\" buttontype=\"" +
           type + "\" target=\"ACTION_NOACTION\"/>";
}

// One modifier input: the switch holds the buttons that set its state, and the map holds the
// messages whose layer follows that state.
std::string input(const char* type, const std::string& controls, const std::string& map)
{
    return std::string("<hwmodin><modswitch type=\"") + type + "\">" + controls + "</modswitch><modmap>" + map +
           "</modmap></hwmodin>";
}

const char* const kAll = "<control mask=\"all\"/>";

// Value 0 stands for the release: it is still command 9, not a note off, so it matches the same
// button.
MidiMessage note(int n, int value)
{
    return MidiMessage(9, 1, n, value);
}

} // namespace

class ModifierLayerTest : public DeviceFolder
{
  protected:
    // The layered message the mappers would see.
    static MidiLayeredMessage offer(DeviceDefinition& d, const MidiMessage& m, std::vector<int>* touchedOut = nullptr)
    {
        // processMessage also fills in the indexes of the modifier inputs the message touched and
        // a Control. The Control is dropped here.
        std::vector<int> touched;
        Control modifier;
        const MidiLayeredMessage layered = d.processMessage(m, touched, modifier);
        if (touchedOut != nullptr)
            *touchedOut = touched;
        return layered;
    }
    // A press and its release.
    static void press(DeviceDefinition& d, int n)
    {
        offer(d, note(n, 127));
        offer(d, note(n, 0));
    }
    // Takes the definition's lock itself, so callers close their own guarded block first.
    static int state(DeviceDefinition& d, size_t input)
    {
        std::lock_guard guard(d);
        return d.modifierInputs()[input].modSwitch.state;
    }
};

TEST_F(ModifierLayerTest, AShiftButtonSwitchesEveryMessageToLayerOne)
{
    auto d = loadDefinition(deviceXml(input("single", button(1), kAll)));
    EXPECT_EQ(offer(*d, note(20, 127)).layer, 0);

    std::vector<int> touched;
    const MidiLayeredMessage press = offer(*d, note(1, 127), &touched);
    // A message taken by a modifier comes back as command 31 instead of 9. MIDI commands have four
    // bits and end at 15, so it cannot be mistaken for a played note.
    EXPECT_EQ(press.command, 31);
    EXPECT_EQ(press.layer, 1);
    EXPECT_EQ(press.note, 1);
    EXPECT_EQ(press.value, 127);
    EXPECT_EQ(touched, std::vector<int>{0});

    const MidiLayeredMessage other = offer(*d, note(20, 127));
    EXPECT_EQ(other.command, 9);
    EXPECT_EQ(other.layer, 1);
    // The "all" mask also covers another command and channel, here a control change on channel 3.
    EXPECT_EQ(d->currentLayer(MidiMessage(11, 3, 7, 5)), 1);

    const MidiLayeredMessage release = offer(*d, note(1, 0));
    EXPECT_EQ(release.command, 31);
    // The release already carries the layer it leads to, as the press did: the state changes
    // before the layer is stamped on.
    EXPECT_EQ(release.layer, 0);
    EXPECT_EQ(offer(*d, note(20, 127)).layer, 0);
}

// With two states per input the layer is 2 * A + B, so A on and B off gives 2. The input listed
// first is the high digit.
TEST_F(ModifierLayerTest, TwoModifiersFormAMixedRadixLayer)
{
    // A (note 1) is the high digit, B (note 2) the low one; both apply to note 20.
    const std::string map = "<control command=\"9\" channel=\"1\" note=\"20\"/>";
    auto d = loadDefinition(
        deviceXml(input("single", button(1, "toggle"), map) + input("single", button(2, "toggle"), map)));
    const struct
    {
        bool a, b;
        int layer;
    } cases[] = {{false, false, 0}, {false, true, 1}, {true, false, 2}, {true, true, 3}};
    // These mirror the toggles. A press flips a button, so it is sent only where the wanted
    // position differs: going from layer 1 to layer 2 presses both.
    bool aOn = false;
    bool bOn = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layer);
        if (aOn != c.a)
            press(*d, 1);
        if (bOn != c.b)
            press(*d, 2);
        aOn = c.a;
        bOn = c.b;
        EXPECT_EQ(offer(*d, note(20, 127)).layer, c.layer);
        // A message no map matches stays on layer 0.
        EXPECT_EQ(offer(*d, note(21, 127)).layer, 0);
    }
}

TEST_F(ModifierLayerTest, ASwitchKeepsOnePositionOn)
{
    // The state of a "switch" is the index of the button that is on. Notes 1, 3 and 2 go down
    // without a release, so the last one, at index 1, has to turn the others off.
    auto d = loadDefinition(deviceXml(input("switch", button(1) + button(2) + button(3), kAll)));
    offer(*d, note(1, 127));
    offer(*d, note(3, 127));
    EXPECT_EQ(offer(*d, note(2, 127)).layer, 1);
    {
        std::lock_guard guard(*d);
        const auto& controls = d->modifierInputs()[0].modSwitch.controls;
        EXPECT_FALSE(controls[0].isOn());
        EXPECT_TRUE(controls[1].isOn());
        EXPECT_FALSE(controls[2].isOn());
    }
    EXPECT_EQ(state(*d, 0), 1);
    // The release takes the message back on the same control: nothing is on, the state stays.
    offer(*d, note(2, 0));
    EXPECT_EQ(state(*d, 0), 1);
}

TEST_F(ModifierLayerTest, AMessageNoControlTakesStillResetsASwitch)
{
    // Toggles stay on after their release. With push buttons control 2 would already be off, and
    // the reset could not be seen.
    auto d = loadDefinition(
        deviceXml(input("switch", button(1, "toggle") + button(2, "toggle") + button(3, "toggle"), kAll)));
    press(*d, 3);
    EXPECT_EQ(state(*d, 0), 2);
    // Nothing takes note 40: control 0 is the choice, every other control goes off, the state is kept.
    offer(*d, note(40, 127));
    {
        std::lock_guard guard(*d);
        EXPECT_FALSE(d->modifierInputs()[0].modSwitch.controls[2].isOn());
    }
    EXPECT_EQ(state(*d, 0), 2);
}

// Control i adds 2^i to the state: the first button alone gives 1, both together give 1 + 2 = 3.
TEST_F(ModifierLayerTest, ACombineSwitchCountsItsControlsInBinary)
{
    auto d = loadDefinition(deviceXml(input("combine", button(1, "toggle") + button(2, "toggle"), kAll)));
    press(*d, 1);
    EXPECT_EQ(state(*d, 0), 1);
    press(*d, 2);
    EXPECT_EQ(state(*d, 0), 3);
    EXPECT_EQ(offer(*d, note(30, 127)).layer, 3);
    std::vector<MidiMessage> messages;
    int count = 0;
    ASSERT_TRUE(d->modifierLights(0, messages, count));
    // Two buttons make 2^2 = 4 states. Index 1 is refused because the definition has a single
    // input.
    EXPECT_EQ(count, 4);
    EXPECT_FALSE(d->modifierLights(1, messages, count));
}

TEST_F(ModifierLayerTest, WithoutModifiersEveryMessageIsLayerZero)
{
    auto d = loadDefinition(deviceXml(""));
    std::vector<int> touched;
    const MidiLayeredMessage m = offer(*d, MidiMessage(11, 2, 7, 99), &touched);
    EXPECT_EQ(m.command, 11);
    EXPECT_EQ(m.channel, 2);
    EXPECT_EQ(m.note, 7);
    EXPECT_EQ(m.value, 99);
    EXPECT_EQ(m.layer, 0);
    EXPECT_TRUE(touched.empty());
}

// Two devices on two threads share one definition: each message goes through the modifiers whole.
TEST_F(ModifierLayerTest, TwoThreadsShareADefinition)
{
    auto d = loadDefinition(deviceXml(input("single", button(1), kAll)));
    constexpr int kRounds = 2000;
    // The threads only count, and the checks run after both are joined.
    std::atomic<int> shiftMessages{0};
    std::atomic<int> badLayers{0};
    std::thread shifter([&] {
        for (int i = 0; i < kRounds; ++i) {
            // Both press and release must be taken by the modifier, which gives 2 * 2000 = 4000 in
            // the end.
            if (offer(*d, note(1, 127)).command == 31)
                ++shiftMessages;
            if (offer(*d, note(1, 0)).command == 31)
                ++shiftMessages;
        }
    });
    std::thread player([&] {
        for (int i = 0; i < kRounds; ++i) {
            const int layer = offer(*d, note(20, 127)).layer;
            // Whether shift is held at this moment depends on timing, so 0 and 1 are both right.
            // Another value would mean a half-updated state or a layer changed by the inputs added
            // below.
            if (layer != 0 && layer != 1)
                ++badLayers;
        }
    });
    // The editor changes the list meanwhile.
    for (int i = 0; i < 50; ++i)
        d->addModifierInput(String("extra"));
    shifter.join();
    player.join();
    EXPECT_EQ(shiftMessages.load(), 2 * kRounds);
    EXPECT_EQ(badLayers.load(), 0);
    // The shifter's last message is a release, so the state ends at 0 whatever the interleaving.
    EXPECT_EQ(state(*d, 0), 0);
}
