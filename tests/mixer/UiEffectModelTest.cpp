// The chain model on its own: the selection, the controller's road into the descriptions, the learn-state table,
// the colour and the plain list operations.

#include "mixer/UiEffectModel.h"
#include "ChannelModelFixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace kestro::test
{
namespace
{

using Type = MixerEffectParameter::ParameterType;

// A description with the given controls in turn, each a global parameter with one property.
MixerEffect* makeEffect(const QString& name, std::initializer_list<Type> types, QObject* parent)
{
    // The effect belongs to the given parent and its parameters belong to the effect, so
    // destroying the parent frees the lot. Parameters are named "1", "2" and so on, in the order
    // of the types.
    auto* effect = new MixerEffect(parent);
    effect->setName(name);
    int n = 0;
    for (Type type : types) {
        auto* parameter =
            new MixerEffectParameter(QString::number(++n), type, MixerEffectParameter::ScopeGlobal, effect);
        // Gives property 0 a known 0.0 without marking it as a change from the UI; the controller
        // test relies on this value for an effect that must stay untouched.
        parameter->setGlobalPropertyValue(0, 0.0, false);
        effect->addParameter(parameter);
    }
    return effect;
}

// Holds a chain model and an owner for the descriptions put into it. The model is tested without
// an engine, so what a test sees comes from the model and the descriptions alone.
class UiEffectModelTest : public ::testing::Test
{
  protected:
    // Appends A, B and C, each with a knob at parameter 0, a slider at 1 and a button at 2. Tests
    // address the parameters by these positions.
    void addThree()
    {
        for (const char* name : {"A", "B", "C"})
            model.addEffect(
                makeEffect(QString::fromLatin1(name),
                           {Type::TypeCenterAlignedKnob, Type::TypeHorizontalSlider, Type::TypeToggleButton}, &owner));
    }
    [[nodiscard]] QStringList names() const
    {
        QStringList result;
        for (MixerEffect* effect : model.effects())
            result.append(effect->getName());
        return result;
    }

    // Declared before the model so that it outlives it: members are destroyed in reverse order,
    // and the model goes while its descriptions still exist.
    QObject owner;
    UiEffectModel model;
};

TEST_F(UiEffectModelTest, SelectionWrapsIntoTheChainAndAnEmptyChainKeepsItsIndex)
{
    // With nothing to select, the index stays 0, no signal is sent and the selected effect is
    // null.
    QSignalSpy emptySpy(&model, &UiEffectModel::selectedEffectIndexChanged);
    model.setSelectedEffectIndex(2);
    EXPECT_EQ(emptySpy.count(), 0);
    EXPECT_EQ(model.getSelectedEffectIndex(), 0);
    EXPECT_EQ(model.getSelectedEffect(), nullptr);

    addThree();
    struct Case
    {
        int given;
        int stored;
    };
    // Indices wrap modulo the chain's length, here 3: -1 gives 2, 3 and -3 give 0, and 7 gives 1.
    // The repeated 1 shows that the signal is sent even when the index stays the same.
    for (const Case& each : {Case{-1, 2}, Case{3, 0}, Case{-3, 0}, Case{1, 1}, Case{1, 1}, Case{7, 1}}) {
        QSignalSpy spy(&model, &UiEffectModel::selectedEffectIndexChanged);
        model.setSelectedEffectIndex(each.given);
        EXPECT_EQ(model.getSelectedEffectIndex(), each.stored) << each.given;
        EXPECT_EQ(spy.count(), 1) << "also when unchanged";
        EXPECT_EQ(model.getSelectedEffect()->getName(), names().at(each.stored));
    }
}

TEST_F(UiEffectModelTest, ControllerValuesReachTheNthControlOfTheirFamily)
{
    addThree();
    // Makes B the target of the rows below that pass -1 as the effect.
    model.setSelectedEffectIndex(1); // B
    MixerEffect* b = model.getEffect(QStringLiteral("B"));
    MixerEffectParameter* knob = b->getParameter(0);
    MixerEffectParameter* button = b->getParameter(2);
    // The options a press steps through, in this order; after the last one comes the first again.
    button->setRange({QStringLiteral("LPF"), QStringLiteral("HPF")});

    struct Case
    {
        const char* what;
        // -1 means the selected effect; other values are chain positions, which do not wrap as the
        // selection does.
        int effect;
        // Counts from 0 within the widget family, not over all parameters: the button is parameter
        // 2 of B but number 0 of its family.
        int parameter;
        // Any type of a family will do: a left-aligned knob finds the centre-aligned one, and a
        // push button finds the toggle button.
        int type;
        QVariant before;
        double value;
        // True adds the value to the stored one and clamps to 0..1: 0.98 + 0.05 gives 1.0, and
        // 0.02 - 0.05 gives 0.0. False stores the value unclamped, so 1.7 stays 1.7.
        bool increment;
        QVariant after;
        MixerEffectParameter* target;
    };
    // For buttons a value of 1.0 is a press and 0.0 a release, which changes nothing. A press on
    // HPF wraps to LPF, and a stored text that is not among the options, such as BPF, becomes the
    // first one.
    const Case cases[] = {
        {"raised", -1, 0, Type::TypeCenterAlignedKnob, 0.5, 0.05, true, 0.55, knob},
        {"clamped at 1", -1, 0, Type::TypeCenterAlignedKnob, 0.98, 0.05, true, 1.0, knob},
        {"clamped at 0", 1, 0, Type::TypeLeftAlignedKnob, 0.02, -0.05, true, 0.0, knob},
        {"stored as given", -1, 0, Type::TypeCenterAlignedKnob, 0.2, 1.7, false, 1.7, knob},
        {"no second knob", -1, 1, Type::TypeCenterAlignedKnob, 0.2, 0.9, false, 0.2, knob},
        {"effect outside", 3, 0, Type::TypeCenterAlignedKnob, 0.2, 0.9, false, 0.2, knob},
        {"button cycles", -1, 0, Type::TypeToggleButton, QStringLiteral("HPF"), 1.0, false, QStringLiteral("LPF"),
         button},
        {"and on", -1, 0, Type::TypePushButton, QStringLiteral("LPF"), 1.0, false, QStringLiteral("HPF"), button},
        {"release", -1, 0, Type::TypeToggleButton, QStringLiteral("HPF"), 0.0, false, QStringLiteral("HPF"), button},
        {"unknown option", -1, 0, Type::TypeToggleButton, QStringLiteral("BPF"), 1.0, false, QStringLiteral("LPF"),
         button},
        {"no widget", -1, 0, Type::ParameterTypeCount, 0.2, 0.9, false, 0.2, knob},
    };
    for (const Case& each : cases) {
        // Each row sets its own start value, before the spy exists, so rows do not depend on one
        // another.
        each.target->setGlobalPropertyValue(0, each.before, false);
        QSignalSpy echo(b, &MixerEffect::effectParameterChanged);
        model.setEffectParameterValue(each.effect, each.parameter, each.type, each.value, each.increment);
        const QVariant after = each.target->getGlobalPropertyValue(0);
        // Sums such as 0.5 + 0.05 are not exact in binary, so doubles get a tolerance while texts
        // must match exactly.
        if (each.after.typeId() == QMetaType::Double)
            EXPECT_NEAR(after.toDouble(), each.after.toDouble(), 1e-12) << each.what;
        else
            EXPECT_EQ(after, each.after) << each.what;
        EXPECT_EQ(echo.count(), 0) << each.what << ": written with setFromUi false";
    }
    // A still has its starting 0.0. Had effect 3 wrapped round to 0, its 0.9 would have landed
    // here.
    EXPECT_EQ(model.getEffect(QStringLiteral("A"))->getParameter(0)->getGlobalPropertyValue(0).toDouble(), 0.0);
}

TEST_F(UiEffectModelTest, LearnTableKeepsEvenRowsPerWidgetFamily)
{
    // The getter takes a control's number and a raw table row; 16, row 6 and -1 lie outside and
    // give null rather than a default state.
    EXPECT_EQ(model.getMidiLearnState(16, 0), nullptr);
    EXPECT_EQ(model.getMidiLearnState(0, 6), nullptr);
    EXPECT_EQ(model.getMidiLearnState(-1, 0), nullptr);
    ASSERT_NE(model.getMidiLearnState(3, 1), nullptr);
    EXPECT_EQ(model.getMidiLearnState(3, 1)->getState(), QStringLiteral("clear"));

    QSignalSpy spy(&model, &UiEffectModel::midiLearnStatesChanged);
    // The setter takes a widget family where the getter takes a row: family 1 is kept in row 2,
    // and row 1 stays clear.
    model.setMidiLearnState(5, 1, QStringLiteral("set"));
    EXPECT_EQ(model.getMidiLearnState(5, 2)->getState(), QStringLiteral("set"));
    EXPECT_EQ(model.getMidiLearnState(5, 1)->getState(), QStringLiteral("clear"));
    EXPECT_EQ(spy.count(), 1);
    // Families outside the table and control number 16 are ignored without a signal, so the count
    // stays at 1.
    for (int type : {3, 4, 5, 6, -1})
        model.setMidiLearnState(6, type, QStringLiteral("set"));
    model.setMidiLearnState(16, 0, QStringLiteral("set"));
    EXPECT_EQ(spy.count(), 1);
    for (int row = 0; row < UiEffectModel::kLearnRows; ++row)
        EXPECT_EQ(model.getMidiLearnState(6, row)->getState(), QStringLiteral("clear")) << row;

    // The learn road: the third slider of effect 0, in the table and in its property.
    model.addEffect(makeEffect(QStringLiteral("Learn"),
                               {Type::TypeCenterAlignedKnob, Type::TypeHorizontalSlider, Type::TypeToggleButton,
                                Type::TypeCenterAlignedKnob, Type::TypeHorizontalSlider, Type::TypeToggleButton,
                                Type::TypeCenterAlignedKnob, Type::TypeVerticalSlider, Type::TypeToggleButton},
                               &owner));
    // The sliders sit at parameters 1, 4 and 7. The last is vertical, yet it counts in the same
    // family as the horizontal ones.
    MixerEffectParameterProperty* third = model.effects().first()->getParameter(7)->getProperty(0);
    third->setGlobalMidiLearnState(QStringLiteral("clear"), true);
    // Effect 0, control 2 counted from 0, family 1. One call updates both the table and the
    // property of the matching parameter.
    model.setMidiLearnState(0, 2, 1, QStringLiteral("set"));
    EXPECT_EQ(model.getMidiLearnState(2, 2)->getState(), QStringLiteral("set"));
    EXPECT_EQ(third->getMidiLearnState(0), QStringLiteral("set"));
    // The second slider was never given a learn state, so the call did not spill over to its
    // neighbour.
    EXPECT_EQ(model.effects().first()->getParameter(4)->getProperty(0)->getMidiLearnStates().size(), 0);
    model.setMidiLearnState(1, 3, 1, QStringLiteral("clear")); // no effect 1
    EXPECT_EQ(model.getMidiLearnState(3, 2)->getState(), QStringLiteral("clear"));

    model.clearMidiLearnStates();
    model.setEffectSelectionIncMidiLearnState(QStringLiteral("set"));
    // This cell was set near the start of the test, so it shows that clearing really empties the
    // table.
    EXPECT_EQ(model.getMidiLearnState(5, 2)->getState(), QStringLiteral("clear"));
    EXPECT_EQ(model.getEffectSelectionIncMidiLearnState()->getState(), QStringLiteral("set"));
    // The selection's learn states are kept apart from the table and survive a clear.
    model.clearMidiLearnStates();
    EXPECT_EQ(model.getEffectSelectionIncMidiLearnState()->getState(), QStringLiteral("set"));
    for (MidiLearnState* state :
         {model.getEffectSelectionIncMidiLearnState(), model.getEffectSelectionDecMidiLearnState(),
          model.getEffectSelectionWheelMidiLearnState(), model.getEffectEnabledSelectedMidiLearnState()})
        EXPECT_EQ(state->parent(), &model) << "they go with the model";
}

TEST_F(UiEffectModelTest, ListOperationsKeepDescriptionsAndAnnounceTheChain)
{
    MixerEffect* same = makeEffect(QStringLiteral("Same"), {Type::TypeCenterAlignedKnob}, &owner);
    QSignalSpy spy(&model, &UiEffectModel::effectsChanged);
    model.addEffect(same);
    // The same description may stand in the chain twice, but its signal count does not grow with
    // the second entry.
    model.addEffect(same);
    EXPECT_EQ(model.effects().size(), 2);
    EXPECT_EQ(same->getSignalCount(), 1);
    // Takes out both entries and announces the change once, which with the two adds makes three
    // signals.
    model.removeEffect(same);
    EXPECT_TRUE(model.effects().isEmpty());
    EXPECT_EQ(same->parent(), &owner) << "not deleted";
    EXPECT_EQ(spy.count(), 3);

    addThree();
    model.addEffect(makeEffect(QStringLiteral("D"), {}, &owner), 1);
    EXPECT_EQ(names(), (QStringList{"A", "D", "B", "C"}));
    spy.clear();
    // The target is the position after the move: A leaves 0 and ends at 3, and the others shift
    // down by one.
    model.moveEffect(0, 3);
    EXPECT_EQ(names(), (QStringList{"D", "B", "C", "A"}));
    EXPECT_EQ(spy.count(), 1) << "a move is shown";
    // Position 4 is past the end of four effects, so the move is ignored, not clamped.
    model.moveEffect(0, 4);
    EXPECT_EQ(names(), (QStringList{"D", "B", "C", "A"}));
    EXPECT_TRUE(model.hasEffectByName(QStringLiteral("C")));
    EXPECT_FALSE(model.hasEffectByName(QStringLiteral("c")));

    // A clip panel's model disposes of its descriptions itself.
    QPointer<MixerEffect> first = model.effects().first();
    spy.clear();
    // Deletes the descriptions at once, with no event loop needed, and sends no change signal,
    // unlike the other list operations here. The deleted objects leave their owner's children by
    // themselves, so nothing is freed twice.
    model.deleteAllEffects();
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(model.effects().isEmpty());
    EXPECT_EQ(spy.count(), 0);
}

// Adds nothing to its base, which supplies the channels with their nodes and gears; it only gives
// these tests a suite name.
class UiEffectModelColorTest : public ChannelModelTest
{
};

// The colour follows the number of signals: none gives the default, one gives that gear's colour,
// and a second brings the default back.
TEST_F(UiEffectModelColorTest, OneSignalGivesItsGearsColourOthersTheDefault)
{
    UiEffectModel model;
    const QColor fallback(QStringLiteral("#272727"));
    EXPECT_EQ(model.getColor(), fallback);
    Channel& deck = addChannel(QStringLiteral("Deck 1"), QColor(QStringLiteral("#c03020")));
    QSignalSpy spy(&model, &UiEffectModel::colorChanged);
    model.getSignalModel()->appendGear(deck.node.get(), deck.gear);
    EXPECT_EQ(model.getColor(), QColor(QStringLiteral("#c03020")));
    // At least one signal is required; an append may announce the colour more than once.
    EXPECT_GE(spy.count(), 1);
    Channel& other = addChannel(QStringLiteral("Deck 2"), QColor(QStringLiteral("#2030c0")));
    model.getSignalModel()->appendGear(other.node.get(), other.gear);
    EXPECT_EQ(model.getColor(), fallback);
}

} // namespace
} // namespace kestro::test
