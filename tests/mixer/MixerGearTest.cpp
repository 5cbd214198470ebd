// The mixer gear: its controller and learn tables, controller moves into the engine and the panel, the lights of the
// toggles, the sections a layout shows, its settings, the strip order kept with the layout, and its outputs.

#include "MixerGearFixture.h"

#include "common/PostToThread.h"
#include "controllers/mapping/Actions.h"
#include "controllers/mapping/LearnRecord.h"
#include "mixer/MixerCrossfaderEffect.h"
#include "mixer/MixerEqEffect.h"
#include "mixer/MixerHeadphonesEffect.h"
#include "mixer/MixerVolumeGainEffect.h"
#include "workspace/GearOptions.h"
#include "workspace/OutputExternalListModel.h"
#include "workspace/OutputInternalListModel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace kestro::test
{
namespace
{

using P = MixerEffectParameter;

// Tests a mixer gear on a private audio graph, sending it controller actions, panel writes and
// layout changes as the application would. A controller move reaches the engine at once, while the
// panel's values and the lights follow through the GUI thread's queue, so most checks call
// settle() first. What the gear sends back to its controllers is read from the journal with
// take(), which also empties it. Two tests of the static tables need no gear, and the last two
// move the mixer from a second thread while the GUI thread works on it.
int actionOf(const char* name)
{
    return static_cast<int>(os::mapping::actionFromName(String(name)));
}

QStringList sectionNames(const MixerGear& gear)
{
    return gear.subcomponents();
}

TEST(MixerGearTables, EveryRowDecodesAtBothEndsAndEncodesBack)
{
    // The expected address of one action. Types and parameters are plain numbers, so a reordered
    // enum shows up as a failure; channels count from 0 while the action names count from 1.
    struct Case
    {
        const char* action;
        int type;
        int parameter;
        int kind;
        int channel;
    };
    const Case cases[] = {
        {"ACTION_HEADPHONE_VOLUME", 3, 2, P::TypeLeftAlignedKnob, 0},
        {"ACTION_HEADPHONE_MIX", 3, 1, P::TypeCenterAlignedKnob, 0},
        {"ACTION_CROSSFADER", 4, 1, P::TypeHorizontalSlider, 0},
        {"ACTION_CROSS_MIX1", 5, 1, P::TypeHorizontalSlider, 0},
        {"ACTION_CROSS_MIX3", 5, 3, P::TypeHorizontalSlider, 0},
        {"ACTION_MASTERVOLUME", 2, 3, P::TypeLeftAlignedKnob, 0},
        {"ACTION_EQ_KILL_LOW1", 0, 5, P::TypeToggleButton, 0},
        {"ACTION_EQ_KILL_LOW16", 0, 5, P::TypeToggleButton, 15},
        {"ACTION_EQ_KILL_MID1", 0, 4, P::TypeToggleButton, 0},
        {"ACTION_EQ_KILL_MID16", 0, 4, P::TypeToggleButton, 15},
        {"ACTION_EQ_KILL_HIGH1", 0, 3, P::TypeToggleButton, 0},
        {"ACTION_EQ_KILL_HIGH16", 0, 3, P::TypeToggleButton, 15},
        {"ACTION_EQ_LOW1", 0, 2, P::TypeCenterAlignedKnob, 0},
        {"ACTION_EQ_LOW16", 0, 2, P::TypeCenterAlignedKnob, 15},
        {"ACTION_EQ_MID1", 0, 1, P::TypeCenterAlignedKnob, 0},
        {"ACTION_EQ_MID16", 0, 1, P::TypeCenterAlignedKnob, 15},
        {"ACTION_EQ_HIGH1", 0, 0, P::TypeCenterAlignedKnob, 0},
        {"ACTION_EQ_HIGH16", 0, 0, P::TypeCenterAlignedKnob, 15},
        {"ACTION_FILTER1", 1, 0, P::TypeLeftAlignedKnob, 0},
        {"ACTION_FILTER16", 1, 0, P::TypeLeftAlignedKnob, 15},
        {"ACTION_AUTOGAIN1", 2, 2, P::TypeToggleButton, 0},
        {"ACTION_AUTOGAIN16", 2, 2, P::TypeToggleButton, 15},
        {"ACTION_GAIN1", 2, 1, P::TypeLeftAlignedKnob, 0},
        {"ACTION_GAIN16", 2, 1, P::TypeLeftAlignedKnob, 15},
        {"ACTION_VOLUME1", 2, 0, P::TypeVerticalSlider, 0},
        {"ACTION_VOLUME16", 2, 0, P::TypeVerticalSlider, 15},
        {"ACTION_HEADPHONE_CUE1", 3, 0, P::TypeToggleButton, 0},
        {"ACTION_HEADPHONE_CUE16", 3, 0, P::TypeToggleButton, 15},
    };
    // Each action is decoded to an address and that address encoded back to the same action.
    // ACTION_EQ_LOW16, for example, gives type 0, parameter 2, channel 15, and those three must
    // return its id.
    for (const Case& each : cases) {
        const int action = actionOf(each.action);
        // 0 is also what actionForParameter returns for a missing row, so a name that is not known
        // has to stop the test here.
        ASSERT_NE(action, 0) << each.action;
        const MixerGear::ControlAddress address = MixerGear::parameterForAction(action);
        EXPECT_EQ(address.type, each.type) << each.action;
        EXPECT_EQ(address.parameter, each.parameter) << each.action;
        EXPECT_EQ(address.kind, each.kind) << each.action;
        EXPECT_EQ(address.channel, each.channel) << each.action;
        EXPECT_EQ(MixerGear::actionForParameter(each.type, each.parameter, each.channel), action) << each.action;
    }
    // The learnable ids without a row, the ids around the range, and combinations without a row.
    for (int action : {175, 176, 177, 178, 179, 184, 185, 186, 187, 188, 189, 171, 366, 0})
        EXPECT_FALSE(MixerGear::parameterForAction(action).valid()) << action;
    // Each of these misses the rows narrowly: the crossfader's row is parameter 1, the volume
    // section ends at parameter 3 and the channels end at 15. The result is then 0, no action.
    EXPECT_EQ(MixerGear::actionForParameter(MixerEffect::EffectCrossfader, 0, 0), 0);
    EXPECT_EQ(MixerGear::actionForParameter(MixerEffect::EffectVolumeGain, 4, 0), 0);
    EXPECT_EQ(MixerGear::actionForParameter(MixerEffect::EffectEq, 0, 16), 0);
    EXPECT_EQ(MixerGear::actionForParameter(MixerEffect::EffectPhaser, 0, 0), 0);
}

// The number after the last "_" of a learn id counts from 0 and the action's from 1, so
// KNOB_LOW_15 becomes EQ_LOW16. In CROSS_MIX1 the digit is part of the name and stays as it is.
TEST(MixerGearTables, LearnIdsBecomeActionTextsInPrefixOrder)
{
    struct Case
    {
        const char* learnId;
        const char* action;
    };
    const Case cases[] = {
        {"MIDI_LEARN_KNOB_HIGH_0", "ACTION_EQ_HIGH1"},
        {"MIDI_LEARN_KNOB_FUNCTION_HIGH_1", "ACTION_EQ_KILL_HIGH2"},
        {"MIDI_LEARN_KNOB_MID_0", "ACTION_EQ_MID1"},
        {"MIDI_LEARN_KNOB_FUNCTION_MID_3", "ACTION_EQ_KILL_MID4"},
        {"MIDI_LEARN_KNOB_LOW_15", "ACTION_EQ_LOW16"},
        {"MIDI_LEARN_KNOB_FUNCTION_LOW_0", "ACTION_EQ_KILL_LOW1"},
        {"MIDI_LEARN_KNOB_FILTER_2", "ACTION_FILTER3"},
        {"MIDI_LEARN_SLIDER_Volume_0", "ACTION_VOLUME1"},
        {"MIDI_LEARN_KNOB_GAIN_1", "ACTION_GAIN2"},
        {"MIDI_LEARN_KNOB_HEADPHONE_VOLUME", "ACTION_HEADPHONE_VOLUME"},
        {"MIDI_LEARN_KNOB_HEADPHONE_MIX", "ACTION_HEADPHONE_MIX"},
        {"MIDI_LEARN_BUTTON_AUTOGAIN_0", "ACTION_AUTOGAIN1"},
        {"MIDI_LEARN_KNOB_HEADPHONE_CUE_1", "ACTION_HEADPHONE_CUE2"},
        {"MIDI_LEARN_SLIDER_MASTERVOLUME", "ACTION_MASTERVOLUME"},
        {"MIDI_LEARN_SLIDER_CROSSFADER", "ACTION_CROSSFADER"},
        {"MIDI_LEARN_CROSSDROP_LEFT", "ACTION_CROSSDROP_LEFT"},
        {"MIDI_LEARN_CROSSDROP_RIGHT", "ACTION_CROSSDROP_RIGHT"},
        {"MIDI_LEARN_CROSSDROP_INC", "ACTION_CROSSDROP_INC"},
        {"MIDI_LEARN_CROSSDROP_DEC", "ACTION_CROSSDROP_DEC"},
        {"MIDI_LEARN_CROSSDROP_SELECT", "ACTION_CROSSDROP_SELECT"},
        {"MIDI_LEARN_CROSS_MIX1", "ACTION_CROSS_MIX1"},
        {"MIDI_LEARN_CROSS_MIX2", "ACTION_CROSS_MIX2"},
        {"MIDI_LEARN_CROSS_MIX3", "ACTION_CROSS_MIX3"},
        {"MIDI_LEARN_FREQ_LEFT", "ACTION_FREQ_LEFT"},
        {"MIDI_LEARN_FREQ_RIGHT", "ACTION_FREQ_RIGHT"},
        {"MIDI_LEARN_FREQ_INC", "ACTION_FREQ_INC"},
        {"MIDI_LEARN_FREQ_DEC", "ACTION_FREQ_DEC"},
        {"MIDI_LEARN_FREQ_SELECT", "ACTION_FREQ_SELECT"},
        {"MIDI_LEARN_FREQ_MIDDLE", "ACTION_FREQ_MIDDLE"},
        // No number after the last "_": the first channel.
        {"MIDI_LEARN_KNOB_HIGH", "ACTION_EQ_HIGH1"},
        // Capital VOLUME matches no prefix (they are case-sensitive) and is passed on.
        {"MIDI_LEARN_SLIDER_VOLUME_0", "MIDI_LEARN_SLIDER_VOLUME_0"},
        {"ACTION_PLAY", "ACTION_PLAY"},
        {"", ""},
    };
    // A text that matches no prefix comes back unchanged, the empty one too.
    for (const Case& each : cases)
        EXPECT_EQ(MixerGear::midiLearnActionTable(QString::fromLatin1(each.learnId)), QString::fromLatin1(each.action))
            << each.learnId;
}

TEST_F(MixerGearTest, RelativeEncoderStepsAThirtiethAndStopsAtTheEnd)
{
    // Three strips are needed for ACTION_EQ_HIGH3, which moves channel 2.
    addDecks(3);
    gear->model()->setEffectParameterValue(MixerEffect::EffectEq, MixerEqEffect::ParameterHigh, 2, 0.5f);
    settle();
    // Six steps of a thirtieth: 0.5 + 6/30 = 0.7.
    gear->handleAction(wheel(actionOf("ACTION_EQ_HIGH3"), 6));
    // The engine is written at once; the panel follows on the GUI thread.
    settle();
    EXPECT_NEAR(shown(0, 0, 2).toFloat(), 0.7f, 1e-5f);
    EXPECT_NEAR(gear->model()->controllerValue(0, 0, 2), 0.7f, 1e-5f);
    EXPECT_NEAR(shown(0, 0, 1).toFloat(), 0.5f, 1e-5f) << "another strip";
    // 0.7 - 30/30 would be -0.3; the value stops at exactly 0.
    gear->handleAction(wheel(actionOf("ACTION_EQ_HIGH3"), -30));
    settle();
    EXPECT_EQ(shown(0, 0, 2).toFloat(), 0.0f);
    // Turning on against the stop must leave the value at 0 rather than wrap or go below it.
    gear->handleAction(wheel(actionOf("ACTION_EQ_HIGH3"), -3));
    settle();
    EXPECT_EQ(shown(0, 0, 2).toFloat(), 0.0f);
}

TEST_F(MixerGearTest, ControllerCrossfaderFollowsTheReverseFlagAndMasterIgnoresIt)
{
    addDecks(2);
    struct Case
    {
        bool reverse;
        float crossfader;
    };
    // Reversed, the fader's 0.25 arrives as 1 - 0.25 = 0.75. The master volume gets the same move
    // in both rounds and must give the same result.
    for (const Case& each : {Case{false, 0.25f}, Case{true, 0.75f}}) {
        gear->setCrossMidiReverse(each.reverse);
        gear->handleAction(fader(actionOf("ACTION_CROSSFADER"), 0.25));
        gear->handleAction(fader(actionOf("ACTION_MASTERVOLUME"), 0.25));
        // Written into the engine before the GUI thread runs.
        EXPECT_NEAR(gear->model()->engineValue(1), each.crossfader, 1e-5) << each.reverse;
        // engineValue(0) is the master volume on the engine's own scale: 0.5 there is 0.25 on the
        // panel, as checked below.
        EXPECT_NEAR(gear->model()->engineValue(0), 0.5, 1e-5) << each.reverse;
        settle();
        EXPECT_NEAR(shown(MixerEffect::EffectCrossfader, 1).toFloat(), each.crossfader, 1e-5f);
        EXPECT_NEAR(shown(MixerEffect::EffectVolumeGain, 3).toFloat(), 0.25f, 1e-5f);
    }
}

TEST_F(MixerGearTest, CuePressOnSixteenStripsLightsItsButtonAndFadersSendNoLight)
{
    // The action addresses channel 15, so all sixteen strips have to exist.
    addDecks(16);
    // Adding decks can send lights as well; they are dropped so that the journal holds what the
    // press causes.
    take();
    gear->handleAction(button(actionOf("ACTION_HEADPHONE_CUE16"), true));
    settle();
    EXPECT_EQ(shown(MixerEffect::EffectHeadphones, 0, 15), QVariant(true));
    // findConnection needs this as an out parameter; its value is not used here.
    int64_t lastRead = 0;
    // A cue press changes the graph as well as the flag: the strip's cue node is now connected to
    // the cue bus.
    EXPECT_TRUE(connections->findConnection(gear->model()->signalAt(15)->cueNode(), gear->model()->cueBusNode(),
                                            lastRead));
    // The cue actions run on from 350 for the first strip, so the sixteenth is 350 + 15 = 365. The
    // closing 1 means lit.
    EXPECT_TRUE(take().contains(QStringLiteral("setToggleState 365 3 0 1")));

    gear->handleAction(fader(actionOf("ACTION_VOLUME1"), 0.5));
    settle();
    EXPECT_NEAR(shown(MixerEffect::EffectVolumeGain, 0, 0).toFloat(), 0.5f, 1e-5f);
    // 334 is ACTION_VOLUME1, the fader just moved. A fader is no toggle, so no light may be sent
    // for it.
    for (const QString& line : take())
        EXPECT_FALSE(line.startsWith(QStringLiteral("setToggleState 334"))) << line.toStdString();

    // A kill set from the panel lights too.
    parameter(MixerEffect::EffectEq, MixerEqEffect::ParameterLowKill)->setSignalPropertyValue(1, 0, true, true);
    settle();
    // The panel wrote to signal 1, so the light is the low kill of the second strip, action 191.
    EXPECT_TRUE(take().contains(QStringLiteral("setToggleState 191 3 0 1")));
}

TEST_F(MixerGearTest, LearnableIdsWithoutARowChangeNothing)
{
    addDecks(2);
    // Gathers the values of property 0 of each parameter in the gear's effects. Each parameter
    // must have that property, as the entry is used without a check.
    auto snapshot = [this] {
        QVariantList values;
        for (MixerEffect* effect : gear->effects()) {
            for (MixerEffectParameter* each : effect->getParameterList())
                values.append(each->getPropertyList().value(0)->getValues());
        }
        return values;
    };
    const QVariantList before = snapshot();
    // The snapshot covers what the panel holds; the crossfader's engine value is kept apart, since
    // a controller writes the engine directly.
    const double crossfader = gear->model()->engineValue(1);
    take();
    // Each id is sent both as a button press and as a fader at full travel, so that a row added by
    // mistake would show as a changed value or a light.
    for (const char* name : {"ACTION_CROSSDROP_LEFT", "ACTION_CROSSDROP_SELECT", "ACTION_FREQ_LEFT", "ACTION_FREQ_MIDDLE"}) {
        gear->handleAction(button(actionOf(name), true));
        gear->handleAction(fader(actionOf(name), 1.0));
    }
    // Panel updates and lights may still be queued; comparing before they have run would prove
    // nothing.
    settle();
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(gear->model()->engineValue(1), crossfader);
    for (const QString& line : take())
        EXPECT_FALSE(line.startsWith(QStringLiteral("setToggleState"))) << line.toStdString();
}

TEST_F(MixerGearTest, TheFrequencyMixShowsTheSidesTheStripsAreOn)
{
    addDecks(2);
    // The text is the prefix ACTION_TOGGLE_ followed by the section's name as the panel has it,
    // space included.
    gear->toggleEffectByName(QStringLiteral("ACTION_TOGGLE_Frequency Mix"));
    // The sides are those the strips got when they were added: the first left, the second right.
    EXPECT_EQ(shown(MixerEffect::EffectFrequencyMix, 0, 0).toString(), QStringLiteral("left"));
    EXPECT_EQ(shown(MixerEffect::EffectFrequencyMix, 0, 1).toString(), QStringLiteral("right"));
}

TEST_F(MixerGearTest, SectionsFollowTheLayoutAndTheToggles)
{
    gear->setSubcomponents({QStringLiteral("Volume & Gain"), QStringLiteral("EQ")});
    // The model keeps its sections in type order.
    EXPECT_EQ(sectionNames(*gear), (QStringList{QStringLiteral("EQ"), QStringLiteral("Volume & Gain")}));
    // The list replaces the sections shown before, and a name that belongs to no section is
    // dropped.
    gear->setSubcomponents({QStringLiteral("Frequency Mix"), QStringLiteral("Nothing")});
    EXPECT_EQ(sectionNames(*gear), QStringList{QStringLiteral("Frequency Mix")});
    EXPECT_TRUE(gear->model()->isFrequencyMixShown());

    // The crossfader and the frequency mix replace each other.
    gear->toggleEffectByName(QStringLiteral("ACTION_TOGGLE_Crossfader"));
    EXPECT_EQ(sectionNames(*gear), QStringList{QStringLiteral("Crossfader")});
    EXPECT_FALSE(gear->model()->isFrequencyMixShown());
    gear->toggleEffectByName(QStringLiteral("ACTION_TOGGLE_Frequency Mix"));
    EXPECT_EQ(sectionNames(*gear), QStringList{QStringLiteral("Frequency Mix")});
    EXPECT_TRUE(gear->model()->isFrequencyMixShown());

    // None of these four is shown yet, so each toggle adds one. With the frequency mix that makes
    // five.
    for (const char* name : {"EQ", "Filter", "Volume & Gain", "Headphones"}) {
        gear->toggleEffectByName(QStringLiteral("ACTION_TOGGLE_") + QLatin1String(name));
        EXPECT_TRUE(sectionNames(*gear).contains(QLatin1String(name))) << name;
    }
    EXPECT_EQ(sectionNames(*gear).size(), 5);
    // A second toggle hides the filter again. The next two texts do nothing: the prefix has to
    // stand at the very start, and section names are case-sensitive.
    gear->toggleEffectByName(QStringLiteral("ACTION_TOGGLE_Filter"));
    gear->toggleEffectByName(QStringLiteral("xACTION_TOGGLE_EQ"));
    gear->toggleEffectByName(QStringLiteral("ACTION_TOGGLE_eq"));
    EXPECT_EQ(sectionNames(*gear), (QStringList{QStringLiteral("EQ"), QStringLiteral("Volume & Gain"),
                                                QStringLiteral("Headphones"), QStringLiteral("Frequency Mix")}));
    // An empty list hides every section, and the frequency mix is then reported as not shown.
    gear->setSubcomponents({});
    EXPECT_TRUE(sectionNames(*gear).isEmpty());
    EXPECT_FALSE(gear->model()->isFrequencyMixShown());
}

TEST_F(MixerGearTest, CrossfaderSettingsDefaultAndSurviveARestart)
{
    // SetUp removes the stored group before it makes the gear, so these are the built-in defaults.
    EXPECT_NEAR(gear->crossoverCurve(), 0.5f, 1e-6f);
    EXPECT_FALSE(gear->isCrossMidiReverse());
    gear->setCrossoverCurve(0.8f);
    gear->setCrossMidiReverse(true);
    gear->saveSettings();
    // The old gear is gone before the next one is made, so the values can come back through the
    // settings alone, which makeGear() loads.
    gear.reset();

    gear = makeGear();
    EXPECT_NEAR(gear->crossoverCurve(), 0.8f, 1e-6f);
    EXPECT_TRUE(gear->isCrossMidiReverse());
    // The key itself is checked too, because renaming it would lose the value users have stored.
    EXPECT_NEAR(QSettings().value(QStringLiteral("GearTypeMixer_0/crossoverCurve")).toFloat(), 0.8f, 1e-6f);
}

TEST_F(MixerGearTest, OffersItsThreeOutputsInOrder)
{
    GearOptions* options = gear->options();
    // The pointer is used by all the checks that follow, so a null one has to end the test.
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->sourceCount(), 3);
    EXPECT_EQ(options->outputExternalListModel()->getOutputNames(),
              (QStringList{QStringLiteral("Master"), QStringLiteral("AUX"), QStringLiteral("Headphones")}));
    EXPECT_EQ(options->outputInternalListModel()->columnCount(), 3);
    // The model is itself the master output; the registry must lead from each of the three output
    // nodes to this gear.
    EXPECT_EQ(registry->gearFor(gear->model()), gear.get());
    EXPECT_EQ(registry->gearFor(gear->model()->auxOutput()), gear.get());
    EXPECT_EQ(registry->gearFor(gear->model()->headphonesOutput()), gear.get());
    // After the gear is reset this pointer is just a key for the lookup and must not be read
    // through.
    engine::DataReadAbs* aux = gear->model()->auxOutput();
    gear.reset();
    // A destroyed gear takes its entries out of the registry, so a lookup finds no gear rather
    // than a dangling one.
    EXPECT_EQ(registry->gearFor(aux), nullptr);
}

TEST_F(MixerGearTest, StripOrderAndSidesLiveInTheRoutingTextAndComeBackAfterALayoutSwitch)
{
    addDecks(2);
    const QString first = decks[0].gear->uuid();
    const QString second = decks[1].gear->uuid();
    // Without a stored order the strips stand in the order in which they were routed.
    EXPECT_EQ(gear->getSignalOrder(), (QStringList{first, second}));
    EXPECT_EQ(gear->getCrossAssign().value(first).toString(), QStringLiteral("left"));
    EXPECT_EQ(gear->getCrossAssign().value(second).toString(), QStringLiteral("right"));
    EXPECT_TRUE(gear->routingText().contains(QStringLiteral("\"extraInfo\"")));

    // The layout switched to keeps the other order and sides; the model takes them when the switch ends.
    const QString text = gear->routingText();
    // Opens the switch that layoutSwitched() closes. Order and sides are set between the two
    // calls, and both are swapped here so that neither can pass by keeping its old value.
    gear->layoutAboutToChange();
    QVariantMap sides;
    sides.insert(first, QStringLiteral("right"));
    sides.insert(second, QStringLiteral("left"));
    gear->setSignalOrder({second, first});
    gear->setCrossAssign(sides);
    gear->layoutSwitched();
    settle();
    EXPECT_EQ(gear->model()->signalOrder(), (QStringList{second, first}));
    EXPECT_EQ(gear->model()->crossAssignments().value(first).toString(), QStringLiteral("right"));
    // The gear has to report the same order as its model, since this is what goes into the next
    // routing text.
    EXPECT_EQ(gear->getSignalOrder(), (QStringList{second, first}));

    // Restored from the routing text as a layout stores it.
    gear->setRoutingText(text);
    // The text was taken before the swap, so it brings back first, second and left, right. Here
    // layoutSwitched() alone makes the model take them.
    gear->layoutSwitched();
    settle();
    EXPECT_EQ(gear->model()->signalOrder(), (QStringList{first, second}));
    EXPECT_EQ(gear->model()->crossAssignments().value(first).toString(), QStringLiteral("left"));
}

TEST_F(MixerGearTest, LearnCommandsReachTheControllersAndStatesReachThePanel)
{
    addDecks(3);
    take();
    gear->onMidiLearnButton(QStringLiteral("MIDI_LEARN_KNOB_FILTER_2"));
    gear->onMidiLearnButtonCancel(QStringLiteral("MIDI_LEARN_SLIDER_CROSSFADER"));
    gear->onMidiLearnButtonClear(QStringLiteral("MIDI_LEARN_KNOB_HEADPHONE_CUE_0"));
    // An empty id must not reach the controllers: four calls, but three journal lines.
    gear->onMidiLearnButton(QString());
    // The ids pass through the learn table first, so FILTER_2 arrives as ACTION_FILTER3 and CUE_0
    // as 350, the cue of the first strip.
    EXPECT_EQ(take(), (QStringList{QStringLiteral("addActionState %1").arg(actionOf("ACTION_FILTER3")),
                                   QStringLiteral("removeActionState 174 3 0"),
                                   QStringLiteral("removeActionBindings 350 3 0")}));

    gear->setLearnState(button(actionOf("ACTION_FILTER3"), true), 1);
    gear->setMidiLearnButtonState(QStringLiteral("ACTION_CROSSFADER"), QStringLiteral("set"));
    // ACTION_PLAY is no control of the mixer, so this state has nowhere to go and must be
    // harmless.
    gear->setMidiLearnButtonState(QStringLiteral("ACTION_PLAY"), QStringLiteral("set"));
    settle();
    // Learn states are kept per channel: ACTION_FILTER3 is index 2, while a global control such as
    // the crossfader uses index 0.
    EXPECT_EQ(parameter(MixerEffect::EffectFilter, 0)->getProperty(0)->getMidiLearnState(2), QStringLiteral("set"));
    EXPECT_EQ(parameter(MixerEffect::EffectCrossfader, 1)->getProperty(0)->getMidiLearnState(0),
              QStringLiteral("set"));

    // Clears a span of actions given by its two ends. ACTION_FILTER3 lies between them, so its
    // state turns from "set" to "clear".
    gear->onMidilearnStateRangeClear(os::mapping::Actions::ACTION_HEADPHONE_VOLUME,
                                     os::mapping::Actions::ACTION_HEADPHONE_CUE16);
    settle();
    EXPECT_EQ(parameter(MixerEffect::EffectFilter, 0)->getProperty(0)->getMidiLearnState(2), QStringLiteral("clear"));
}

TEST_F(MixerGearTest, AFinishedLearnMarksTheControlAndEndsTheLearn)
{
    addDecks(3);
    take();
    os::mapping::LearnRecord record(gear.get(), actionOf("ACTION_FILTER3"), MixerGear::kSection, 0);
    gear->onLearningStatus(nullptr, &record);
    // This action can be learned but has no control on the panel. There is nothing to mark, yet
    // the learn must still be ended, or the controllers would go on waiting.
    os::mapping::LearnRecord unrowed(gear.get(), actionOf("ACTION_FREQ_LEFT"), MixerGear::kSection, 0);
    gear->onLearningStatus(nullptr, &unrowed);
    settle();
    EXPECT_EQ(parameter(MixerEffect::EffectFilter, 0)->getProperty(0)->getMidiLearnState(2), QStringLiteral("set"));
    // The strips' lights from adding the decks may still arrive meanwhile (later on a slow machine): only the ends of
    // the learn are counted.
    EXPECT_EQ(take().filter(QStringLiteral("removeActionStates")),
              (QStringList{QStringLiteral("removeActionStates %1").arg(actionOf("ACTION_FILTER3")),
                           QStringLiteral("removeActionStates %1").arg(actionOf("ACTION_FREQ_LEFT"))}));
}

// A controller keeps moving the mixer on its own thread while decks come and go and sections are toggled: every
// value lands in 0..1 and nothing is lost or torn.
TEST_F(MixerGearTest, AControllerThreadMovesTheMixerWhileStripsComeAndGo)
{
    addDecks(4);
    std::atomic<bool> stop{false};
    std::atomic<int> caughtUp{0};
    // Stands for a controller's own thread: it sends the actions while the test's thread plays the
    // GUI thread.
    std::thread controller([&] {
        int turn = 0;
        while (!stop.load()) {
            // Every sixteenth turn posts the number of its batch. Turn 47 posts 3 and waits until
            // the GUI thread has reached 1, so at most two batches are outstanding afterwards.
            if (turn % 16 == 15) {
                // Stay at most a few batches ahead of the GUI thread: on a loaded machine a slow (instrumented) GUI
                // thread would otherwise never see the end of its queue.
                const int batch = turn / 16 + 1;
                // The queued call refers to the local caughtUp, so the queue has to be emptied
                // before the test returns; the settle() after the join does that.
                common::postToThread(gear.get(), [&caughtUp, batch] { caughtUp = batch; });
                // The test for stop is needed here: once the GUI thread waits in join() it runs no
                // more of its queue, and without it both threads would wait for each other.
                while (caughtUp.load() < batch - 2 && !stop.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            const int channel = turn % 4 + 1;
            // Steps from -3 to 3, which cancel out over seven turns, so the crossfader keeps
            // moving both ways.
            gear->handleAction(wheel(actionOf("ACTION_CROSSFADER"), (turn % 7) - 3));
            // Tenths from 0.0 to 1.0, both ends included, on the low knob of strips 1 to 4 in
            // turn.
            gear->handleAction(fader(static_cast<int>(os::mapping::actionFromName(
                                            String(QStringLiteral("ACTION_EQ_LOW%1").arg(channel).toUtf8().constData()))),
                                        (turn % 11) / 10.0));
            gear->handleAction(button(actionOf("ACTION_HEADPHONE_CUE2"), turn % 2 == 0));
            ++turn;
            // A busy controller's pace (a few thousand messages a second): a thread that never pauses floods the GUI
            // thread's queue faster than a slow (instrumented) build drains it.
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    for (int round = 0; round < 20; ++round) {
        // The last deck is the one that goes, so for part of each round ACTION_EQ_LOW4 addresses a
        // strip that is not there.
        Deck& deck = decks.back();
        connections->disconnect(deck.tone.get(), gear->model());
        settle();
        // Twenty rounds toggle the section an even number of times, so it ends as it began.
        gear->toggleEffectByName(QStringLiteral("ACTION_TOGGLE_EQ"));
        connections->connect(deck.tone.get(), gear->model());
        settle();
    }
    stop = true;
    controller.join();
    settle();
    // Each round routed the deck back in, so the four strips of the start must be there.
    EXPECT_EQ(gear->model()->getSignalCount(), 4);
    const float crossfader = shown(MixerEffect::EffectCrossfader, 1).toFloat();
    EXPECT_GE(crossfader, 0.0f);
    EXPECT_LE(crossfader, 1.0f);
    // With the controller stopped and the queue run, panel and engine have to agree on the last
    // move.
    EXPECT_NEAR(gear->model()->engineValue(1), crossfader, 1e-5);
}

// The GUI thread reads the engine (the panel's meters, the crossfader's read-out) while a controller moves the
// crossfader on its own thread: every move reaches the engine and stays there; a read never puts back the value it
// read over a move made meanwhile.
TEST_F(MixerGearTest, EngineReadsOnTheGuiThreadNeverUndoAControllersMove)
{
    addDecks(2);
    std::atomic<bool> done{false};
    // Mismatches are counted on the controller's thread and judged once, after the join.
    std::atomic<int> undone{0};
    std::thread controller([&] {
        for (int turn = 0; turn < 20000; ++turn) {
            const int raw = turn % 128;
            gear->handleAction(fader(actionOf("ACTION_CROSSFADER"), raw / 128.0));
            // The expected value mirrors the engine's treatment of a 7-bit move: 64 gives 64/128 =
            // 0.5, but the top value 127 counts as full travel, 1.0, and not 127/128 = 0.992.
            const double expected = raw == 127 ? 1.0 : raw / 128.0;
            // Read back straight after the move and without settle(), as the engine is written at
            // once. No other thread moves the crossfader, so a different value means that a read
            // wrote an old one back.
            if (std::fabs(gear->model()->engineValue(1) - expected) > 1e-6)
                undone.fetch_add(1);
        }
        done = true;
    });
    // The value is thrown away because the reading itself is what is tested. The loop keeps it up
    // for as long as the controller moves, to make the two meet as often as possible.
    while (!done.load())
        (void)gear->model()->engineValue(1);
    controller.join();
    settle();
    EXPECT_EQ(undone.load(), 0) << "moves undone by a read on the GUI thread";
}

} // namespace
} // namespace kestro::test
