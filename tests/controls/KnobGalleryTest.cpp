/*
 * Checks the knob's defaults and its full set of properties, signals and slots, then which ways of
 * setting the value are announced, and last a gallery page with many knobs in different states.
 * The first two tests create knobs from QML text, while the gallery test loads a QML file from the
 * source tree, grabs it once and then examines the knobs it finds in the item tree.
 */
#include "controls/KestroKnob.h"
#include "support/QmlHarness.h"

#include <QQmlProperty>

#include <functional>

#include <gtest/gtest.h>

using kestro::test::QmlHarness;
using sw::application::KestroKnob;

namespace
{

const QUrl kBase(QStringLiteral("qrc:/data/components/KnobTest.qml"));

TEST(KnobFromQml, HasItsDefaultsSignalsAndSlots)
{
    QmlHarness harness;
    auto knob = harness.createFromText("import IXO 1.0\nKestroKnob {}\n", kBase);
    ASSERT_NE(knob, nullptr);
    // The default font is compared as a whole QFont, so the expected one is built with the same
    // family and point size.
    QFont font;
    font.setFamily(QStringLiteral("Arial"));
    font.setPointSize(1);
    // Lists the names as QML sees them, 19 in all. They are read back one by one and then form the
    // property list of the contract.
    const struct
    {
        const char* name;
        QVariant value;
    } defaults[] = {
        {"knobType", 0},
        {"knobValue", 0.5F},
        {"knobSteps", 0},
        {"knobColor", QColor(255, 255, 255, 255)},
        {"knobDeadzone", 70.0F},
        {"knobDeadzoneLocation", 270.0F},
        {"knobSnapvalue", 5.0F},
        {"knobIndicatorLineThickness", 3.0F},
        {"knobIndicatorCurveThickness", 3.0F},
        {"knobText", QString()},
        {"knobButtonDown", false},
        {"knobButtonEnabled", false},
        {"knobTextFont", font},
        {"knobButtonVPos", 0},
        {"knobButtonHPos", 0},
        {"knobTextVPos", 0},
        {"knobTextHPos", 0},
        {"knobTextColor", QColor(170, 170, 170, 255)},
        {"valueText", QString()},
    };
    for (const auto& d : defaults) {
        const QVariant read = QQmlProperty::read(knob.get(), QString::fromLatin1(d.name), &harness.engine());
        // A name that does not exist reads as an invalid QVariant, so this tells a missing
        // property from one with another default.
        EXPECT_TRUE(read.isValid()) << d.name;
        EXPECT_EQ(read, d.value) << d.name << " reads " << read.toString().toStdString();
    }
    auto* item = qobject_cast<QQuickItem*>(knob.get());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->implicitWidth(), 40);
    EXPECT_EQ(item->implicitHeight(), 40);
    EXPECT_EQ(item->width(), 40) << "the computed size is the item's size unless QML sets one";

    QStringList signalSignatures;
    QStringList slotSignatures{QStringLiteral("invalidateSlot()")};
    // These are the stems of the signal and slot names, which are not all the same as the property
    // names: knobSnap, knobLineThickness and knobCurveThickness stand against knobSnapvalue,
    // knobIndicatorLineThickness and knobIndicatorCurveThickness above.
    const char* properties[][2] = {
        {"knobType", "int"},       {"knobValue", "float"},         {"knobSteps", "int"},
        {"knobColor", "QColor"},   {"knobDeadzone", "float"},      {"knobDeadzoneLocation", "float"},
        {"knobSnap", "float"},     {"knobLineThickness", "float"}, {"knobCurveThickness", "float"},
        {"knobText", "QString"},   {"knobButtonDown", "bool"},     {"knobButtonEnabled", "bool"},
        {"knobTextFont", "QFont"}, {"knobButtonVPos", "int"},      {"knobButtonHPos", "int"},
        {"knobTextVPos", "int"},   {"knobTextHPos", "int"},        {"knobTextColor", "QColor"},
    };
    signalSignatures << QStringLiteral("invalidateSignal()");
    for (const auto& p : properties) {
        // The first pair, for example, gives knobTypeChanged(int) here and knobTypeChangeSlot(int)
        // on the next line. The text must match Qt's normalised signatures, so the types are
        // written without spaces, const or references.
        signalSignatures << QStringLiteral("%1Changed(%2)").arg(QLatin1String(p[0]), QLatin1String(p[1]));
        slotSignatures << QStringLiteral("%1ChangeSlot(%2)").arg(QLatin1String(p[0]), QLatin1String(p[1]));
    }
    // valueText is added by hand because its slot, setValueText, does not follow the ChangeSlot
    // pattern.
    signalSignatures << QStringLiteral("valueTextChanged(QString)");
    slotSignatures << QStringLiteral("setValueText(QString)");
    // 18 pairs from the table, the invalidate entry and the valueText entry make 20; the same sum
    // holds for the slots.
    ASSERT_EQ(signalSignatures.size(), 20);
    ASSERT_EQ(slotSignatures.size(), 20);
    QStringList names;
    for (const auto& d : defaults)
        names << QString::fromLatin1(d.name);
    QmlHarness::expectContract(knob.get(), {names, slotSignatures, signalSignatures}, QStringLiteral("KestroKnob"));
    // The enum has to be known to the meta-object for QML to use names such as
    // KestroKnob.KNOB_LEFT_ALIGNED, as the next test does.
    EXPECT_EQ(knob->metaObject()->indexOfEnumerator("KnobType") >= 0, true);
}

// A write through the property changes the value without a signal, so a QML handler does not hear
// of its own writes. Values assigned while the scene is being created must arrive too: 90 replaces
// the default location of 270.
TEST(KnobFromQml, WritesAreStoredWithoutEchoingTheirNotifySignals)
{
    QmlHarness harness;
    auto scene = harness.createFromText(R"(
        import QtQuick
        import IXO 1.0
        Item {
            property int valueSignals: 0
            property alias knob: knob
            KestroKnob {
                id: knob
                knobType: KestroKnob.KNOB_LEFT_ALIGNED
                knobDeadzoneLocation: 90
                onKnobValueChanged: valueSignals++
            }
            function turn() { knob.knobValue = 0.25 }
        })",
                                        kBase);
    ASSERT_NE(scene, nullptr);
    auto* knob = qvariant_cast<KestroKnob*>(scene->property("knob"));
    ASSERT_NE(knob, nullptr);
    EXPECT_FLOAT_EQ(knob->knobDeadzoneLocation(), 90.0F);
    EXPECT_EQ(knob->knobType(), KestroKnob::KNOB_LEFT_ALIGNED);
    QMetaObject::invokeMethod(scene.get(), "turn");
    harness.settle(30);
    EXPECT_FLOAT_EQ(knob->knobValue(), 0.25F);
    EXPECT_EQ(scene->property("valueSignals").toInt(), 0);
    // The knob's own input does announce.
    knob->setKnobValue(0.75F, false);
    harness.settle(30);
    EXPECT_EQ(scene->property("valueSignals").toInt(), 1);
}

// Looks for certain states among the knobs instead of checking each one. The counts are lower
// bounds, so knobs can be added to the page without touching this test.
TEST(KnobGallery, LoadsWithoutWarningsAndHoldsEveryLook)
{
    QmlHarness harness;
    // KESTRO_SOURCE_DIR is a string literal that the compiler joins to the path, so the source
    // tree must still be at that place when the test runs.
    auto page = harness.create(
        QUrl::fromLocalFile(QStringLiteral(KESTRO_SOURCE_DIR "/tests/controls/gallery/KnobGallery.qml")));
    ASSERT_NE(page, nullptr);
    (void)harness.grab(1366, 768);
    // Repeaters' knobs are not QObject children of the page: walk the item tree.
    QList<KestroKnob*> knobs;
    // A std::function, because the lambda calls itself and so needs a named object that it can
    // capture by reference.
    std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
        if (auto* k = qobject_cast<KestroKnob*>(item))
            knobs << k;
        for (QQuickItem* child : item->childItems())
            collect(child);
    };
    // The page's root must be a QQuickItem: the cast gives null for other objects, and collect
    // uses its argument unchecked.
    collect(qobject_cast<QQuickItem*>(page.get()));
    EXPECT_GE(knobs.size(), 18);
    int lit = 0;
    int captioned = 0;
    bool detentsApplied = false;
    for (const KestroKnob* k : knobs) {
        // A knob counts as lit when its button is both enabled and down; one of the two is not
        // enough.
        lit += k->knobButtonEnabled() && k->knobButtonDown() ? 1 : 0;
        captioned += k->knobText().isEmpty() ? 0 : 1;
        // One matching knob is enough to turn this true. Comparing with == works because 0.75 has
        // an exact float value.
        detentsApplied |=
            k->knobSteps() == 4 && k->knobType() == KestroKnob::KNOB_LEFT_ALIGNED && k->knobValue() == 0.75F;
    }
    EXPECT_GE(lit, 2);
    EXPECT_GE(captioned, 4);
    EXPECT_TRUE(detentsApplied) << "the four-step centre knob settled on a detent";
}

} // namespace
