// The chain model as a QML panel sees it: made in QML, its list, selection, learn states and colour bound, and its
// slots called from QML.

#include "mixer/MixerQmlTypes.h"
#include "mixer/UiEffectModel.h"
#include "support/QmlHarness.h"
#include "workspace/GuiApplication.h"

#include <QMetaObject>

#include <gtest/gtest.h>

namespace kestro::test
{
namespace
{

// A small panel written in QML binds plain properties to a chain model it creates itself, and the
// test reads those properties from C++. Any value it checks has therefore passed through a change
// signal of the model and a QML binding, not just a getter. The panel's functions call the model's
// slots from QML; one move is made from C++ on the same model. The steps build on each other: the
// chain must be filled before the move and the selection have anything to act on.
const QByteArray kPanel = R"(
import QtQuick
import IXO 1.0

Item {
    property UiEffectModel chain: UiEffectModel {}
    property MixerEffect first: MixerEffect { name: "First" }
    property MixerEffect second: MixerEffect { name: "Second" }

    readonly property int count: chain.effects.length
    readonly property string head: chain.effects.length > 0 ? chain.effects[0].name : ""
    readonly property int selected: chain.selectedEffectIndex
    readonly property string incState: chain.effectSelectionIncMidiLearnState.state
    readonly property color tint: chain.color
    readonly property int rows: chain.signalModel.signalCount

    function build() {
        chain.addEffect(first)
        chain.addEffect(second, 0)
    }
    function selectLast() { chain.selectedEffectIndex = -1 }
    function learnInc() { chain.setEffectSelectionIncMidiLearnState("set") }
}
)";

class UiEffectModelQmlTest : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        // The static local runs the registration once per process, even if the suite is set up
        // again in a repeated run.
        static const bool registered = [] {
            registerMixerQmlTypes();
            return true;
        }();
        static_cast<void>(registered);
    }
    void SetUp() override { KESTRO_SKIP_QML_UNDER_TSAN(); }
};

TEST_F(UiEffectModelQmlTest, BindingsFollowTheChainAndItsSlots)
{
    QmlHarness harness;
    // Declared after the harness, so the panel is destroyed before it.
    const std::unique_ptr<QObject> panel = harness.createFromText(kPanel, QUrl("qrc:/mixertest/Chain.qml"));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->property("count").toInt(), 0);
    // An empty chain reports index 0, not -1.
    EXPECT_EQ(panel->property("selected").toInt(), 0);
    EXPECT_EQ(panel->property("incState").toString(), QStringLiteral("clear"));
    EXPECT_EQ(panel->property("tint").value<QColor>(), QColor(QStringLiteral("#272727")));
    EXPECT_EQ(panel->property("rows").toInt(), 0);

    // First is appended, then Second goes in at position 0, so the order is Second, First.
    ASSERT_TRUE(QMetaObject::invokeMethod(panel.get(), "build"));
    EXPECT_EQ(panel->property("count").toInt(), 2);
    EXPECT_EQ(panel->property("head").toString(), QStringLiteral("Second"));

    auto* chain = panel->property("chain").value<UiEffectModel*>();
    ASSERT_NE(chain, nullptr);
    chain->moveEffect(0, 1);
    EXPECT_EQ(panel->property("head").toString(), QStringLiteral("First")) << "a move reaches the bindings";

    // -1 wraps to the end: with two effects it is stored as 1.
    ASSERT_TRUE(QMetaObject::invokeMethod(panel.get(), "selectLast"));
    EXPECT_EQ(panel->property("selected").toInt(), 1);
    ASSERT_TRUE(QMetaObject::invokeMethod(panel.get(), "learnInc"));
    EXPECT_EQ(panel->property("incState").toString(), QStringLiteral("set"));
}

} // namespace
} // namespace kestro::test
