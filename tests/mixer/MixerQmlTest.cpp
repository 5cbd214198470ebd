// The descriptions and the channel model as QML sees them: created from QML, their enums read by name, and bindings
// on the channel count, the parameter list, the values and the learn states following every change.

#include "mixer/MixerCrossfaderEffect.h"
#include "mixer/MixerEqEffect.h"
#include "mixer/MixerQmlTypes.h"
#include "mixer/MixerSignalModel.h"
#include "mixer/MixerVolumeGainEffect.h"
#include "support/QmlHarness.h"
#include "workspace/GuiApplication.h"

#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

namespace kestro::test
{
namespace
{

// Drives the mixer's QML-facing objects from C++ and reads the outcome back through properties of
// a QML item. Two tests build this panel, whose readonly properties are bindings on the effects
// and the channel model. They call the C++ setters directly, so an expectation only holds if the
// change also made the binding evaluate again. The level meter test loads its own component
// instead and needs a running event loop to see the fall.
const QByteArray kPanel = R"(
import QtQuick
import IXO 1.0

Item {
    property MixerEqEffect eq: MixerEqEffect {}
    property MixerVolumeGainEffect volume: MixerVolumeGainEffect {}
    property MixerCrossfaderEffect crossfader: MixerCrossfaderEffect {}
    property MixerSignalModel channelModel: MixerSignalModel {}

    readonly property int highKill: MixerEqEffect.ParameterHighKill
    readonly property int masterVolume: MixerVolumeGainEffect.ParameterMasterVolume
    readonly property int vuRightPeak: MixerVolumeGainEffect.PropertyVURightPeak
    readonly property int assignedRight: MixerCrossfaderEffect.ValueAssignedToRight
    readonly property int toggle: MixerEffectParameter.TypeToggleButton
    readonly property int global: MixerEffectParameter.ScopeGlobal
    readonly property int button: MixerEffectParameter.TypeButton
    readonly property int crossfaderType: crossfader.getType()
    readonly property bool killIsToggle: eq.parameters[3].type === MixerEffectParameter.TypeToggleButton
    readonly property bool masterIsGlobal: volume.parameters[4].scope === MixerEffectParameter.ScopeGlobal

    readonly property int channels: eq.channels
    readonly property int parameterCount: eq.parameters.length
    readonly property var lowValues: eq.parameters[2].properties[0].values
    readonly property var lowStates: eq.parameters[2].properties[0].midiLearnStates
    readonly property string lastParameterName: eq.parameters[eq.parameters.length - 1].name
    readonly property int volumeProperties: volume.parameters[0].properties.length
    readonly property int rows: channelModel.signalCount
    readonly property bool hasSelection: crossfader.selectionModel !== null
}
)";

class MixerQmlTest : public ::testing::Test
{
  protected:
    // The panel's import has to resolve when its text is loaded, so the types are registered
    // before any test of the suite runs.
    static void SetUpTestSuite()
    {
        // A static local is initialised once per process, so the types are not registered again
        // when the suite is set up repeatedly, as with gtest's repeat option.
        static const bool registered = [] {
            registerMixerQmlTypes();
            return true;
        }();
        static_cast<void>(registered);
    }
    // A skip raised in SetUp keeps the test body from running, so the bodies need no check of
    // their own.
    void SetUp() override { KESTRO_SKIP_QML_UNDER_TSAN(); }
};

// Pins the numbers behind the enum names as well as the names: renumbering an enum breaks this
// test even if the QML still loads.
TEST_F(MixerQmlTest, EnumsAreReadByName)
{
    // Declared before the panel, so that the panel is destroyed first, while the harness still
    // exists.
    QmlHarness harness;
    const std::unique_ptr<QObject> panel = harness.createFromText(kPanel, QUrl("qrc:/mixertest/Panel.qml"));
    ASSERT_NE(panel, nullptr);
    // An unknown property reads as 0 through toInt(). No expected value here is 0, so a misspelt
    // or unresolved name fails.
    const std::pair<const char*, int> enums[] = {
        {"highKill", 3}, {"masterVolume", 4}, {"vuRightPeak", 4}, {"assignedRight", 1},
        {"toggle", 5},   {"global", 1},       {"button", 2},      {"crossfaderType", 4},
    };
    for (const auto& [name, value] : enums)
        EXPECT_EQ(panel->property(name).toInt(), value) << name;
    EXPECT_TRUE(panel->property("killIsToggle").toBool());
    EXPECT_TRUE(panel->property("masterIsGlobal").toBool());
    EXPECT_EQ(panel->property("volumeProperties").toInt(), 6);
    EXPECT_EQ(panel->property("rows").toInt(), 0);
    EXPECT_FALSE(panel->property("hasSelection").toBool());
}

// The steps build on each other: each expected list is the previous one after one more change.
TEST_F(MixerQmlTest, BindingsFollowEveryChange)
{
    QmlHarness harness;
    const std::unique_ptr<QObject> panel = harness.createFromText(kPanel, QUrl("qrc:/mixertest/Panel.qml"));
    ASSERT_NE(panel, nullptr);
    auto* eq = panel->property("eq").value<MixerEqEffect*>();
    ASSERT_NE(eq, nullptr);
    // The same property object that the panel binds as eq.parameters[2].properties[0].
    MixerEffectParameterProperty* low = eq->getParameter(MixerEqEffect::ParameterLow)->getProperty(0);
    const auto values = [&] { return panel->property("lowValues").toList(); };
    const auto states = [&] { return panel->property("lowStates").toStringList(); };

    // Both per-channel lists must grow with the count, one entry for each channel.
    eq->setSignalCount(2);
    EXPECT_EQ(panel->property("channels").toInt(), 2);
    EXPECT_EQ(values().size(), 2);
    EXPECT_EQ(states(), (QStringList{"", ""}));

    low->setValue(1, 0.8, false);
    // The exact comparison needs 0.8 to stay a double all the way; through a float it would come
    // back as about 0.80000001.
    EXPECT_EQ(values().at(1).toDouble(), 0.8);
    low->setMidiLearnState(0, "set", false);
    EXPECT_EQ(states(), (QStringList{"set", ""}));

    // The new channel takes row 0 and starts as "clear". The old rows shift down by one, so the
    // 0.8 set at row 1 is now at row 2.
    eq->insertSignal(0);
    EXPECT_EQ(panel->property("channels").toInt(), 3);
    EXPECT_EQ(states(), (QStringList{"clear", "set", ""}));
    // Row 2 goes to the front and takes its value and learn state along; "clear" and "set" move
    // down to rows 1 and 2.
    eq->moveSignal(2, 0);
    EXPECT_EQ(values().at(0).toDouble(), 0.8);
    EXPECT_EQ(states(), (QStringList{"", "clear", "set"}));
    // Row 1 is the channel inserted above, so "clear" leaves and "set" closes up.
    eq->removeSignal(1);
    EXPECT_EQ(panel->property("channels").toInt(), 2);
    EXPECT_EQ(states(), (QStringList{"", "set"}));

    eq->addParameter(new MixerEffectParameter("EXTRA", MixerEffectParameter::TypePushButton,
                                              MixerEffectParameter::ScopePerSignal, eq));
    // Six parameters before, seven now; the new one goes to the end, where lastParameterName
    // looks.
    EXPECT_EQ(panel->property("parameterCount").toInt(), 7);
    EXPECT_EQ(panel->property("lastParameterName").toString(), "EXTRA");

    auto* crossfader = panel->property("crossfader").value<MixerCrossfaderEffect*>();
    ASSERT_NE(crossfader, nullptr);
    crossfader->setSelectionModel(new MixerCrossfaderSignalSelectionModel(crossfader));
    EXPECT_TRUE(panel->property("hasSelection").toBool());
}

TEST_F(MixerQmlTest, LevelMeterRisesAtOnceAndFallsAtTheSkinsFallTime)
{
    QmlHarness harness;
    // The size is given at creation, so the heights checked below have something to scale with.
    const std::unique_ptr<QObject> created =
        harness.create(QUrl("qrc:/data/components/mixer/LevelMeter.qml"), {{"width", 6}, {"height", 110}});
    auto* meter = qobject_cast<QQuickItem*>(created.get());
    ASSERT_NE(meter, nullptr);
    QQuickItem* lit = findItem(meter, QStringLiteral("lit"));
    ASSERT_NE(lit, nullptr);

    meter->setProperty("level", 1.0);
    meter->setProperty("peak", 1.0);
    // The fraction at level 1.0 is not assumed to be 1; it is kept as the reference for the rise
    // and the fall.
    const double full = meter->property("levelFraction").toDouble();
    EXPECT_GT(full, 0.8);
    // No event loop has run since the level was set, so a rise that was animated would not have
    // arrived yet.
    EXPECT_EQ(meter->property("shownLevel").toDouble(), full) << "a rise shows at once";
    EXPECT_EQ(meter->property("shownPeak").toDouble(), full);
    EXPECT_GT(lit->height(), 80.0);

    // The sound stops: the meter is told silence and sinks, neither staying lit nor going dark at once.
    meter->setProperty("level", 0.0);
    meter->setProperty("peak", 0.0);
    EXPECT_GT(meter->property("shownLevel").toDouble(), 0.0);
    EXPECT_GT(meter->property("shownPeak").toDouble(), 0.0);
    // qWaitFor runs the event loop, which lets the fall progress, and returns as soon as the
    // condition holds. The times are upper limits, not the expected duration.
    EXPECT_TRUE(QTest::qWaitFor([&] { return meter->property("shownLevel").toDouble() < full; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // Level and peak may reach the bottom at different times, so the wait ends only when
            // both are exactly 0.
            return meter->property("shownLevel").toDouble() == 0.0 && meter->property("shownPeak").toDouble() == 0.0;
        },
        20000));
    EXPECT_EQ(lit->height(), 0.0);
}

} // namespace
} // namespace kestro::test
