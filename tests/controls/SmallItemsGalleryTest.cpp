// The small items as QML sees them: their gallery page loads without a warning and holds each look, and each type
// has the properties, enums, signals and slots that the skins use.
#include "controls/CursorArea.h"
#include "controls/KestroCrossoverCurveWidget.h"
#include "controls/KestroInputArea.h"
#include "controls/KestroMidiPoly.h"
#include "controls/KestroMouseEventAbsorber.h"
#include "controls/KestroTriangle.h"
#include "controls/TrackDropArea.h"
#include "support/QmlHarness.h"

#include <QMetaEnum>
#include <QQmlProperty>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <set>

using kestro::test::QmlHarness;
using sw::application::KestroMidiPoly;
using sw::application::KestroMouseEventAbsorber;
using sw::application::KestroTriangle;

namespace
{

// Inline QML text has no file of its own, so it is created with this URL standing for its
// location.
const QUrl kBase(QStringLiteral("qrc:/data/components/SmallItemsTest.qml"));

// One row of the table below: a QML type and what it must offer. The names are plain text, so a
// mismatch with the C++ class shows up when the test runs and not when it is compiled.
struct Contract
{
    // Pasted as it stands into a line of QML source, so it must be the name the type is registered
    // under in the IXO module.
    const char* type;
    // Property name and default value (an enum's by its key).
    QList<QPair<QString, QVariant>> properties;
    // Handed to the check exactly as written, without normalising, so an entry must already be in
    // the meta-object's form: no spaces, no parameter names.
    QStringList methods;
    // Normalised before the check, so spacing inside a signature does not matter here.
    QStringList signalSignatures;
};

TEST(SmallItemsFromQml, HaveTheirDefaultsSignalsAndSlots)
{
    // An empty list is legal. For KestroInputArea the loop over the defaults runs zero times, and
    // only its signal signatures carry content into the contract check.
    const Contract contracts[] = {
        {"KestroTriangle",
         {{"orientation", QStringLiteral("Vertical")}, {"color", QColor(255, 255, 255, 255)}},
         {"setOrientation(Qt::Orientation)", "getOrientation()", "setColor(QColor)", "getColor()"},
         {"orientationChanged()", "colorChanged()"}},
        {"KestroMidiPoly",
         {{"topLeft", 0.0F}, {"topRight", 0.0F}, {"bottomLeft", 0.0F}, {"bottomRight", 0.0F}},
         {"invalidateSlot()", "topLeftChangeSlot(float)", "topRightChangeSlot(float)", "bottomLeftChangeSlot(float)",
          "bottomRightChangeSlot(float)"},
         {"invalidateSignal()", "topLeftChanged(float)", "topRightChanged(float)", "bottomLeftChanged(float)",
          "bottomRightChanged(float)"}},
        {"KestroCrossoverCurveWidget", {{"value", 0.0}}, {"setValue(double)", "getValue()"}, {"valueChanged()"}},
        {"KestroInputArea", {}, {}, {"verticalScroll(double)", "horizontalScroll(double)"}},
        {"KestroMouseEventAbsorber",
         {{"flags", 0}, {"blockArea", QRectF(0, 0, 0, 0)}},
         {"setFlags(int)", "getFlags()", "hasFlag(EventTypeFlag)", "setBlockArea(QRectF)"},
         {"flagsChanged()", "blockAreaChanged()", "pressed(qreal,qreal)", "released(qreal,qreal)",
          "clicked(qreal,qreal)", "doubleClicked(qreal,qreal)"}},
        {"CursorArea", {{"cursor", QStringLiteral("ArrowCursor")}}, {}, {"cursorChanged()"}},
        {"TrackDropArea", {}, {}, {"tracksDropped(QList<QVariant>,QString)"}},
    };
    QmlHarness harness;
    for (const Contract& c : contracts) {
        // The item is created with an empty body, so whatever is read from it afterwards is the
        // type's own default.
        auto item = harness.createFromText("import IXO 1.0\n" + QByteArray(c.type) + " {}\n", kBase);
        // A type that cannot be created ends the whole test here, so the rows after it are not
        // checked in that run.
        ASSERT_NE(item, nullptr) << c.type;
        QStringList names;
        for (const auto& [name, value] : c.properties) {
            names << name;
            const QVariant read = QQmlProperty::read(item.get(), name, &harness.engine());
            // Both sides are compared as text. That lets one table hold enums, colours and
            // numbers: an orientation is matched by its key "Vertical", and a float 0.0F and a
            // double 0.0 both read "0".
            EXPECT_EQ(read.toString(), value.toString()) << c.type << "." << name.toStdString();
        }
        QStringList signatures;
        for (const QString& s : c.signalSignatures)
            signatures << QString::fromLatin1(QMetaObject::normalizedSignature(s.toLatin1().constData()));
        // The names gathered from the default values serve again as the list of expected
        // properties, so a property is written only once in the table.
        QmlHarness::expectContract(item.get(), {names, c.methods, signatures}, QString::fromLatin1(c.type));
    }
}

// Checks the enums from both sides: the numbers QML gets for the keys, and the meta-objects that
// publish them. A key QML does not know evaluates to undefined and would break the list
// comparison.
TEST(SmallItemsFromQml, PublishTheirEnums)
{
    QmlHarness harness;
    auto scene = harness.createFromText(R"(
        import QtQuick
        import IXO 1.0
        Item {
            property var values: [
                KestroMouseEventAbsorber.EventTypeFlagMove, KestroMouseEventAbsorber.EventTypeFlagDoubleClick,
                KestroMouseEventAbsorber.EventTypeFlagRelease, KestroMouseEventAbsorber.EventTypeFlagPress,
                CursorArea.ArrowCursor, CursorArea.SizeHorCursor, CursorArea.SizeVerCursor,
                CursorArea.SizeFDiagCursor, CursorArea.SizeBDiagCursor, CursorArea.SplitHCursor,
                CursorArea.SplitVCursor, CursorArea.WaitCursor, CursorArea.PointingHandCursor]
            property bool pressOnly: absorber.hasFlag(KestroMouseEventAbsorber.EventTypeFlagPress)
                && !absorber.hasFlag(KestroMouseEventAbsorber.EventTypeFlagMove)
            KestroMouseEventAbsorber { id: absorber; flags: KestroMouseEventAbsorber.EventTypeFlagPress }
        })",
                                        kBase);
    ASSERT_NE(scene, nullptr);
    // The order follows the values array in the scene. The four event flags are separate bits (1,
    // 2, 4, 8), so they can be combined in the one int of flags; the nine cursors count from 0 to
    // 8.
    EXPECT_EQ(scene->property("values").toList(), (QVariantList{1, 2, 4, 8, 0, 1, 2, 3, 4, 5, 6, 7, 8}));
    // The absorber's flags hold Press alone, which is 8, so asking for Move, which is 1, has to
    // give false.
    EXPECT_TRUE(scene->property("pressOnly").toBool());
    // indexOfEnumerator gives -1 for a name that is not published, and enumerator(-1) is an
    // invalid QMetaEnum, which the assertion below catches before the keys are counted.
    const QMetaEnum cursor =
        CursorArea::staticMetaObject.enumerator(CursorArea::staticMetaObject.indexOfEnumerator("Cursor"));
    ASSERT_TRUE(cursor.isValid());
    // Pins the size of the enum: a tenth cursor fails here until the scene's list and this number
    // are extended.
    EXPECT_EQ(cursor.keyCount(), 9);
    EXPECT_TRUE(KestroMouseEventAbsorber::staticMetaObject.indexOfEnumerator("EventTypeFlag") >= 0);
}

TEST(SmallItemsGallery, LoadsWithoutWarningsAndHoldsEveryLook)
{
    QmlHarness harness;
    auto page = harness.create(
        QUrl::fromLocalFile(QStringLiteral(KESTRO_SOURCE_DIR "/tests/controls/gallery/SmallItemsGallery.qml")));
    ASSERT_NE(page, nullptr);
    (void)harness.grab(1366, 768);
    // Filled in tree order, a parent before its children and siblings as childItems gives them.
    // The comparison of the curves below relies on that order.
    QList<QQuickItem*> items;
    // A std::function and not an auto lambda, because the body calls itself by name through the
    // reference capture.
    std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
        items << item;
        for (QQuickItem* child : item->childItems())
            collect(child);
    };
    collect(qobject_cast<QQuickItem*>(page.get()));
    int up = 0;
    int left = 0;
    QList<double> curves;
    QList<std::array<float, 4>> corners;
    int inputs = 0;
    for (QQuickItem* item : items) {
        // Whatever is not Qt::Vertical counts as left.
        if (auto* t = qobject_cast<KestroTriangle*>(item))
            (t->getOrientation() == Qt::Vertical ? up : left)++;
        if (auto* p = qobject_cast<KestroMidiPoly*>(item))
            corners << std::array<float, 4>{p->topLeft(), p->topRight(), p->bottomLeft(), p->bottomRight()};
        if (auto* c = qobject_cast<KestroCrossoverCurveWidget*>(item))
            curves << c->getValue();
        // The casts are joined by ||, so an item adds at most one even if it matched several of
        // the types.
        inputs += qobject_cast<KestroInputArea*>(item) || qobject_cast<KestroMouseEventAbsorber*>(item) ||
                          qobject_cast<CursorArea*>(item) || qobject_cast<TrackDropArea*>(item)
                      ? 1
                      : 0;
    }
    EXPECT_GE(up, 2);
    EXPECT_GE(left, 2);
    EXPECT_GE(corners.size(), 4);
    // The set folds equal corner quadruples into one: two shapes with corners 0, 40, 0, 40 would
    // leave it one short of the list.
    const std::set<std::array<float, 4>> distinct(corners.begin(), corners.end());
    EXPECT_EQ(distinct.size(), static_cast<size_t>(corners.size())) << "each shape has its own corners";
    // Exact in number and order, so a curve added to the gallery page or moved within it has to be
    // changed here too.
    EXPECT_EQ(curves, (QList<double>{0.0, 0.5, 1.0}));
    EXPECT_EQ(inputs, 4);
}

} // namespace
