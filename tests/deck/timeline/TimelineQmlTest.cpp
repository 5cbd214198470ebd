// The "Timeline" type as a deck component sees it: created from QML with its tempo box child, its properties, slots
// and signals, and drawn without a warning.
#include "DeckFixture.h"
#include "deck/timeline/Timeline.h"
#include "deck/timeline/TimelineQmlTypes.h"
#include "support/QmlHarness.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace sw::application::test
{
namespace
{

// Qt's QML loader thread is not built with ThreadSanitizer; its own waits look like races there.
#if defined(__SANITIZE_THREAD__)
#define SKIP_QML_UNDER_TSAN()                                                                                          \
    GTEST_SKIP() << "skipped under ThreadSanitizer: the QML engine's loader thread hands its types to the GUI "        \
                    "thread under Qt's own locks, which it cannot see (Qt is not built with it)"
#else
// Expands to an expression that does nothing, so the call with its semicolon stays a valid
// statement. In the other branch GTEST_SKIP returns from the test, so the macro stands before the
// harness is made.
#define SKIP_QML_UNDER_TSAN() static_cast<void>(0)
#endif

// QML given as text has no location of its own; this URL serves as its base.
const QUrl kBase(QStringLiteral("qrc:/data/components/common/TimelineProbe.qml"));

// The child Rectangle stands in for the tempo box: its setBpmText keeps what it is given in a
// property the test can read back. The doubled "onOn" is right, since QML puts "on" before the
// signal's name, and that is itself onTitleChanged.
const QByteArray kTimelineQml = R"(
import QtQuick
import IXO 1.0
Timeline {
    id: timeline
    width: 400
    height: 200
    bpm: 126.5
    property string lastTitle: ""
    onOnTitleChanged: function(titleP) { lastTitle = titleP }
    Rectangle {
        objectName: "bpmTextBoxObject"
        visible: false
        width: 60; height: 20
        property string text: ""
        function setBpmText(value) { text = value }
    }
}
)";

// The Timeline of kTimelineQml, owned by `object`; null (and a test failure) when it does not load.
Timeline* loadTimeline(kestro::test::QmlHarness& harness, std::unique_ptr<QObject>& object)
{
    // The type has to be registered before the text is loaded, or its import and the Timeline
    // element would not resolve.
    registerTimelineQmlTypes();
    object = harness.createFromText(kTimelineQml, kBase);
    return qobject_cast<Timeline*>(object.get());
}

TEST(TimelineQml, LoadsWithItsTempoBoxAndKeepsItsContract)
{
    SKIP_QML_UNDER_TSAN();
    kestro::test::QmlHarness harness;
    // Declared after the harness, so the item is destroyed before the harness that created it. The
    // Timeline pointer only borrows from it.
    std::unique_ptr<QObject> object;
    Timeline* timeline = loadTimeline(harness, object);
    ASSERT_NE(timeline, nullptr);

    // The three lists are the properties, the slots and other callable methods, and the signals
    // that QML code may rely on by name.
    kestro::test::QmlHarness::expectContract(
        timeline,
        {{"clipFont", "bpm", "containsMouse"},
         {"animationTimerFired()", "getClipFont()", "setClipFont(QFont)", "bpmTextBoxDone()", "zoomPlusClicked()",
          "zoomResetClicked()", "zoomMinusClicked()", "exportProgressChangeSlot(float)",
          "exportAnalyzeProgressChangeSlot(float)", "exportVisibleChangeSlot(bool)",
          "exportAnalyzeVisibleChangeSlot(bool)", "getContainsMouse()", "setContainsMouse(bool)"},
         {"clipFontChanged()", "clipBpmChanged(float)", "onTitleChanged(QString)", "containsMouseChanged()",
          "onFullReplace()", "exportProgressChangeSignal(float)", "exportVisibleChangeSignal(bool)",
          "exportAnalyzeProgressChangeSignal(float)", "exportAnalyzeVisibleChangeSignal(bool)"}},
        QStringLiteral("Timeline"));

    EXPECT_FLOAT_EQ(timeline->property("bpm").toFloat(), 126.5f);
    EXPECT_EQ(timeline->property("clipFont").value<QFont>().family(), QStringLiteral("Arial"));
    // The spy counts only what is emitted after it is made, so it comes before the change; one
    // change must give one signal.
    QSignalSpy contains(timeline, SIGNAL(containsMouseChanged()));
    EXPECT_TRUE(timeline->setProperty("containsMouse", true));
    EXPECT_TRUE(timeline->property("containsMouse").toBool());
    EXPECT_EQ(contains.count(), 1);

    // Emitted from C++, the signal runs the QML handler, which copies the title into lastTitle;
    // this shows that the argument gets across as well.
    emit timeline->onTitleChanged(QStringLiteral("Artist - Title"));
    EXPECT_EQ(timeline->property("lastTitle").toString(), QStringLiteral("Artist - Title"));

    const QImage shown = harness.grab(400, 200);
    EXPECT_FALSE(shown.isNull());
}

// The item's pointer input as the window delivers it: the right button drags the follow view's length, the left one
// holds the deck's jog, the wheel does nothing in the follow view.
TEST(TimelineQml, PointerButtonsReachTheController)
{
    SKIP_QML_UNDER_TSAN();
    kestro::test::QmlHarness harness;
    std::unique_ptr<QObject> object;
    Timeline* timeline = loadTimeline(harness, object);
    ASSERT_NE(timeline, nullptr);
    // Drawing once before any input gives the follow view its length at this size, to which the
    // drag is then compared.
    harness.grab(400, 200);
    const double length = timeline->controller().followView().length();

    QTest::mousePress(&harness.window(), Qt::RightButton, Qt::NoModifier, QPoint(150, 50));
    QTest::mouseMove(&harness.window(), QPoint(150, 60));
    QTest::mouseRelease(&harness.window(), Qt::RightButton, Qt::NoModifier, QPoint(150, 60));
    // The pointer moved 10 pixels down, from 50 to 60, and the length grew by a tenth: 1% of the
    // starting length per pixel.
    EXPECT_NEAR(timeline->viewportRef()->length(), length * 1.1, 1e-6);

    // The jog is held only between press and release, so it is checked once in each state.
    QTest::mousePress(&harness.window(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    EXPECT_TRUE(timeline->controller().isJogTouched());
    QTest::mouseRelease(&harness.window(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    EXPECT_FALSE(timeline->controller().isJogTouched());

    // An angle delta of -120 is one notch of a common wheel, turned towards the user. sendEvent
    // delivers it before it returns, so an animation it started would already show in the check.
    QWheelEvent wheel(QPointF(100, 100), QPointF(100, 100), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&harness.window(), &wheel);
    EXPECT_FALSE(timeline->controller().isAnimating());
}

class TimelineQmlDeckTest : public DeckFixture
{
};

TEST_F(TimelineQmlDeckTest, TempoTextReachesTheBoxWithTwoDecimals)
{
    SKIP_QML_UNDER_TSAN();
    kestro::test::QmlHarness harness;
    std::unique_ptr<QObject> object;
    Timeline* timeline = loadTimeline(harness, object);
    ASSERT_NE(timeline, nullptr);
    // The box is looked at only once the timeline has its deck; the tempo text is then sent to it.
    timeline->setContainer(&deck);
    ASSERT_NE(timeline->bpmTextBox(), nullptr);
    timeline->setBpmText(127.456f);
    // Events are processed for a while before the text is read, as it need not reach the box
    // within the call. 127.456 has to arrive rounded, not cut off to 127.45.
    harness.settle(20);
    EXPECT_EQ(timeline->bpmTextBox()->property("text").toString(), QStringLiteral("127.46"));
    // The deck belongs to the fixture and the timeline to this test, so the link is cut while both
    // still exist.
    timeline->setContainer(nullptr);
}

} // namespace
} // namespace sw::application::test
