#include "controllers/mapping/Actions.h"
#include "controllers/mapping/Control.h"

#include <gtest/gtest.h>

#include <vector>

using namespace os::mapping;

namespace
{

MidiLayeredMessage note(int command, int velocity, int layer = 0)
{
    return {command, 1, 36, velocity, layer};
}
MidiLayeredMessage cc(int value)
{
    return {11, 1, 7, value, 0};
}

MidiButton button(int type, const MidiLayeredMessage& downDown, const MidiLayeredMessage& upDown,
                  const MidiLayeredMessage& downUp = {}, const MidiLayeredMessage& upUp = {})
{
    MidiButton b;
    b.action = ACTION_PLAY;
    b.buttonType = type;
    b.downDown = downDown;
    b.downUp = downUp;
    b.upDown = upDown;
    b.upUp = upUp;
    return b;
}

// One message and what the binding should do with it.
struct Step
{
    MidiLayeredMessage message;
    bool reported;
    bool on;
    bool changed;
};

void play(Control& control, const std::vector<Step>& steps)
{
    int n = 0;
    for (const Step& s : steps) {
        ++n;
        EXPECT_EQ(control.process(s.message), s.reported) << "message " << n;
        EXPECT_EQ(control.isOn(), s.on) << "message " << n;
        EXPECT_EQ(control.changed(), s.changed) << "message " << n;
    }
}

} // namespace

TEST(ButtonBinding, PushButtonFromAFile)
{
    Control push(button(MidiButton::PUSH, note(9, 127), note(9, 0)), false);
    play(push, {
                   {note(9, 127), true, true, true},
                   {note(9, 0), true, false, true},
                   {note(9, 127), true, true, true},
                   {note(8, 64), true, false, true},          // a note-off releases as velocity 0 does
                   {note(9, 127, 1), false, false, false},    // another layer
                   {{9, 1, 37, 127, 0}, false, false, false}, // another note
               });
    // The reported message is the stored message that matched, with the button's action.
    push.process(note(9, 0));
    const MidiLayeredActionMessage m = push.message();
    EXPECT_EQ(m.value, 0);
    EXPECT_EQ(m.action, ACTION_PLAY);
}

TEST(ButtonBinding, ToggleButton)
{
    // As read from a file: downDown and upDown equal with value 127.
    Control toggle(button(MidiButton::TOGGLE, note(9, 127), note(9, 127)), false);
    play(toggle, {
                     {note(9, 127), true, true, true},  // press: on
                     {note(9, 0), true, true, false},   // release: matched, unchanged
                     {note(9, 127), true, false, true}, // press: off
                     {note(9, 0), true, false, false},
                     {note(9, 127), true, true, true},
                 });
}

TEST(ButtonBinding, ToggleWithoutReleaseNeedsAThirdPress)
{
    // The second press crosses the expected value 0 from the starting last value -1 and leaves the button on.
    Control toggle(button(MidiButton::TOGGLE, note(9, 127), note(9, 127)), false);
    play(toggle, {
                     {note(9, 127), true, true, true},
                     {note(9, 127), true, true, false},
                     {note(9, 127), true, false, true},
                     {note(9, 127), true, true, true},
                     {note(9, 127), true, false, true},
                 });
}

TEST(ButtonBinding, CrossingTheExpectedValue)
{
    struct Case
    {
        std::vector<int> values;
        bool lastFires;
    };
    const Case cases[] = {
        {{60, 70}, true},      // crosses 64 upwards
        {{60, 63}, false},     // stays below
        {{70}, true},          // the first message crosses from -1
        {{70, 60}, true},      // crosses downwards
        {{70, 80}, false},     // stays above
        {{60, 64}, true},      // hits it
        {{10, 20, 30}, false}, // -1 to 10 to 20 to 30: never reaches 64
    };
    for (const Case& c : cases) {
        Control custom(button(MidiButton::CUSTOM, cc(64), {}), false);
        bool fired = false;
        for (int v : c.values)
            fired = custom.process(cc(v));
        EXPECT_EQ(fired, c.lastFires) << c.values.size() << " values ending " << c.values.back();
    }
}

TEST(ButtonBinding, CustomButtonCyclesThroughItsMessages)
{
    Control twoMessages(button(MidiButton::CUSTOM, note(9, 127), note(8, 0)), false);
    play(twoMessages, {
                          {note(9, 127), true, true, true},
                          {note(8, 0), true, false, true},
                          {note(8, 0), false, false, false}, // not expected now
                          {note(9, 127), true, true, true},
                      });

    Control downOnly(button(MidiButton::CUSTOM, note(9, 127), {}), false);
    play(downOnly, {
                       {note(9, 127), true, true, true},
                       {note(9, 127), true, true, true},
                       {note(9, 0), false, true, false},
                   });

    // Four messages of two keys: press and release of one pad, then of another.
    const MidiLayeredMessage a{9, 1, 40, 127, 0}, b{8, 1, 40, 0, 0}, c{9, 1, 41, 127, 0}, d{8, 1, 41, 0, 0};
    Control four(button(MidiButton::CUSTOM, a, c, b, d), false);
    play(four, {
                   {b, false, false, false}, // downDown is expected first
                   {a, true, true, true},
                   {b, true, true, true},
                   {c, true, false, true},
                   {d, true, false, true},
                   {a, true, true, true},
               });
}

TEST(ButtonBinding, SetOnMovesACustomButtonInItsCycle)
{
    Control custom(button(MidiButton::CUSTOM, note(9, 127), note(8, 0)), false);
    custom.setOn(true);
    EXPECT_TRUE(custom.isOn());
    EXPECT_EQ(custom.buttonPart().expected, 2);
    EXPECT_FALSE(custom.process(note(9, 127))); // the press is not expected while on
    EXPECT_TRUE(custom.process(note(8, 0)));
    EXPECT_FALSE(custom.isOn());
    custom.setOn(true);
    custom.setOn(false);
    EXPECT_EQ(custom.buttonPart().expected, 0);

    // Without upDown and upUp, setting on leaves the expected message.
    Control downOnly(button(MidiButton::CUSTOM, note(9, 127), {}), false);
    downOnly.setOn(true);
    EXPECT_EQ(downOnly.buttonPart().expected, 0);

    // A control-change binding has no on state to set.
    MidiControlChange part;
    part.msb = cc(0);
    Control fader(part, false);
    fader.setOn(true);
    EXPECT_FALSE(fader.isOn());
}

TEST(ButtonBinding, SimplifiedType)
{
    struct Case
    {
        MidiButton b;
        int type;
    };
    const Case cases[] = {
        {button(MidiButton::CUSTOM, note(9, 127), note(9, 0)), MidiButton::PUSH},
        {button(MidiButton::CUSTOM, note(9, 127), note(9, 127)), MidiButton::TOGGLE},
        {button(MidiButton::PUSH, note(9, 127), note(8, 0)), MidiButton::CUSTOM},        // another command
        {button(MidiButton::PUSH, note(9, 100), note(9, 0)), MidiButton::CUSTOM},        // not 127
        {button(MidiButton::PUSH, note(9, 127), note(9, 0, 1)), MidiButton::CUSTOM},     // another layer
        {button(MidiButton::PUSH, note(9, 127), note(9, 64)), MidiButton::CUSTOM},       // neither 0 nor 127
        {button(MidiButton::PUSH, note(9, 127), note(9, 0), cc(1)), MidiButton::CUSTOM}, // a downUp
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.b.simplifiedType(), c.type) << c.b.downDown.toString().c_str();
}

TEST(ButtonBinding, SetButtonTypeRebuildsPushAndToggle)
{
    Control control(button(MidiButton::CUSTOM, note(9, 100), note(8, 0), cc(1), cc(2)), false);
    control.setButtonType(MidiButton::TOGGLE);
    const MidiButton& b = control.buttonPart();
    EXPECT_EQ(b.buttonType, MidiButton::TOGGLE);
    EXPECT_TRUE(b.downUp.isEmpty());
    EXPECT_TRUE(b.upUp.isEmpty());
    EXPECT_EQ(b.upDown.command, 9);
    EXPECT_EQ(b.upDown.value, 127);
    control.setButtonType(MidiButton::PUSH);
    EXPECT_EQ(control.buttonPart().upDown.value, 0);
    control.setButtonType(MidiButton::CUSTOM);
    EXPECT_EQ(control.buttonPart().buttonType, MidiButton::CUSTOM);
    EXPECT_EQ(control.buttonPart().upDown.value, 0);
    control.setButtonType(7);
    EXPECT_EQ(control.buttonPart().buttonType, MidiButton::CUSTOM);

    // Only a button binding takes a button type.
    Control fader(MidiControlChange(), false);
    fader.setButtonType(MidiButton::PUSH);
    EXPECT_EQ(fader.buttonPart().buttonType, MidiButton::NONE);
}

TEST(ButtonBinding, ANoneTypeButtonNeverMatches)
{
    Control none(button(MidiButton::NONE, note(9, 127), note(9, 0)), false);
    EXPECT_FALSE(none.process(note(9, 127)));
    EXPECT_FALSE(Control().process(note(9, 127)));
}
