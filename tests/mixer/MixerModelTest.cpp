// The mixer's engine model without listening to it: strips appearing and leaving with the routing, their crossfader
// sides and order as the gear stores and restores them, the road of panel and controller values into the engine,
// the meter pass with its lights, and the shut-down.

#include "MixerEngineFixture.h"
#include "engine/ConnectionItem.h"
#include "mixer/MixerCrossfaderEffect.h"
#include "mixer/MixerEqEffect.h"
#include "mixer/MixerFrequencyMixEffect.h"
#include "mixer/MixerHeadphonesEffect.h"
#include "mixer/MixerVolumeGainEffect.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <initializer_list>
#include <limits>

namespace kestro::test
{
namespace
{

using Type = MixerEffect::MixerEffectType;

// A master-chain value written from its panel, and what the engine's record must then hold.
struct GlobalCase
{
    // Effect that owns the parameter. It also picks the road of the write, as checkGlobals treats
    // Frequency Mix apart from the others.
    Type type;
    int parameter;
    // The value as the panel hands it over, before any scaling on the way to the engine. MASTER at
    // 0.25 must arrive as 0.5.
    float value;
    int record; // MixerModel::engineValue's index
    // Compared within 1e-6, because a float such as 0.2f widened to double is not exactly 0.2.
    double expected;
};

// Adds a table runner for the master-chain records to the fixture. Tests that need no such table
// use MixerEngineTest directly.
class MixerModelTest : public MixerEngineTest
{
  protected:
    // Writes each row and reads its record back before the next row is written. Rows may therefore
    // share a record: MASTER at 0.5 and then at 0.25 both land in record 0 and are checked as 1.0
    // and 0.5.
    void checkGlobals(std::initializer_list<GlobalCase> cases)
    {
        for (const GlobalCase& each : cases) {
            MixerEffect* effect = mixer->getEffect(each.type);
            if (each.type == Type::EffectFrequencyMix) // shown by the gear's own section, not through the panel list
                mixer->setEngineEffectValue(effect, effect->getParameter(each.parameter), nullptr, each.value, 0);
            else
                setFromUi(each.type, each.parameter, 0, each.value);
            EXPECT_NEAR(mixer->engineValue(each.record), each.expected, 1e-6) << each.record;
        }
    }
};

// Stage indexes as stageValue takes them. The enum is unscoped so that a value converts to int by
// itself, which the int field of the case table in PanelValuesReachTheirStages relies on.
enum Stage
{
    StageGain = 0,
    StageEq = 1,
    StageFilter = 2,
    StageVolume = 3,
};

// Looks at the mixer just as the fixture built it, with no deck routed, so what it finds comes
// from construction alone.
TEST_F(MixerEngineTest, ConstructionRegistersTheNodeAndSeedsThePanelsFromTheEngine)
{
    ConnectionItem item;
    ASSERT_TRUE(connections->copyItem(mixer.get(), item));
    EXPECT_EQ(item.name, String("Mixer"));
    EXPECT_EQ(item.typeFlags, 40);

    // The order counts as well as the content: the panel list must hold types 0 to 4 in ascending
    // order.
    QList<int> types;
    for (MixerEffect* effect : mixer->effects())
        types.append(effect->getType());
    EXPECT_EQ(types, (QList<int>{0, 1, 2, 3, 4}));
    // Frequency Mix stays out of the panel list, yet a lookup by type must still find it.
    EXPECT_NE(mixer->getEffect(Type::EffectFrequencyMix), nullptr);
    // The cast makes a type that no effect has. The lookup must answer null instead of reaching
    // past its effects.
    EXPECT_EQ(mixer->getEffect(static_cast<Type>(6)), nullptr);

    // The master volume's 1.0 shows as 0.5.
    EXPECT_DOUBLE_EQ(mixer->engineValue(0), 1.0);
    // Seeding is the inverse of the write, where the panel value is doubled: 1.0 in the engine
    // gives 0.5 on the panel, and 0.5 written from the panel gives 1.0 again.
    EXPECT_DOUBLE_EQ(mixer->getEffect(Type::EffectVolumeGain)
                         ->getParameter(MixerVolumeGainEffect::ParameterMasterGain)
                         ->getGlobalPropertyValue(0)
                         .toDouble(),
                     0.5);
}

// Sets the curve on the model and reads it back. The second read guards against a getter that
// disturbs the value, since reading also touches the record.
TEST_F(MixerEngineTest, CrossfaderCurveIsTheEnginesSlope)
{
    EXPECT_FLOAT_EQ(mixer->crossfaderSlope(), 0.0f);
    mixer->setCrossfaderSlope(0.3f);
    EXPECT_FLOAT_EQ(mixer->crossfaderSlope(), 0.3f);
    EXPECT_FLOAT_EQ(mixer->crossfaderSlope(), 0.3f) << "reading advances only the record's own counter";
}

// Without a stored side, strips take A, B, A in the order they arrive. The later part hands over
// sides for strips that exist and for decks that are not yet routed, which are handled
// differently.
TEST_F(MixerEngineTest, StripsAlternateSidesAndSavedSidesWinUntilConsumed)
{
    // Must exist before the first deck is routed, as each strip that gets its side by default
    // announces it once, which makes three.
    QSignalSpy assigned(mixer.get(), &MixerModel::crossAssignChanged);
    // These references stay in use while more decks are added, so the fixture's container must not
    // move its elements when it grows.
    Deck& first = routedDeck();
    Deck& second = routedDeck();
    Deck& third = routedDeck();
    // An ASSERT, because the lines below take strips 0 to 2 and would work on missing ones if the
    // count were lower.
    ASSERT_EQ(mixer->getSignalCount(), 3);
    EXPECT_EQ(assigned.count(), 3);
    EXPECT_EQ(mixer->signalAt(0)->bus(), mixer->busANode());
    EXPECT_EQ(mixer->signalAt(1)->bus(), mixer->busBNode());
    EXPECT_EQ(mixer->signalAt(2)->bus(), mixer->busANode());
    // bus() tells only which side the strip believes it is on. This checks that the connection in
    // the graph agrees.
    EXPECT_TRUE(wired(mixer->signalAt(1)->outputNode(), mixer->busBNode()));
    // The crossfader panel shows a side as a number: 0 for A, stored as "left", and 1 for B,
    // stored as "right".
    EXPECT_EQ(shown(Type::EffectCrossfader, 0, 1).toInt(), 1);
    const QMap<QString, QVariant> sides = mixer->crossAssignments();
    EXPECT_EQ(sides.value(first.uuid()).toString(), "left");
    EXPECT_EQ(sides.value(second.uuid()).toString(), "right");
    EXPECT_EQ(sides.value(third.uuid()).toString(), "left");

    // "foo" for an existing strip: side B.
    mixer->setCrossAssign({{first.uuid(), "foo"}});
    EXPECT_EQ(mixer->signalAt(0)->bus(), mixer->busBNode());
    // Moving a strip has to cut the old connection as well, or it would sound on both sides of the
    // crossfader.
    EXPECT_FALSE(wired(mixer->signalAt(0)->outputNode(), mixer->busANode()));
    // Still the three from routing: sides handed over through setCrossAssign are not announced
    // back.
    EXPECT_EQ(assigned.count(), 3);

    // Saved sides for decks that arrive later: "right" is taken; an unknown text keeps the alternating default.
    Deck& later = addDeck();
    Deck& odd = addDeck();
    // Neither deck has a strip yet, so the sides must be kept by uuid until the decks are routed.
    // An unknown text acts differently here than on an existing strip, where "foo" meant side B.
    mixer->setCrossAssign({{later.uuid(), "right"}, {odd.uuid(), "middle"}});
    route(later); // fourth strip: default B anyway, so check with a fifth
    route(odd);   // fifth strip: default A
    EXPECT_EQ(mixer->signalAt(3)->bus(), mixer->busBNode());
    EXPECT_EQ(mixer->signalAt(4)->bus(), mixer->busANode());
    EXPECT_EQ(assigned.count(), 3) << "a strip with a stored side changes nothing the gear stores";
}

// The case where stored side and default disagree: the second strip would go to B by alternation,
// but "left" must put it on A and the panel must show 0.
TEST_F(MixerEngineTest, SavedLeftOverridesTheDefaultSide)
{
    // Takes the first place, so that the deck under test becomes the second strip, whose default
    // is B.
    routedDeck();
    Deck& second = addDeck();
    mixer->setCrossAssign({{second.uuid(), "left"}});
    route(second);
    EXPECT_EQ(mixer->signalAt(1)->bus(), mixer->busANode());
    EXPECT_EQ(shown(Type::EffectCrossfader, 0, 1).toInt(), 0);
}

// The decks arrive as u1, u2 while the stored order is u2, u1, so the second arrival has to end up
// in front of the first.
TEST_F(MixerEngineTest, SavedOrderPlacesStripsAsTheyArrive)
{
    Deck& u1 = addDeck();
    Deck& u2 = addDeck();
    // The recorder holds the order a gear would have stored. The mixer gets the same list directly
    // on the next line.
    recorder.savedOrder = {u2.uuid(), u1.uuid()};
    mixer->setSignalOrder(recorder.savedOrder);
    // Created after setSignalOrder, so that only announcements caused by arriving strips are
    // counted.
    QSignalSpy ordered(mixer.get(), &MixerModel::signalOrderChanged);

    route(u1);
    // A single strip has no neighbour to change places with, so the order has not changed and
    // nothing is announced.
    EXPECT_EQ(ordered.count(), 0);
    route(u2);
    EXPECT_EQ(ordered.count(), 1);
    EXPECT_EQ(mixer->signalOrder(), (QStringList{u2.uuid(), u1.uuid()}));
    // The names alone could be right with the wrong strips behind them. The sources show that the
    // strips themselves changed places.
    EXPECT_EQ(mixer->signalAt(0)->source(), u2.tone.get());
    EXPECT_EQ(mixer->signalAt(1)->source(), u1.tone.get());
}

// A deck the stored order does not name goes in front of the first strip that it does name. Here
// u1 sits in row 0, so the stranger takes row 0 and u1 moves to row 1.
TEST_F(MixerEngineTest, StripOutsideTheSavedOrderGoesBeforeTheFirstNamedRow)
{
    Deck& u1 = addDeck();
    Deck& u2 = addDeck();
    Deck& stranger = addDeck();
    // Only the recorder knows this order, with no call to setSignalOrder. u2 is named but never
    // routed, and must leave no gap in the resulting order.
    recorder.savedOrder = {u2.uuid(), u1.uuid()};
    route(u1);
    route(stranger);
    EXPECT_EQ(mixer->signalOrder(), (QStringList{stranger.uuid(), u1.uuid()}));
    EXPECT_EQ(mixer->signalAt(0)->source(), stranger.tone.get());
    // The crossfader's panel value moved along with the strip.
    EXPECT_EQ(shown(Type::EffectCrossfader, MixerCrossfaderEffect::ParameterAssignment, 0).toInt(), 1);
    // u1 arrived first and got side A, shown as 0. The stranger came second and got B, shown as 1.
    // Both keep their side though their rows are now the other way round.
    EXPECT_EQ(shown(Type::EffectCrossfader, MixerCrossfaderEffect::ParameterAssignment, 1).toInt(), 0);
}

// Four strips shrink to two, which are then put in reverse order. Panel values are held by row, so
// they have to follow their strips through both removals and the reordering.
TEST_F(MixerEngineTest, LayoutSwitchCarriesThePanelValuesToTheRestoredOrder)
{
    // A different value for each strip, so that a value found in a row afterwards tells which
    // strip it came from.
    const float highs[] = {0.1f, 0.2f, 0.3f, 0.4f};
    for (float high : highs) {
        routedDeck();
        // The newest strip is in the last row, as no stored order is in play here.
        setFromUi(Type::EffectEq, MixerEqEffect::ParameterHigh, mixer->getSignalCount() - 1, high);
    }
    const QString a = decks[0].uuid();
    const QString c = decks[2].uuid();
    QSignalSpy models(mixer.get(), &MixerModel::signalModelChanged);

    // Has to come before the first deck is unrouted, since it tells the mixer that the removals
    // belong to a layout switch.
    mixer->layoutAboutToChange();
    unroute(decks[1]);
    unroute(decks[3]);
    // The removals leave a and c in rows 0 and 1. This order swaps them, so row 0 must then show
    // 0.3 from the third deck and row 1 must show 0.1 from the first.
    mixer->setSignalOrder({c, a});
    EXPECT_EQ(mixer->signalOrder(), (QStringList{c, a}));
    EXPECT_EQ(mixer->signalAt(0)->source(), decks[2].tone.get());
    EXPECT_FLOAT_EQ(shown(Type::EffectEq, MixerEqEffect::ParameterHigh, 0).toFloat(), 0.3f);
    EXPECT_FLOAT_EQ(shown(Type::EffectEq, MixerEqEffect::ParameterHigh, 1).toFloat(), 0.1f);
    EXPECT_EQ(mixer->getEffect(Type::EffectEq)->getSignalCount(), 2);
    // Counted over the whole switch: two removals and one reordering, yet only two model changes.
    EXPECT_EQ(models.count(), 2) << "views bind anew";
}

TEST_F(MixerEngineTest, LeavingStripTakesItsPanelValuesAndLaterStripsKeepTheirs)
{
    routedDeck();
    Deck& middle = routedDeck();
    routedDeck();
    setFromUi(Type::EffectEq, MixerEqEffect::ParameterHigh, 2, 0.8f);
    setFromUi(Type::EffectEq, MixerEqEffect::ParameterHigh, 1, 0.2f);
    Signal* third = mixer->signalAt(2);

    unroute(middle);
    ASSERT_EQ(mixer->getSignalCount(), 2);
    // The same object as before: a strip that moves up is kept, not built anew, so pointers to it
    // stay valid.
    EXPECT_EQ(mixer->signalAt(1), third);
    EXPECT_FLOAT_EQ(shown(Type::EffectEq, MixerEqEffect::ParameterHigh, 1).toFloat(), 0.8f);
    EXPECT_EQ(mixer->getEffect(Type::EffectEq)->getSignalCount(), 2);
    // The signal model and each effect keep rows of their own. If one missed the removal, later
    // writes would land on the wrong strip.
    EXPECT_EQ(mixer->getSignalModel()->getSignalCount(), 2);
    // The panel and the engine still agree on signal 1.
    setFromUi(Type::EffectEq, MixerEqEffect::ParameterHigh, 1, 0.3f);
    EXPECT_NEAR(stageValue(1, StageEq, "GainHigh"), 0.3, 1e-6);
}

// Three ways in which source, gear and strip fall out of step: a source that never had a gear, a
// gear deleted while its source is connected, and a gear forgotten before its source leaves.
TEST_F(MixerEngineTest, SourcesWithoutGearAndDestroyedGears)
{
    // A source no gear owns: no strip, and its disconnection removes nothing.
    ToneNode orphan(220.0);
    connections->registerItem(&orphan, &orphan, false, true, String("Orphan"), 33, 0, 2);
    connections->connect(&orphan, mixer.get());
    EXPECT_EQ(mixer->getSignalCount(), 0);
    // Gives the mixer one real strip, so that disconnecting the orphan has something it could
    // wrongly remove.
    routedDeck();
    connections->disconnect(&orphan, mixer.get());
    EXPECT_EQ(mixer->getSignalCount(), 1);
    // The orphan lives on the stack, so it must be out of the registry before the test ends and
    // destroys it.
    connections->unregisterItem(&orphan);

    // A gear destroyed while routed takes its row and its strip.
    Deck& doomed = routedDeck();
    ASSERT_EQ(mixer->getSignalCount(), 2);
    // The lookup entry goes first, so that nobody can find the gear through its source once it is
    // deleted.
    gears->erase(doomed.tone.get());
    delete doomed.gear.data();
    // Deleting the gear is enough to remove the strip, even though the source is still connected
    // at this point.
    EXPECT_EQ(mixer->getSignalCount(), 1);
    EXPECT_EQ(mixer->getSignalModel()->getSignalCount(), 1);
    // Now the source itself leaves, and its strip is already gone. The other deck's strip must not
    // be taken in its place.
    unroute(doomed);
    EXPECT_EQ(mixer->getSignalCount(), 1);

    // A source whose gear is no longer known when it leaves: its strip and row still go.
    Deck& forgotten = routedDeck();
    ASSERT_EQ(mixer->getSignalCount(), 2);
    gears->erase(forgotten.tone.get());
    // With the lookup entry erased, the strip can no longer be found through its gear, so the
    // removal must work from the source alone.
    unroute(forgotten);
    EXPECT_EQ(mixer->getSignalCount(), 1);
    EXPECT_EQ(mixer->getSignalModel()->getSignalCount(), 1);
    EXPECT_EQ(mixer->getEffect(Type::EffectEq)->getSignalCount(), 1);
}

TEST_F(MixerModelTest, PanelValuesReachTheirStages)
{
    routedDeck();
    Signal* strip = mixer->signalAt(0);
    // Mode 2.0 stands for auto gain off and 0.0 for on, as the last rows of the table below
    // confirm.
    EXPECT_EQ(stageValue(0, StageGain, "Mode"), 2.0) << "auto gain starts off";

    // One panel write to strip 0, with the stage and the named record in it that must then hold
    // the expected value.
    struct Case
    {
        Type type;
        int parameter;
        QVariant value;
        int stage;
        const char* record;
        double expected;
    };
    // The order of the auto gain rows matters. Mode starts at 2.0, NaN turns it to 0.0, 0.0f back
    // to 2.0 and 1.0f to 0.0 again, so each row changes the record and a lost write would show.
    // NaN counts as on.
    const Case cases[] = {
        {Type::EffectEq, MixerEqEffect::ParameterMid, 0.25f, StageEq, "GainMid", 0.25},
        {Type::EffectEq, MixerEqEffect::ParameterLow, 0.75f, StageEq, "GainLow", 0.75},
        {Type::EffectFilter, 0, 0.3f, StageFilter, "Knob", 0.3},
        {Type::EffectVolumeGain, MixerVolumeGainEffect::ParameterGain, 0.6f, StageGain, "Gain", 0.6},
        {Type::EffectVolumeGain, MixerVolumeGainEffect::ParameterVolume, 0.4f, StageVolume, "Volume", 0.4},
        {Type::EffectVolumeGain, MixerVolumeGainEffect::ParameterAutoGain, std::numeric_limits<float>::quiet_NaN(),
         StageGain, "Mode", 0.0},
        {Type::EffectVolumeGain, MixerVolumeGainEffect::ParameterAutoGain, 0.0f, StageGain, "Mode", 2.0},
        {Type::EffectVolumeGain, MixerVolumeGainEffect::ParameterAutoGain, 1.0f, StageGain, "Mode", 0.0},
    };
    for (const Case& each : cases) {
        setFromUi(each.type, each.parameter, 0, each.value);
        EXPECT_NEAR(stageValue(0, each.stage, each.record), each.expected, 1e-6) << each.record;
    }

    // A meter property written from QML reaches no stage.
    setFromUi(Type::EffectVolumeGain, MixerVolumeGainEffect::ParameterVolume, 0, 0.9f,
              MixerVolumeGainEffect::PropertyVULeft);
    // 0.4 is what the table left in the volume. The 0.9 meant for the meter must not have replaced
    // it.
    EXPECT_NEAR(stageValue(0, StageVolume, "Volume"), 0.4, 1e-6);

    // Master values: MASTER is doubled into the master volume.
    checkGlobals({
        {Type::EffectVolumeGain, MixerVolumeGainEffect::ParameterMasterGain, 0.5f, 0, 1.0},
        {Type::EffectVolumeGain, MixerVolumeGainEffect::ParameterMasterGain, 0.25f, 0, 0.5},
        {Type::EffectCrossfader, MixerCrossfaderEffect::ParameterPosition, 0.2f, 1, 0.2},
        {Type::EffectHeadphones, MixerHeadphonesEffect::ParameterMix, 0.7f, 2, 0.7},
        {Type::EffectHeadphones, MixerHeadphonesEffect::ParameterVolume, 0.6f, 3, 0.6},
    });
    // None of the writes may replace the strip, so the pointer taken at the start still matches.
    EXPECT_EQ(mixer->signalAt(0), strip);
}

// No deck is routed at all: master-chain values must not need a strip, and a meter pass without
// strips and audio must send no lights, the master's included.
TEST_F(MixerModelTest, GlobalValuesReachTheEngineWithoutStripsWhileMetersStayStill)
{
    checkGlobals({
        {Type::EffectVolumeGain, MixerVolumeGainEffect::ParameterMasterGain, 0.5f, 0, 1.0},
        {Type::EffectCrossfader, MixerCrossfaderEffect::ParameterPosition, 0.9f, 1, 0.9},
        {Type::EffectHeadphones, MixerHeadphonesEffect::ParameterMix, 0.1f, 2, 0.1},
        {Type::EffectHeadphones, MixerHeadphonesEffect::ParameterVolume, 0.3f, 3, 0.3},
        {Type::EffectFrequencyMix, MixerFrequencyMixEffect::ParameterHighPosition, 0.0f, 4, 0.0},
        {Type::EffectFrequencyMix, MixerFrequencyMixEffect::ParameterLowPosition, 1.0f, 6, 1.0},
    });
    // Per-strip values without a strip go nowhere and break nothing.
    setFromUi(Type::EffectEq, MixerEqEffect::ParameterHigh, 0, 0.1f);

    mixer->vuTimerFired();
    EXPECT_TRUE(recorder.lights.empty());
}

// A kill forces its band to zero while the knob's value is kept beside it. Releasing the kill
// writes back the kept value, whether or not the knob was touched before.
TEST_F(MixerEngineTest, KillsSilenceTheirBandAndRestoreTheLatestKnob)
{
    routedDeck();
    // Read from the engine instead of written as a number, so the test holds whatever gain the
    // stage starts with.
    const double initial = stageValue(0, StageEq, "GainHigh");
    setFromUi(Type::EffectEq, MixerEqEffect::ParameterHighKill, 0, true);
    EXPECT_EQ(stageValue(0, StageEq, "GainHigh"), 0.0);
    setFromUi(Type::EffectEq, MixerEqEffect::ParameterHighKill, 0, false);
    EXPECT_DOUBLE_EQ(stageValue(0, StageEq, "GainHigh"), initial) << "no knob given: the value at construction";

    setFromUi(Type::EffectEq, MixerEqEffect::ParameterLow, 0, 0.7f);
    setFromUi(Type::EffectEq, MixerEqEffect::ParameterLowKill, 0, true);
    // The knob goes from 0.7 to 0.9 while the band is killed. The release must bring 0.9, not the
    // 0.7 that was in force when the kill began.
    setFromUi(Type::EffectEq, MixerEqEffect::ParameterLow, 0, 0.9f);
    EXPECT_EQ(stageValue(0, StageEq, "GainLow"), 0.0) << "a knob moved during the kill is only stored";
    setFromUi(Type::EffectEq, MixerEqEffect::ParameterLowKill, 0, false);
    EXPECT_NEAR(stageValue(0, StageEq, "GainLow"), 0.9, 1e-6);
}

// The side can be changed from two panels, which differ in what they take and announce: the
// crossfader takes 0 or 1 and announces the change, Frequency Mix takes a text and stays silent.
TEST_F(MixerEngineTest, SideChangesFromThePanels)
{
    routedDeck();
    routedDeck();
    QSignalSpy assigned(mixer.get(), &MixerModel::crossAssignChanged);
    Signal* second = mixer->signalAt(1);

    // The second strip starts on B by alternation, so 0 really moves it to A.
    setFromUi(Type::EffectCrossfader, MixerCrossfaderEffect::ParameterAssignment, 1, 0);
    EXPECT_EQ(second->bus(), mixer->busANode());
    EXPECT_TRUE(wired(second->outputNode(), mixer->busANode()));
    EXPECT_FALSE(wired(second->outputNode(), mixer->busBNode()));
    EXPECT_EQ(assigned.count(), 1);
    setFromUi(Type::EffectCrossfader, MixerCrossfaderEffect::ParameterAssignment, 1, 0);
    // Choosing the side the strip already has is announced again, and the connection must survive
    // the repeat.
    EXPECT_EQ(assigned.count(), 2);
    EXPECT_TRUE(wired(second->outputNode(), mixer->busANode()));

    // Frequency Mix: moves the strip, announces nothing, leaves the crossfader's panel as it was.
    MixerEffect* frequencyMix = mixer->getEffect(Type::EffectFrequencyMix);
    mixer->setEngineEffectValue(frequencyMix, frequencyMix->getParameter(MixerFrequencyMixEffect::ParameterAssignment),
                                nullptr, QStringLiteral("right"), 1);
    EXPECT_EQ(second->bus(), mixer->busBNode());
    EXPECT_EQ(assigned.count(), 2);
    // The panel still shows 0 for A while the strip now plays on B. Reading the crossfader's value
    // is therefore not enough to know the bus.
    EXPECT_EQ(shown(Type::EffectCrossfader, MixerCrossfaderEffect::ParameterAssignment, 1).toInt(), 0);
}

// Switches the cue on twice and off once. A single off must cut the connection, so the repeated on
// may not leave a second one behind.
TEST_F(MixerEngineTest, CueConnectsTheFilterStageToTheCueBusOnce)
{
    routedDeck();
    Signal* strip = mixer->signalAt(0);
    setFromUi(Type::EffectHeadphones, MixerHeadphonesEffect::ParameterCue, 0, true);
    setFromUi(Type::EffectHeadphones, MixerHeadphonesEffect::ParameterCue, 0, true);
    EXPECT_TRUE(wired(strip->cueNode(), mixer->cueBusNode()));
    setFromUi(Type::EffectHeadphones, MixerHeadphonesEffect::ParameterCue, 0, false);
    EXPECT_FALSE(wired(strip->cueNode(), mixer->cueBusNode()));

    // A strip that leaves with its cue on leaves nothing on the cue bus.
    setFromUi(Type::EffectHeadphones, MixerHeadphonesEffect::ParameterCue, 0, true);
    unroute(decks.front());
    // Counts the inputs of the bus itself, as the strip that could be asked for its cue node is
    // gone.
    EXPECT_EQ(mixer->cueBusNode()->inputCount(), 0);
}

// Writes to a property other than the first, so that its index in the signal can be told from a
// plain zero.
TEST_F(MixerEngineTest, UiChangesAreAnnouncedWithTheirIndexes)
{
    routedDeck();
    QSignalSpy announced(mixer.get(), &MixerModel::effectParameterValueChanged);
    setFromUi(Type::EffectVolumeGain, MixerVolumeGainEffect::ParameterVolume, 0, 0.5f,
              MixerVolumeGainEffect::PropertyVURight);
    ASSERT_EQ(announced.count(), 1);
    const QList<QVariant> arguments = announced.takeFirst();
    // The arguments come in the order effect type, parameter, property, signal.
    EXPECT_EQ(arguments.at(0).toInt(), 2);
    EXPECT_EQ(arguments.at(1).toInt(), MixerVolumeGainEffect::ParameterVolume);
    EXPECT_EQ(arguments.at(2).toInt(), MixerVolumeGainEffect::PropertyVURight);
    EXPECT_EQ(arguments.at(3).toInt(), 0);
}

// Values from a controller take another road than setFromUi: they change what the panel shows and
// leave the engine stage alone.
TEST_F(MixerEngineTest, ControllerValuesAndLearnStatesAreOnlyShown)
{
    routedDeck();
    routedDeck();
    routedDeck();
    // Passes an int on purpose. The stored value must come back as a float, like one written from
    // the panel.
    mixer->setEffectParameterValue(Type::EffectEq, MixerEqEffect::ParameterHigh, 1, 1);
    const QVariant stored = shown(Type::EffectEq, MixerEqEffect::ParameterHigh, 1);
    EXPECT_EQ(stored.typeId(), QMetaType::Float);
    EXPECT_FLOAT_EQ(stored.toFloat(), 1.0f);
    EXPECT_NEAR(stageValue(1, StageEq, "GainHigh"), 0.5, 1e-6) << "the gear writes the engine itself";
    EXPECT_FLOAT_EQ(mixer->controllerValue(Type::EffectEq, MixerEqEffect::ParameterHigh, 1), 1.0f);

    // Out of range: nothing.
    mixer->setEffectParameterValue(9, 0, 0, 1);
    // Type 9 has no effect and Equalizer has no parameter 40. Both calls must return without
    // touching anything.
    mixer->setEffectParameterValue(Type::EffectEq, 40, 0, 1);

    mixer->setMidiLearnState(Type::EffectEq, MixerEqEffect::ParameterMid, 2, QStringLiteral("learning"));
    MixerEffectParameterProperty* mid =
        mixer->getEffect(Type::EffectEq)->getParameter(MixerEqEffect::ParameterMid)->getProperty(0);
    // Learn states are kept for each signal, so the state is read for strip 2, the one it was set
    // on.
    EXPECT_EQ(mid->getMidiLearnState(2), "learning");

    mixer->clearMidiLearnStates();
    for (MixerEffect* effect : mixer->effects()) {
        for (MixerEffectParameter* parameter : effect->getParameterList()) {
            // The loop has no count to go by: getProperty returns null past the last property, and
            // the declaration in the condition ends the loop there.
            for (int index = 0; MixerEffectParameterProperty* property = parameter->getProperty(index); ++index) {
                for (int signal = 0; signal < 3; ++signal)
                    EXPECT_EQ(property->getMidiLearnState(signal), "clear")
                        << effect->getName().toStdString() << " " << parameter->getName().toStdString();
            }
        }
    }
}

// Each strip has three lights, here 1729 to 1731 for the first, and the master has 1726 to 1728.
// Strip lights are sent on change, while the master's are sent on each pass with new audio.
TEST_F(MixerEngineTest, MetersGoOutOnlyWhenTheirLevelChanges)
{
    routedDeck(440.0, 0.5f);
    play(10);
    // Drops whatever was recorded up to here, so that the counts below belong to a single meter
    // pass.
    recorder.lights.clear();
    mixer->vuTimerFired(); // first pass after the audio: the strip's levels changed
    auto count = [this](int action) {
        return std::count_if(recorder.lights.begin(), recorder.lights.end(),
                             [action](const auto& light) { return light.first == action; });
    };
    EXPECT_EQ(count(1729), 1);
    EXPECT_EQ(count(1731), 1);
    EXPECT_EQ(count(1728), 1);
    const float left =
        shown(Type::EffectVolumeGain, MixerVolumeGainEffect::ParameterVolume, 0, MixerVolumeGainEffect::PropertyVULeft)
            .toFloat();
    EXPECT_NEAR(left, 0.5f, 0.05f);

    // A steady tone: the strip's lights stay quiet, the master's go out on every pass.
    for (int pass = 0; pass < 3; ++pass) {
        // Each pass needs fresh audio before it. Without it the passes would be counted as quiet
        // ones, which is the case of the next test.
        play(2, 0);
        recorder.lights.clear();
        mixer->vuTimerFired();
        EXPECT_EQ(count(1729) + count(1730) + count(1731), 0);
        EXPECT_EQ(count(1726) + count(1727) + count(1728), 3);
    }
    // The light level goes in whole steps. The three values fit a scale of 40 rounded down: 0.524
    // * 40 = 20.96 gives 20, and 0.526 * 40 = 21.04 gives 21.
    EXPECT_EQ(vuLevel(0.5f), 20.0f);
    EXPECT_EQ(vuLevel(0.524f), 20.0f);
    EXPECT_EQ(vuLevel(0.526f), 21.0f);
}

// Follows the meters through sound, a short gap, a long gap and sound again. Only the long gap may
// darken them, because the stages go on holding their last peaks and the level alone cannot tell a
// gap from a steady tone.
TEST_F(MixerEngineTest, MetersShowSilenceOnceNoAudioReachesThem)
{
    routedDeck(440.0, 0.5f);
    using Volume = MixerVolumeGainEffect;
    auto strip = [this](int property) {
        return shown(Type::EffectVolumeGain, Volume::ParameterVolume, 0, property).toFloat();
    };
    auto master = [this](int property) {
        return mixer->getEffect(Type::EffectVolumeGain)
            ->getParameter(Volume::ParameterMasterVolume)
            ->getGlobalPropertyValue(property)
            .toFloat();
    };
    const int stripMeters[] = {Volume::PropertyVULeft, Volume::PropertyVURight, Volume::PropertyVULeftPeak,
                               Volume::PropertyVURightPeak};
    // Strip meters must lie near the tone's amplitude of 0.5. The master's need only be clearly
    // above zero.
    auto expectLit = [&](const char* when) {
        for (int property : stripMeters)
            EXPECT_NEAR(strip(property), 0.5f, 0.05f) << when << ", strip meter " << property;
        for (int property = 1; property <= 4; ++property)
            EXPECT_GT(master(property), 0.1f) << when << ", master meter " << property;
    };

    play(10);
    mixer->vuTimerFired();
    expectLit("while playing");

    // The device stops pulling (a paused deck, a stopped set): the stages keep their last peaks. A few passes
    // without a new interval are only a long period.
    for (int pass = 1; pass < MeterFlow::kQuietPasses; ++pass)
        mixer->vuTimerFired();
    // kQuietPasses - 1 passes have now gone by without new audio, one short of the limit. The next
    // pass reaches it.
    expectLit("within a long period");

    recorder.lights.clear();
    mixer->vuTimerFired();
    for (int property : stripMeters)
        EXPECT_EQ(strip(property), 0.0f) << "strip meter " << property;
    for (int property = 1; property <= 4; ++property)
        EXPECT_EQ(master(property), 0.0f) << "master meter " << property;
    // Checked first, since the loop below would also succeed on an empty list.
    ASSERT_FALSE(recorder.lights.empty());
    for (const auto& [action, level] : recorder.lights)
        EXPECT_EQ(level, 0.0) << "light " << action << " goes out with the meters";

    // Sound again: the meters follow it at once.
    play(2, 0);
    // One pass with new audio is enough to light the meters again, however long the silence was.
    mixer->vuTimerFired();
    expectLit("after the restart");
}

// The lights run out before the strips do: only sixteen strips have them, while the panel's meters
// go on for each strip.
TEST_F(MixerEngineTest, StripsPastTheSixteenthSendNoLights)
{
    for (int i = 0; i < 17; ++i)
        routedDeck(440.0, 0.5f);
    play(5);
    recorder.lights.clear();
    mixer->vuTimerFired();
    int highest = 0;
    for (const auto& light : recorder.lights)
        highest = std::max(highest, light.first);
    // Strip i has the lights 1729 + 3 * i to 1731 + 3 * i. The sixteenth, with i = 15, ends at
    // 1776, and a light for the seventeenth would be higher.
    EXPECT_EQ(highest, 1776);
    EXPECT_NE(
        shown(Type::EffectVolumeGain, MixerVolumeGainEffect::ParameterVolume, 16, MixerVolumeGainEffect::PropertyVULeft)
            .toFloat(),
        0.0f)
        << "the panel still shows the seventeenth meter";
}

// Shuts down with strips, a cue and Frequency Mix in use, so that there is more to take apart than
// two plain strips.
TEST_F(MixerEngineTest, ShutdownLeavesNothingInTheGraph)
{
    routedDeck();
    routedDeck();
    setFromUi(Type::EffectHeadphones, MixerHeadphonesEffect::ParameterCue, 1, true);
    mixer->setFrequencyMixShown(true);
    QSignalSpy ordered(mixer.get(), &MixerModel::signalOrderChanged);
    mixer->shutdown();
    // The strips vanish without an announcement. A gear that stores the order on this signal would
    // otherwise save an empty one.
    EXPECT_EQ(ordered.count(), 0);
    EXPECT_EQ(mixer->getSignalCount(), 0);

    std::vector<ConnectionItem> plain;
    std::vector<ConnectionItem> seekable;
    connections->listItems(plain, seekable, -1);
    EXPECT_TRUE(seekable.empty());
    for (const ConnectionItem& item : plain) {
        // Only the nodes of the decks and the device may be left, with no connection on either
        // end. Any other name would be a node the mixer left behind.
        EXPECT_TRUE(item.name == String("Player") || item.name == String("Device"));
        EXPECT_TRUE(item.inputs.empty());
        EXPECT_TRUE(item.outputs.empty());
    }
    mixer->shutdown(); // a second call changes nothing
    recorder.lights.clear();
    // A meter tick that still comes after the shut-down must find nothing to read and send no
    // lights.
    mixer->vuTimerFired();
    EXPECT_TRUE(recorder.lights.empty());
}

} // namespace
} // namespace kestro::test
