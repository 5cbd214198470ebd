// The input items in a real window: wheel to scroll signals, the mouse absorber over a MouseArea, the cursor area and
// the drop area.
#include "controls/CursorArea.h"
#include "controls/KestroMouseEventAbsorber.h"
#include "controls/TrackDropArea.h"
#include "support/QmlHarness.h"

#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>

using kestro::test::QmlHarness;
using sw::application::KestroMouseEventAbsorber;

namespace
{

const QUrl kBase(QStringLiteral("qrc:/data/components/SmallItemsTest.qml"));

// A window-wide MouseArea that counts what reaches it, under the item `top` (QML text) that covers (0, 0, 100, 100).
std::unique_ptr<QObject> overMouseArea(QmlHarness& harness, const QByteArray& top)
{
    // topItem is declared after the MouseArea, so it lies above it and is offered each mouse or
    // wheel event first; what it leaves unaccepted falls through and raises a counter. The
    // MouseArea takes the right button as well, so that a right press that falls through is
    // counted too. `shield` is the first item inside topItem, the way for the tests to reach the
    // item they pass as text.
    auto scene = harness.createFromText(R"(
        import QtQuick
        import IXO 1.0
        Item {
            width: 200; height: 200
            property int below: 0
            property int belowReleases: 0
            property int belowDoubleClicks: 0
            property int belowWheels: 0
            property var log: []
            property Item shield: topItem.children[0]
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                onPressed: below++
                onReleased: belowReleases++
                onDoubleClicked: belowDoubleClicks++
                onWheel: belowWheels++
            }
            Item { id: topItem; width: 100; height: 100; )" +
                                            top + R"( }
        })",
                                        kBase);
    if (scene)
        (void)harness.grab(200, 200);
    return scene;
}

void wheel(QQuickWindow& window, QPoint angle)
{
    // The turn is in the angle delta; the pixel delta stays null. (50, 50) is inside the 100 x 100
    // top item, and sendEvent returns only after delivery, so the caller can read the log at once.
    QWheelEvent event(QPointF(50, 50), window.mapToGlobal(QPointF(50, 50)), QPoint(), angle, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&window, &event);
}

TEST(InputArea, TheLargerPartOfAWheelTurnPicksTheSignalAndTheTurnIsTaken)
{
    QmlHarness harness;
    auto scene = overMouseArea(harness, R"(KestroInputArea {
        anchors.fill: parent
        onVerticalScroll: amount => log = log.concat(["v", amount])
        onHorizontalScroll: amount => log = log.concat(["h", amount])
    })");
    ASSERT_NE(scene, nullptr);
    // The parts are compared by size without sign: (30, 90) gives a vertical 90 and (-90, 30) a
    // horizontal -90, the smaller part being dropped. No turn here has equal parts, so the test
    // fixes no rule for a tie.
    const struct
    {
        QPoint angle;
        QString signal;
        double amount;
    } turns[] = {
        {{0, 120}, "v", 120.0}, {{0, -240}, "v", -240.0}, {{120, 0}, "h", 120.0},
        {{30, 90}, "v", 90.0},  {{-90, 30}, "h", -90.0},
    };
    for (const auto& t : turns) {
        scene->setProperty("log", QVariantList());
        wheel(harness.window(), t.angle);
        const QVariantList log = scene->property("log").toList();
        // One signal leaves two entries, its letter and its amount; a turn that raised both
        // signals would leave four.
        ASSERT_EQ(log.size(), 2) << t.angle.x() << "," << t.angle.y();
        EXPECT_EQ(log[0].toString(), t.signal) << t.angle.x() << "," << t.angle.y();
        EXPECT_EQ(log[1].toDouble(), t.amount) << t.angle.x() << "," << t.angle.y();
    }
    EXPECT_EQ(scene->property("belowWheels").toInt(), 0) << "the area takes every turn";
}

TEST(MouseEventAbsorber, TakesThePressesItsFlagsAndBlockAreaSelectAndReportsEveryOne)
{
    // Bit 8 takes a press, and 7 sets the three lower bits without it. A press at (20, 20) falls
    // through beside a 10 x 10 area, but an empty area sets no limit, and neither does one of
    // width 0 and height 10: the press is taken in both cases.
    const struct
    {
        const char* name;
        int flags;
        QRectF area;
        QPoint at;
        Qt::MouseButton button;
        bool taken;
    } cases[] = {
        {"press flag, empty area", 8, {}, {20, 20}, Qt::LeftButton, true},
        {"press flag, right button", 8, {}, {20, 20}, Qt::RightButton, true},
        {"press flag, outside the area", 8, {0, 0, 10, 10}, {20, 20}, Qt::LeftButton, false},
        {"press flag, inside the area", 8, {0, 0, 10, 10}, {5, 5}, Qt::LeftButton, true},
        {"press flag, area without width", 8, {0, 0, 0, 10}, {20, 20}, Qt::LeftButton, true},
        {"every flag but press", 7, {}, {20, 20}, Qt::LeftButton, false},
        {"no flag", 0, {}, {20, 20}, Qt::LeftButton, false},
    };
    for (const auto& c : cases) {
        // A new window and scene for each case, so that the counters start at 0 and no press
        // carries over.
        QmlHarness harness;
        auto scene = overMouseArea(harness, R"(KestroMouseEventAbsorber {
            anchors.fill: parent
            onPressed: (x, y) => log = log.concat(["pressed", x, y])
        })");
        ASSERT_NE(scene, nullptr);
        auto* absorber = qobject_cast<KestroMouseEventAbsorber*>(scene->property("shield").value<QQuickItem*>());
        ASSERT_NE(absorber, nullptr);
        absorber->setFlags(c.flags);
        absorber->setBlockArea(c.area);
        QTest::mousePress(&harness.window(), c.button, Qt::NoModifier, c.at);
        QTest::mouseRelease(&harness.window(), c.button, Qt::NoModifier, c.at);
        EXPECT_EQ(scene->property("below").toInt(), c.taken ? 0 : 1) << c.name;
        // Expected in the cases with `taken` false as well: the signal tells of a press even when
        // the absorber lets it through to the MouseArea.
        EXPECT_EQ(scene->property("log").toList(), (QVariantList{"pressed", c.at.x(), c.at.y()})) << c.name;
    }
}

TEST(MouseEventAbsorber, ReportsAReleaseAsReleasedThenClickedAndLeavesTheGestureOfAPressItLeft)
{
    // Flag 8 alone is enough to see the release: Qt Quick sends a release to the item that
    // accepted the press, whatever the release flag says. With 4 alone the press goes on to the
    // MouseArea, which then gets the release, and the absorber logs nothing.
    const struct
    {
        int flags;
        bool releaseSeen;
    } cases[] = {{8 | 4, true}, {8, true}, {4, false}};
    for (const auto& c : cases) {
        QmlHarness harness;
        auto scene = overMouseArea(harness, R"(KestroMouseEventAbsorber {
            anchors.fill: parent
            onReleased: (x, y) => log = log.concat(["released", x, y])
            onClicked: (x, y) => log = log.concat(["clicked", x, y])
        })");
        ASSERT_NE(scene, nullptr);
        scene->property("shield").value<QQuickItem*>()->setProperty("flags", c.flags);
        QTest::mouseClick(&harness.window(), Qt::LeftButton, Qt::NoModifier, QPoint(30, 40));
        const QVariantList expected =
            c.releaseSeen ? QVariantList{"released", 30, 40, "clicked", 30, 40} : QVariantList{};
        EXPECT_EQ(scene->property("log").toList(), expected) << "flags " << c.flags;
        EXPECT_EQ(scene->property("belowReleases").toInt(), c.releaseSeen ? 0 : 1)
            << "flags " << c.flags << ": the release follows the press";
    }
}

// A double click comes after a press, and goes where that press went: only an absorber that took the press sees it.
TEST(MouseEventAbsorber, TakesADoubleClickWithItsFlagAfterAPressItTook)
{
    // Flag 8 decides here, not 2: with 8 | 4 the double click is still seen and nothing arrives
    // below, while 2 alone lets the press through, so the MouseArea gets the double click and
    // counts 1.
    const struct
    {
        int flags;
        bool seen;
        int below;
    } cases[] = {{8 | 4 | 2, true, 0}, {8 | 4, true, 0}, {2, false, 1}, {0, false, 1}};
    for (const auto& c : cases) {
        QmlHarness harness;
        auto scene = overMouseArea(harness, R"(KestroMouseEventAbsorber {
            anchors.fill: parent
            onDoubleClicked: (x, y) => log = log.concat(["doubleClicked", x, y])
        })");
        ASSERT_NE(scene, nullptr);
        scene->property("shield").value<QQuickItem*>()->setProperty("flags", c.flags);
        // mouseDClick sends presses and releases along with the double click, so the absorber has
        // had a press to take or leave before the double click comes.
        QTest::mouseDClick(&harness.window(), Qt::LeftButton, Qt::NoModifier, QPoint(12, 34));
        EXPECT_EQ(scene->property("log").toList(), (c.seen ? QVariantList{"doubleClicked", 12, 34} : QVariantList{}))
            << "flags " << c.flags;
        EXPECT_EQ(scene->property("belowDoubleClicks").toInt(), c.below) << "flags " << c.flags;
    }
}

TEST(MouseEventAbsorber, FlagsAndBlockAreaAnnounceEachChangeOnce)
{
    KestroMouseEventAbsorber absorber;
    QSignalSpy flagsSpy(&absorber, &KestroMouseEventAbsorber::flagsChanged);
    QSignalSpy areaSpy(&absorber, &KestroMouseEventAbsorber::blockAreaChanged);
    // Press and release together are 8 | 4, the same value as the plain 12 set next, so the second
    // call changes nothing and raises no signal.
    absorber.setFlags(KestroMouseEventAbsorber::EventTypeFlagPress | KestroMouseEventAbsorber::EventTypeFlagRelease);
    absorber.setFlags(12);
    absorber.setBlockArea(QRectF(0, 0, 10, 10));
    absorber.setBlockArea(QRectF(0, 0, 10, 10));
    EXPECT_EQ(flagsSpy.count(), 1);
    EXPECT_EQ(areaSpy.count(), 1);
    EXPECT_EQ(absorber.getFlags(), 12);
    EXPECT_EQ(absorber.blockArea(), QRectF(0, 0, 10, 10));
    const struct
    {
        KestroMouseEventAbsorber::EventTypeFlag flag;
        bool set;
    } flags[] = {{KestroMouseEventAbsorber::EventTypeFlagMove, false},
                 {KestroMouseEventAbsorber::EventTypeFlagDoubleClick, false},
                 {KestroMouseEventAbsorber::EventTypeFlagRelease, true},
                 {KestroMouseEventAbsorber::EventTypeFlagPress, true}};
    for (const auto& f : flags)
        EXPECT_EQ(absorber.hasFlag(f.flag), f.set) << f.flag;
}

TEST(CursorArea, EachValueSetsItsShapeAndEqualOrUnknownValuesDoNothing)
{
    // The index is the value given to setCursorShape, so the order of this table is part of the
    // check: 0 is the arrow and 8 the pointing hand.
    const Qt::CursorShape shapes[] = {Qt::ArrowCursor,     Qt::SizeHorCursor,   Qt::SizeVerCursor,
                                      Qt::SizeFDiagCursor, Qt::SizeBDiagCursor, Qt::SplitHCursor,
                                      Qt::SplitVCursor,    Qt::WaitCursor,      Qt::PointingHandCursor};
    CursorArea area;
    QSignalSpy spy(&area, &CursorArea::cursorChanged);
    int expectedSignals = 0;
    // From the last value back to 0, so that every value differs from the one before.
    for (int value = 8; value >= 0; --value) {
        area.setCursorShape(value);
        ++expectedSignals;
        EXPECT_EQ(area.cursorShape(), value);
        EXPECT_EQ(area.cursor().shape(), shapes[value]) << "value " << value;
        area.setCursorShape(value);
        EXPECT_EQ(spy.count(), expectedSignals) << "the same value " << value << " again";
    }
    // -1 and 9 lie just outside the table's 0 to 8. The loop ended on 0, so an ignored value
    // leaves the arrow in place; that an unknown value does not itself turn another shape into the
    // arrow shows in the next test, where 42 leaves SizeHorCursor.
    for (const int value : {-1, 9, 100}) {
        area.setCursorShape(value);
        EXPECT_EQ(area.cursorShape(), CursorArea::ArrowCursor) << value;
    }
    EXPECT_EQ(spy.count(), expectedSignals);
}

TEST(CursorArea, AFreshAreaShowsTheCursorBelowUntilItsValueChanges)
{
    QmlHarness harness;
    // Both areas lie over the MouseArea, the first on x 0 to 99 and `resize` on 100 to 199. The
    // first writes the value it already has, which changes nothing, so neither has a cursor of its
    // own and the window shows the open hand from below.
    auto scene = harness.createFromText(R"(
        import QtQuick
        import IXO 1.0
        Item {
            width: 200; height: 100
            property alias resize: resize
            MouseArea { anchors.fill: parent; hoverEnabled: true; cursorShape: Qt.OpenHandCursor }
            CursorArea { width: 100; height: 100; cursor: CursorArea.ArrowCursor }
            CursorArea { id: resize; x: 100; width: 100; height: 100 }
        })",
                                        kBase);
    ASSERT_NE(scene, nullptr);
    (void)harness.grab(200, 100);
    QTest::mouseMove(&harness.window(), QPoint(50, 50));
    EXPECT_EQ(harness.window().cursor().shape(), Qt::OpenHandCursor) << "arrow written on a fresh area";
    QTest::mouseMove(&harness.window(), QPoint(150, 50));
    EXPECT_EQ(harness.window().cursor().shape(), Qt::OpenHandCursor) << "nothing written";
    scene->property("resize").value<QObject*>()->setProperty("cursor", CursorArea::SizeHorCursor);
    QTest::mouseMove(&harness.window(), QPoint(151, 50));
    EXPECT_EQ(harness.window().cursor().shape(), Qt::SizeHorCursor);
    scene->property("resize").value<QObject*>()->setProperty("cursor", 42);
    EXPECT_EQ(scene->property("resize").value<QObject*>()->property("cursor").toInt(), CursorArea::SizeHorCursor)
        << "an unknown value from QML is ignored";
}

TEST(TrackDropArea, ReportsTheDroppedUrlsInOrderWithTheTextOrUntitledAsTitle)
{
    const struct
    {
        const char* name;
        QList<QUrl> urls;
        QString text;
        QString title;
    } drops[] = {
        {"two files",
         {QUrl::fromLocalFile(QStringLiteral("/music/a.mp3")), QUrl::fromLocalFile(QStringLiteral("/music/b c.flac"))},
         {},
         QStringLiteral("Untitled")},
        {"with text", {QUrl::fromLocalFile(QStringLiteral("/music/a.mp3"))}, QStringLiteral("Set 1"), "Set 1"},
        // Passed on as they came: the receivers load only local files.
        {"not a file", {QUrl(QStringLiteral("https://example.org/x.mp3"))}, {}, QStringLiteral("Untitled")},
    };
    for (const auto& d : drops) {
        QmlHarness harness;
        auto scene = harness.createFromText("import IXO 1.0\nTrackDropArea { width: 100; height: 100 }\n", kBase);
        ASSERT_NE(scene, nullptr);
        (void)harness.grab(100, 100);
        // The string form of the signal, since the scene is held as a plain QObject. The signature
        // must match the declared one, or the spy records nothing.
        QSignalSpy spy(scene.get(), SIGNAL(tracksDropped(QList<QVariant>, QString)));
        QMimeData data;
        data.setUrls(d.urls);
        if (!d.text.isEmpty())
            data.setText(d.text);
        // The drop needs this event before it: Qt Quick hands a drop to the items that accepted
        // the drag when it entered, so without it the drop would reach no item.
        QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&harness.window(), &enter);
        EXPECT_TRUE(enter.isAccepted()) << d.name;
        QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&harness.window(), &drop);
        EXPECT_TRUE(drop.isAccepted()) << d.name;
        ASSERT_EQ(spy.count(), 1) << d.name;
        QList<QUrl> urls;
        // The signal carries the URLs wrapped in QVariants; they are unwrapped in turn, so the
        // comparison below covers their order too.
        for (const QVariant& v : spy[0][0].toList())
            urls << v.toUrl();
        EXPECT_EQ(urls, d.urls) << d.name;
        EXPECT_EQ(spy[0][1].toString(), d.title) << d.name;
    }
}

TEST(TrackDropArea, TakesADropWithoutDataAndReportsNothing)
{
    // No window or scene: the event goes straight to the item. Its mime data pointer is null, so
    // the area has to accept the drop without reading URLs or text from it.
    TrackDropArea area;
    QSignalSpy spy(&area, &TrackDropArea::tracksDropped);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, nullptr, Qt::LeftButton, Qt::NoModifier);
    // Cleared first, so that an accepted event below can only be the work of the area.
    drop.ignore();
    QCoreApplication::sendEvent(&area, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(spy.count(), 0);
    // Qt Quick passes drags only to items with this flag. Nothing in the test sets it, so the area
    // must do so when it is built.
    EXPECT_TRUE(area.flags().testFlag(QQuickItem::ItemAcceptsDrops));
}

} // namespace
