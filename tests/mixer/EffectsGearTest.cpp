// The effects-unit gear: controller values, selection and bypass carried to the GUI thread, the learn buttons' action
// names, learn states in the learn model, and effects toggled by name.

#include "EffectsGearFixture.h"

#include "controllers/mapping/Actions.h"
#include "controllers/mapping/LearnRecord.h"
#include "controllers/mapping/MidiLearnState.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace kestro::test
{
namespace
{

using os::mapping::Actions;
using os::mapping::Control;

// Looks an action's number up by its name, for the actions of numbered effects that the cases
// below write as text.
int actionOf(const char* name)
{
    return static_cast<int>(os::mapping::actionFromName(String(name)));
}

// A button bound as a toggle: one delivery per press, its on state flipping each time.
Control toggleButton(int action, bool on)
{
    Control control = button(action, on);
    control.setButtonType(os::mapping::MidiButton::TOGGLE);
    // The on state is written again after the type, so the control carries `on` whatever the
    // change of type does to it.
    control.setOn(on);
    return control;
}

// Holds one gear over its own graph and registry. The helpers send input through the gear and read
// the results back from its model, while the calls that would go to the controllers collect in
// `journal`.
class EffectsGearTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        connections = std::make_unique<ConnectionManager>();
        registry = std::make_unique<SourceGearRegistry>();
        // Removed before the gear is made, so nothing stored under this key by an earlier run is
        // there when it initialises.
        QSettings().remove(QStringLiteral("GearTypeEffects_0"));
        gear = makeEffectsGear(connections.get(), registry.get(), &journal);
    }
    void TearDown() override
    {
        // The gear goes while the graph and registry still exist. The queue runs after it, so
        // calls still waiting are used up here and do not leak into the next test.
        gear.reset();
        runQueued();
    }

    [[nodiscard]] EffectsModel& unit() const { return *gear->effectsModel(); }
    // Delay, Flanger, SweepingFilter, Reverb, all bypassed, the first selected.
    void fourEffects()
    {
        // Position -1 appends, so the chain comes out in the order of this list.
        for (const char* name : {"Delay", "Flanger", "SweepingFilter", "Reverb"})
            gear->addEffectByName(QString::fromLatin1(name), -1);
        // A failed ASSERT returns from this helper only. The calling test goes on, with the
        // selection not yet set.
        ASSERT_EQ(chainOf(unit()), (QStringList{"Delay", "Flanger", "SweepingFilter", "Reverb"}));
        // Set by hand, so the tests do not depend on what adding an effect does to the selection.
        unit().setSelectedEffectIndex(0);
    }
    // Reads property 0, which holds a parameter's value. Neither lookup is checked for null, so
    // the effect must be in the chain and must have the parameter.
    [[nodiscard]] QVariant valueOf(const char* effect, const char* parameter) const
    {
        return unit()
            .getEffect(QString::fromLatin1(effect))
            ->getParameterByName(QString::fromLatin1(parameter))
            ->getGlobalPropertyValue(0);
    }
    // One entry per effect in chain order; true means bypassed, so a switched-on effect shows as
    // false.
    [[nodiscard]] std::vector<bool> bypasses() const
    {
        std::vector<bool> states;
        for (const MixerEffect* effect : unit().effects())
            states.push_back(effect->isBypassed());
        return states;
    }
    // Hands over all the controls first and runs the queue once afterwards. A press and its
    // release are therefore both waiting before the GUI side acts on either.
    void deliver(const std::vector<Control>& controls)
    {
        for (const Control& control : controls)
            gear->handleAction(control);
        runQueued();
    }
    // Returns the journal and empties it in place. The gear's device list writes through a pointer
    // to this member, so the object has to stay the same.
    QStringList take() { return std::exchange(journal, QStringList()); }

    std::unique_ptr<ConnectionManager> connections;
    std::unique_ptr<SourceGearRegistry> registry;
    QStringList journal;
    // Declared last and so destroyed first: the gear uses the graph, the registry and the journal
    // above it.
    std::unique_ptr<EffectsGear> gear;
};

TEST_F(EffectsGearTest, ControllerValuesReachTheSelectedAndTheNumberedEffect)
{
    // The Delay's Length starts at 0.5 and a relative step is worth 0.05. Three steps give 0.65;
    // twelve more would give 1.25, which is held at 1.0. The absolute case then sets 0.4 without
    // regard to where the value was.
    fourEffects();
    // Knob actions are consecutive, so +2 is the third knob, which for the Delay is Length.
    const int thirdKnobOfSelected = Actions::ACTION_EFFECT_SELECTED_KNOB + 2;
    struct Case
    {
        const char* what;
        Control control;
        const char* effect;
        // Null stands for the effect's first parameter, whatever its name.
        const char* parameter;
        QVariant expected;
    };
    // In order: each case starts where the one before left the values.
    const Case cases[] = {
        {"relative +3 steps", encoder(thirdKnobOfSelected, 3), "Delay", "Length", 0.65},
        {"relative clamps at 1", encoder(thirdKnobOfSelected, 12), "Delay", "Length", 1.0},
        {"absolute", absolute(thirdKnobOfSelected, 0.4), "Delay", "Length", 0.4},
        {"button press steps the options", pressed(actionOf("ACTION_EFFECT2_BUTTON0"), true), "SweepingFilter", "Mode",
         QStringLiteral("HPF")},
        {"button release changes nothing", pressed(actionOf("ACTION_EFFECT2_BUTTON0"), false), "SweepingFilter", "Mode",
         QStringLiteral("HPF")},
        {"numbered knob", absolute(actionOf("ACTION_EFFECT1_KNOB0"), 0.25), "Flanger", nullptr, 0.25},
    };
    for (const Case& each : cases) {
        // Delivered and run one at a time, so the value is read before the next case moves it.
        deliver({each.control});
        const QVariant value =
            each.parameter != nullptr
                ? valueOf(each.effect, each.parameter)
                : unit().getEffect(QString::fromLatin1(each.effect))->getParameter(0)->getGlobalPropertyValue(0);
        // The expected value's type picks the comparison: numbers may differ slightly, option
        // names must match exactly.
        if (each.expected.typeId() == QMetaType::Double)
            EXPECT_NEAR(value.toDouble(), each.expected.toDouble(), 1.0 / 128) << each.what;
        else
            EXPECT_EQ(value, each.expected) << each.what;
    }
    // Mode is one button on the screen, but the engine keeps a parameter for each option. Choosing
    // HPF therefore has to show as 1.0 in the engine's own HPF.
    EXPECT_NEAR(unit().engineEffect(QStringLiteral("SweepingFilter"))->getParameter(String("HPF")).storedValue(), 1.0,
                1e-9);
    // The learn model's third knob followed the selected-effect moves; the numbered effect's did not reach it.
    MixerEffect* generic = gear->learnModel()->effects().value(0);
    // value(0) gives null for an empty list, so this has to hold before the lookups below use the
    // pointer.
    ASSERT_NE(generic, nullptr);
    EXPECT_NEAR(UiEffectModel::findParameterByWidgetType(generic, 0, 2)->getGlobalPropertyValue(0).toDouble(), 0.4,
                1.0 / 128);
    // The numbered knob case sent 0.25 to knob 0 of effect 1. Had it leaked into the learn model,
    // its first knob would no longer be at 0.
    EXPECT_NEAR(UiEffectModel::findParameterByWidgetType(generic, 0, 0)->getGlobalPropertyValue(0).toDouble(), 0.0,
                1e-9);
}

TEST_F(EffectsGearTest, SelectionFollowsButtonsAndTheWheelAndWraps)
{
    fourEffects();
    const int inc = Actions::ACTION_EFFECT_SELECTION_INC;
    const int dec = Actions::ACTION_EFFECT_SELECTION_DEC;
    const int wheelAction = Actions::ACTION_EFFECT_SELECTION_WHEEL;
    struct Case
    {
        const char* what;
        int start;
        std::vector<Control> controls;
        // Index in the chain of four, so 0 to 3.
        int expected;
    };
    // With four effects the absolute wheel behaves as value times four, modulo four: 0.5 gives 2,
    // and 1.0 gives 4, which wraps to 0. The relative wheel adds its steps: 1 - 2 is -1, which
    // wraps to 3. In the release case, a release that counted as a press would end on 1 and not 0.
    const Case cases[] = {
        {"next on the last wraps to the first", 3, {pressed(inc, true)}, 0},
        {"the release does nothing", 3, {pressed(inc, true), pressed(inc, false)}, 0},
        {"previous on the first wraps to the last", 0, {pressed(dec, true)}, 3},
        {"absolute wheel at the top wraps to the first", 2, {absolute(wheelAction, 1.0)}, 0},
        {"absolute wheel at the middle", 0, {absolute(wheelAction, 0.5)}, 2},
        {"relative wheel forward wraps", 3, {encoder(wheelAction, 1)}, 0},
        {"relative wheel back wraps", 1, {encoder(wheelAction, -2)}, 3},
    };
    for (const Case& each : cases) {
        // Each case sets its own start, so the cases can be reordered or removed freely.
        unit().setSelectedEffectIndex(each.start);
        deliver(each.controls);
        EXPECT_EQ(unit().getSelectedEffectIndex(), each.expected) << each.what;
    }
}

TEST_F(EffectsGearTest, OnOffSwitchesToggleOncePerPress)
{
    fourEffects();
    const int selected = Actions::ACTION_EFFECT_ENABLED_SELECTED;
    // The on/off actions follow the chain position: first + 2 is the SweepingFilter, and first + 5
    // points past the four effects.
    const int first = Actions::ACTION_EFFECT_ENABLED_0;
    struct Case
    {
        const char* what;
        std::vector<Control> controls;
        std::vector<bool> expected;
    };
    // True is bypassed. A push button's release is ignored, but a toggle binding sends one
    // delivery per press, with on and off in turn. Its off delivery must therefore switch too, and
    // two presses bring the effect back to bypassed.
    const Case cases[] = {
        {"the selected effect", {pressed(selected, true)}, {true, false, true, true}},
        {"a push button's press and release", {pressed(first, true), pressed(first, false)}, {false, true, true, true}},
        {"a toggle binding, one press", {toggleButton(first + 2, true)}, {true, true, false, true}},
        {"a toggle binding, two presses",
         {toggleButton(first + 2, true), toggleButton(first + 2, false)},
         {true, true, true, true}},
        {"an effect the unit lacks", {pressed(first + 5, true)}, {true, true, true, true}},
    };
    for (const Case& each : cases) {
        // Back to all bypassed with the Flanger selected, so each expected row shows what its own
        // controls did.
        for (MixerEffect* effect : unit().effects())
            effect->setBypass(true);
        unit().setSelectedEffectIndex(1);
        deliver(each.controls);
        EXPECT_EQ(bypasses(), each.expected) << each.what;
        // The engine effect reports its bypass as an int. It must agree with the description of
        // the same name after each case, including the cases that change nothing.
        for (MixerEffect* effect : unit().effects())
            EXPECT_EQ(unit().engineEffect(effect->getName())->isBypassed() != 0, effect->isBypassed()) << each.what;
    }
}

// The device thread hands everything to the GUI thread: until the GUI thread runs, no value, selection or switch has
// changed.
TEST_F(EffectsGearTest, DeviceThreadChangesNothingUntilTheGuiThreadRuns)
{
    fourEffects();
    // Freq is the Flanger's first knob. The Delay is selected when the knob is sent, so a change
    // here shows that the target is chosen when the queue runs and not when the control arrives.
    const QVariant freq = valueOf("Flanger", "Freq");
    std::thread device([this] {
        gear->handleAction(pressed(Actions::ACTION_EFFECT_SELECTION_INC, true));
        gear->handleAction(pressed(Actions::ACTION_EFFECT_ENABLED_0, true));
        gear->handleAction(absolute(Actions::ACTION_EFFECT_SELECTED_KNOB, 0.9));
    });
    // Joined before the checks: all three controls have been handed over by then, and the queue
    // has not run, so the checks below do not depend on timing.
    device.join();
    EXPECT_EQ(unit().getSelectedEffectIndex(), 0);
    EXPECT_EQ(bypasses(), (std::vector<bool>{true, true, true, true}));
    EXPECT_EQ(valueOf("Flanger", "Freq"), freq);
    runQueued();
    EXPECT_EQ(unit().getSelectedEffectIndex(), 1);
    // ENABLED_0 names the first effect by position, so the Delay switches on although the
    // selection has moved to the Flanger.
    EXPECT_EQ(bypasses(), (std::vector<bool>{false, true, true, true}));
    // In the order they were sent: the knob reaches the effect the selection moved to.
    EXPECT_NEAR(valueOf("Flanger", "Freq").toDouble(), 0.9, 1.0 / 128);
}

TEST(EffectsGearNames, LearnButtonNamesBecomeActionNames)
{
    // "EFFECTCONTROL" has 13 letters, so the effect number starts at the 14th and may have several
    // digits, as in 12. Numbers are parsed and written anew, which turns 07 into 7. A bare
    // SELECTED name keeps its underscore before the number, unlike the knob, slider and button
    // names.
    const std::pair<const char*, const char*> cases[] = {
        {"MIDI_LEARN_EFFECT_ENABLED_3", "ACTION_EFFECT_ENABLED_3"},
        {"MIDI_LEARN_EFFECT_ENABLED_SELECTED", "ACTION_EFFECT_ENABLED_SELECTED"},
        {"MIDI_LEARN_KNOB_SELECTED_4", "ACTION_EFFECT_SELECTED_KNOB4"},
        {"MIDI_LEARN_EFFECTCONTROL3_KNOB_2", "ACTION_EFFECT3_KNOB2"},
        {"MIDI_LEARN_SLIDER_SELECTED_07", "ACTION_EFFECT_SELECTED_SLIDER7"},
        {"MIDI_LEARN_EFFECTCONTROL12_SLIDER_0", "ACTION_EFFECT12_SLIDER0"},
        {"MIDI_LEARN_BUTTON_SELECTED_1", "ACTION_EFFECT_SELECTED_BUTTON1"},
        {"MIDI_LEARN_EFFECTCONTROL2_BUTTON_5", "ACTION_EFFECT2_BUTTON5"},
        {"MIDI_LEARN_SELECTED_9", "ACTION_EFFECT_SELECTED_9"},
        // A third part of fewer than 14 characters, and a last part that is no number, read as 0.
        {"MIDI_LEARN_FX_KNOB_3", "ACTION_EFFECT0_KNOB3"},
        {"MIDI_LEARN_EFFECTCONTROL1_KNOB_X", "ACTION_EFFECT1_KNOB0"},
        // Names that pass no rule are used as they are.
        {"ACTION_EFFECT_SELECTION_INC", "ACTION_EFFECT_SELECTION_INC"},
        {"MIDI_LEARN_SOMETHING", "MIDI_LEARN_SOMETHING"},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(EffectsGear::learnActionName(QString::fromLatin1(name)), QString::fromLatin1(expected)) << name;
}

TEST_F(EffectsGearTest, LearnButtonsStartCancelAndClearTheirActions)
{
    // Drops what setting up the gear wrote, so the journal below holds this test's calls alone.
    take();
    gear->onMidiLearnButton(QStringLiteral("MIDI_LEARN_EFFECT_ENABLED_3"));
    gear->onMidiLearnButtonCancel(QStringLiteral("MIDI_LEARN_EFFECT_ENABLED_3"));
    gear->onMidiLearnButtonClear(QStringLiteral("MIDI_LEARN_KNOB_SELECTED_4"));
    gear->onMidiLearnButton(QStringLiteral("ACTION_EFFECT_SELECTION_WHEEL"));
    gear->onMidiLearnButton(QString());
    // Five calls leave four entries, since the empty name asks nothing of the controllers. The
    // action numbers are written out, so renumbering the actions fails here even where the names
    // still match.
    EXPECT_EQ(take(),
              (QStringList{QStringLiteral("addActionState 1636"), QStringLiteral("removeActionState 1636 4 0"),
                           QStringLiteral("removeActionBindings 1658 4 0"), QStringLiteral("addActionState 1631")}));
}

TEST_F(EffectsGearTest, LearnStatesReachTheLearnModelAndTheClearRangeClearsThemAll)
{
    UiEffectModel& learn = *gear->learnModel();
    take();
    // The gear gets a pointer to this record and the model is updated later, so the record stays
    // in scope until the queue has run.
    os::mapping::LearnRecord knob(gear.get(), Actions::ACTION_EFFECT_SELECTED_KNOB + 4, EffectsGear::kSection, 0);
    gear->onLearningStatus(nullptr, &knob);
    os::mapping::LearnRecord next(gear.get(), Actions::ACTION_EFFECT_SELECTION_INC, EffectsGear::kSection, 0);
    gear->onLearningStatus(nullptr, &next);
    // Sets a state directly, without a learning status; the journal check below accordingly lists
    // removals for the two records only.
    gear->setLearnState(button(Actions::ACTION_EFFECT_SELECTED_SLIDER + 1, true), 1);
    EXPECT_EQ(learn.getMidiLearnState(4, 0)->getState(), QStringLiteral("clear")) << "not on the device thread";
    runQueued();
    EXPECT_EQ(learn.getMidiLearnState(4, 0)->getState(), QStringLiteral("set"));
    EXPECT_EQ(learn.getMidiLearnState(1, 2)->getState(), QStringLiteral("set")) << "slider 1 is row 2";
    EXPECT_EQ(learn.getEffectSelectionIncMidiLearnState()->getState(), QStringLiteral("set"));
    // Each learn ends in the controllers.
    EXPECT_EQ(take(),
              (QStringList{QStringLiteral("removeActionStates 1658"), QStringLiteral("removeActionStates 1630")}));

    // The range covers just the first knob, yet knob 4 and slider 1, both set above, have to clear
    // as well.
    gear->onMidilearnStateRangeClear(Actions::ACTION_EFFECT_SELECTED_KNOB, Actions::ACTION_EFFECT_SELECTED_KNOB);
    runQueued();
    for (int row = 0; row < UiEffectModel::kLearnRows; ++row)
        for (int column = 0; column < UiEffectModel::kLearnColumns; ++column)
            EXPECT_EQ(learn.getMidiLearnState(column, row)->getState(), QStringLiteral("clear")) << row << column;
}

TEST_F(EffectsGearTest, EffectsToggleByNameFirstInTheChain)
{
    // A toggle adds an effect that is missing and puts it first, so Flanger and then Delay gives
    // Delay, Flanger.
    gear->toggleEffectByName(QStringLiteral("ACTION_TOGGLE_Flanger"));
    gear->toggleEffectByName(QStringLiteral("ACTION_TOGGLE_Delay"));
    EXPECT_EQ(chainOf(unit()), (QStringList{"Delay", "Flanger"}));
    // The second toggle removes the Flanger. The calls after it must leave the chain alone: an
    // unknown effect, a name without the prefix, an effect already there and one that is not.
    gear->toggleEffectByName(QStringLiteral("ACTION_TOGGLE_Flanger"));
    gear->toggleEffectByName(QStringLiteral("ACTION_TOGGLE_NoSuchEffect"));
    gear->toggleEffectByName(QStringLiteral("Delay"));
    gear->addEffectByName(QStringLiteral("Delay"));
    gear->removeEffectByName(QStringLiteral("Reverb"));
    EXPECT_EQ(chainOf(unit()), (QStringList{"Delay"}));

    // The learn model: one description of sixteen knob, slider and button triples named 1..16.
    const QList<MixerEffect*> generic = gear->learnModel()->effects();
    ASSERT_EQ(generic.size(), 1);
    const QList<MixerEffectParameter*> controls = generic.first()->getParameterList();
    // Sixteen triples make 48 controls. Control n starts at index 3 * (n - 1), so index 47 is 3 *
    // 15 + 2, the button of number 16.
    ASSERT_EQ(controls.size(), 48);
    EXPECT_EQ(controls.at(0)->getName(), QStringLiteral("1"));
    EXPECT_EQ(controls.at(0)->getType(), MixerEffectParameter::TypeCenterAlignedKnob);
    EXPECT_EQ(controls.at(1)->getType(), MixerEffectParameter::TypeHorizontalSlider);
    EXPECT_EQ(controls.at(47)->getName(), QStringLiteral("16"));
    EXPECT_EQ(controls.at(47)->getType(), MixerEffectParameter::TypeToggleButton);
}

} // namespace
} // namespace kestro::test
