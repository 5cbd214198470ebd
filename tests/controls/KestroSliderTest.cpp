/*
 * Pins down the slider's QML contract, its pointer and wheel handling, the place of its cap and
 * the reuse of its drawn track. The first test builds sliders from QML text; the others share a
 * fixture that puts one slider, created in C++, into the harness window, so that events and grabs
 * go through Qt Quick's own delivery and painting. The mouse and cap tests run tables of cases
 * over that one slider, so state carries over and each case sets size and range before it checks
 * anything.
 */
#include "controls/KestroSlider.h"
#include "support/QmlHarness.h"

#include <QMouseEvent>
#include <QQmlProperty>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using kestro::test::QmlHarness;
using sw::application::KestroSlider;

namespace
{

const QUrl kBase(QStringLiteral("qrc:/data/components/SliderTest.qml"));

// A property write from QML stores the value and asks for a repaint but leaves the value signal
// silent. The counter in the scene shows this from the QML side, where a handler would otherwise
// react to its own write.
TEST(SliderFromQml, HasItsDefaultsAndContractAndWritesDoNotEcho)
{
    QmlHarness harness;
    // plain is never written to, so its defaults can be read; slider carries the handler and
    // receives the write from move().
    auto scene = harness.createFromText(R"(
        import QtQuick
        import IXO 1.0
        Item {
            property int valueSignals: 0
            property alias slider: slider
            property alias plain: plain
            KestroSlider { id: plain }
            KestroSlider { id: slider; onSliderValueChangeSignal: valueSignals++ }
            function move() { slider.sliderValue = 0.25 }
        })",
                                        kBase);
    ASSERT_NE(scene, nullptr);
    auto* plain = qvariant_cast<KestroSlider*>(scene->property("plain"));
    ASSERT_NE(plain, nullptr);
    // The table serves twice: its values are compared with the untouched slider, and its names
    // become the property list of the contract below.
    const struct
    {
        const char* name;
        QVariant value;
    } defaults[] = {{"sliderValue", 1.0F},
                    {"sliderBackgroundWidth", 9.0F},
                    {"sliderColor", QColor(255, 255, 255, 255)},
                    {"maximumValue", 1.0F},
                    {"minimumValue", 0.0F}};
    QStringList names;
    for (const auto& d : defaults) {
        EXPECT_EQ(QQmlProperty::read(plain, QString::fromLatin1(d.name)), d.value) << d.name;
        names << QString::fromLatin1(d.name);
    }
    QmlHarness::expectContract(plain,
                               {names,
                                {"invalidateSlot()", "sliderValueChangeSlot()", "sliderColorChangeSlot()"},
                                {"invalidateSignal()", "sliderValueChangeSignal()", "sliderColorChangeSignal()",
                                 "maximumValueChanged()", "minimumValueChanged()"}},
                               QStringLiteral("KestroSlider"));
    // Without a size from QML it takes the vertical cap's size, which is wider than high: a horizontal slider.
    EXPECT_EQ(QSizeF(plain->width(), plain->height()), QSizeF(28, 12));
    EXPECT_FALSE(plain->isVertical());

    auto* slider = qvariant_cast<KestroSlider*>(scene->property("slider"));
    // The spy starts after creation, so repaint requests made while the QML properties were being
    // set up are not counted.
    QSignalSpy repaints(slider, &KestroSlider::invalidateSignal);
    QMetaObject::invokeMethod(scene.get(), "move");
    harness.settle(30);
    EXPECT_FLOAT_EQ(slider->sliderValue(), 0.25F);
    EXPECT_EQ(repaints.size(), 1) << "the write repaints";
    EXPECT_EQ(scene->property("valueSignals").toInt(), 0) << "but does not announce";
}

// Holds one window and one slider in it. Tests speak in slider coordinates, and kAt is added
// wherever an event or a grabbed pixel needs window coordinates.
class SliderMouse : public ::testing::Test
{
  public:
    // setParentItem sets just the visual parent, which is what brings the slider into the scene;
    // the unique_ptr stays its owner.
    void SetUp() override
    {
        slider = std::make_unique<KestroSlider>();
        slider->setParentItem(harness.window().contentItem());
        slider->setPosition(kAt);
    }
    // Sends the event to the window, not to the slider, so Qt Quick chooses the receiver. button
    // is the one that changed and buttons are those held after the event: a press passes the same
    // button in both, a move has NoButton as the changed one, and a release has NoButton as the
    // held ones. A point {10, 25} arrives at window position {30, 45}.
    void mouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        const QPointF inWindow = at + kAt;
        QMouseEvent event(type, inWindow, inWindow, inWindow, button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&harness.window(), &event);
    }

    // Because the offset is not zero, slider and window coordinates differ, and a slider that
    // mixed them up would miss the expected values.
    static constexpr QPointF kAt{20, 20};
    QmlHarness harness;
    // Declared after harness, so it is destroyed first, while the window that shows it still
    // exists.
    std::unique_ptr<KestroSlider> slider;
};

// A vertical slider has its maximum at the top: with height 100 and range 0..1, y 25 gives 1 - 25
// / 100 = 0.75, and with range -1..1, y 50 gives 0. A horizontal one grows to the right, so x 25
// of 100 gives 0.25. Pointers outside the item give the nearer end: y -10 yields 1 and y 130
// yields 0.
TEST_F(SliderMouse, PressDragAndReleaseSetTheValueFromThePointer)
{
    // press and drag are in slider coordinates; pressed and dragged are the values expected after
    // each. With equal ends there is no range to divide by, and the value has to be that one end,
    // 0.3.
    const struct
    {
        const char* what;
        QSizeF size;
        float minimum, maximum;
        QPointF press, drag;
        float pressed, dragged;
    } cases[] = {
        {"vertical 0..1", {20, 100}, 0, 1, {10, 25}, {10, 60}, 0.75F, 0.4F},
        {"vertical -1..1", {20, 100}, -1, 1, {10, 50}, {10, 0}, 0.0F, 1.0F},
        {"dragged above the top", {20, 100}, 0, 1, {10, 90}, {10, -10}, 0.1F, 1.0F},
        {"dragged below the bottom", {20, 100}, 0, 1, {10, 10}, {10, 130}, 0.9F, 0.0F},
        {"horizontal 0..1", {100, 20}, 0, 1, {25, 10}, {90, 40}, 0.25F, 0.9F},
        {"horizontal, past the left end", {100, 20}, 0, 1, {10, 10}, {-10, 10}, 0.1F, 0.0F},
        {"horizontal, past the right end", {100, 20}, 0, 1, {90, 10}, {150, 10}, 0.9F, 1.0F},
        {"equal ends", {20, 100}, 0.3F, 0.3F, {10, 25}, {10, 90}, 0.3F, 0.3F},
    };
    for (const auto& c : cases) {
        slider->setSize(c.size);
        slider->setMinimumValue(c.minimum);
        slider->setMaximumValue(c.maximum);
        (void)harness.grab(200, 200);
        // Both spies are new for each case and start after the setters and the grab, so they count
        // just the mouse events.
        QSignalSpy values(slider.get(), &KestroSlider::sliderValueChangeSignal);
        QSignalSpy repaints(slider.get(), &KestroSlider::invalidateSignal);
        for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
            mouse(QEvent::MouseButtonPress, c.press, button, button);
            EXPECT_NEAR(slider->sliderValue(), c.pressed, 1e-6) << c.what;
            // Some drags end outside the slider, such as y 130 on a height of 100. They still
            // arrive because the item that accepted the press keeps the mouse until the release.
            mouse(QEvent::MouseMove, c.drag, Qt::NoButton, button);
            EXPECT_NEAR(slider->sliderValue(), c.dragged, 1e-6) << c.what << ", dragged";
            // The release repeats the drag position, so the value stays as it is but is announced
            // once more. The signals count events, not changes: with equal ends the value is 0.3
            // throughout and the total is still 3 events x 2 buttons = 6.
            mouse(QEvent::MouseButtonRelease, c.drag, button, Qt::NoButton);
            EXPECT_NEAR(slider->sliderValue(), c.dragged, 1e-6) << c.what << ", released";
        }
        EXPECT_EQ(values.size(), 6) << c.what << ": press, move and release each announce, with either button";
        EXPECT_EQ(repaints.size(), 6) << c.what;
    }
}

// The cap is centred on the value's place along the track: at height 100 and value 0.5 that is row
// 50, so the 12 px cap starts at 50 - 6 = 44. At value 1 this would give -6, which is held at -5;
// at value 0 it would give 94, which is held at 100 - 12 + 5 = 93. Across the track the cap is
// centred too: (40 - 28) / 2 = 6. With equal ends the cap goes to the minimum's side whatever the
// value is.
TEST_F(SliderMouse, HandleFollowsTheValueAndStopsFivePixelsPastEitherEnd)
{
    // The vertical cap is 28 x 12, the horizontal one 12 x 28.
    const struct
    {
        const char* what;
        QSizeF size;
        float minimum, maximum, value;
        QPoint handle;
    } cases[] = {
        {"vertical, middle", {28, 100}, 0, 1, 0.5F, {0, 44}},
        {"vertical, top stops at -5", {28, 100}, 0, 1, 1.0F, {0, -5}},
        {"vertical, bottom stops at 93", {28, 100}, 0, 1, 0.0F, {0, 93}},
        {"vertical, beyond the range", {28, 100}, 0, 1, 3.0F, {0, -5}},
        {"vertical, wider item centres the cap", {40, 100}, -1, 1, 0.0F, {6, 44}},
        {"horizontal, middle", {100, 28}, 0, 1, 0.5F, {44, 0}},
        {"horizontal, left stops at -5", {100, 28}, 0, 1, 0.0F, {-5, 0}},
        {"horizontal, right stops at 93", {100, 28}, 0, 1, 1.0F, {93, 0}},
        {"equal ends: vertical at the bottom", {28, 100}, 2, 2, 2.0F, {0, 93}},
        {"equal ends: horizontal at the left", {100, 28}, 2, 2, 5.0F, {-5, 0}},
    };
    for (const auto& c : cases) {
        // The slider is reused, so each case sets all four inputs; one left out would keep the
        // previous case's value.
        slider->setSize(c.size);
        slider->setMinimumValue(c.minimum);
        slider->setMaximumValue(c.maximum);
        slider->setSliderValue(c.value);
        EXPECT_EQ(slider->handlePosition(), c.handle) << c.what;
    }
}

// Orientation follows from the size alone, so resizing swaps the cap image at once, before
// anything is painted. The second half checks painted pixels and counts how often the track is
// drawn.
TEST_F(SliderMouse, OrientationPicksTheCapAndTheGrabShowsTrackAndCap)
{
    slider->setSize(QSizeF(100, 28));
    EXPECT_FALSE(slider->isVertical());
    EXPECT_EQ(slider->handleImage(), QImage(QString::fromLatin1(KestroSlider::kHorizontalHandleImage)));
    // The file name tells the shape of the cap, not the direction of the slider: the horizontal
    // slider uses the upright cap, 12 wide and 28 high.
    EXPECT_EQ(slider->handleImage().size(), QSize(12, 28)) << "slider_knob_v.png";
    slider->setSize(QSizeF(28, 100));
    EXPECT_TRUE(slider->isVertical());
    EXPECT_EQ(slider->handleImage().size(), QSize(28, 12)) << "slider_knob_h.png";

    slider->setSliderColor(QColor(61, 220, 132));
    slider->setSliderValue(0.25F);
    QImage image = harness.grab(200, 200);
    // Reads a pixel in slider coordinates. image is captured by reference, so after each new grab
    // the same lambda reads the newer picture.
    const auto at = [&](int x, int y) {
        return image.pixel(static_cast<int>(kAt.x()) + x, static_cast<int>(kAt.y()) + y);
    };
    // Track: 9 px wide at the top (x 9..18), a point at the bottom; the cap at y 69..80 with its centre mark on row 74.
    EXPECT_EQ(at(14, 2), qRgb(61, 220, 132)) << "the track's wide end";
    EXPECT_NE(at(5, 2), qRgb(61, 220, 132)) << "beside the track";
    EXPECT_EQ(at(14, 60), qRgb(61, 220, 132)) << "the track above the cap";
    // A track 9 px wide that narrows evenly to a point over 100 rows has about 3.6 px left at row
    // 60. Centred near x 14, it no longer reaches x 10, which it covers at the top.
    EXPECT_NE(at(10, 60), qRgb(61, 220, 132)) << "the track narrows downwards";
    EXPECT_EQ(at(14, 74), qRgb(0xe6, 0xe8, 0xeb)) << "the cap's centre mark";
    EXPECT_LT(qRed(at(14, 71)), 110) << "the cap's dark face";
    // Size, colour and value were all set before the first grab, yet there is one drawing: the
    // track is drawn when painted, not in the setters.
    const int drawings = slider->trackDrawings();
    EXPECT_EQ(drawings, 1);

    // A new value moves the cap and reuses the track; a new colour draws the track again.
    slider->setSliderValue(0.75F);
    image = harness.grab(200, 200);
    // At 0.75 the cap is centred on row 25 and starts at 19, and its mark lies 5 rows further
    // down, at 24.
    EXPECT_EQ(at(14, 24), qRgb(0xe6, 0xe8, 0xeb)) << "the cap moved up";
    EXPECT_EQ(at(14, 74), qRgb(61, 220, 132)) << "the track shows where the cap was";
    EXPECT_EQ(slider->trackDrawings(), drawings);
    slider->setSliderColor(QColor(255, 77, 77));
    image = harness.grab(200, 200);
    EXPECT_EQ(at(14, 2), qRgb(255, 77, 77));
    EXPECT_EQ(slider->trackDrawings(), drawings + 1);
}

// The WheelHandler on the scene's root counts the wheel events that the slider lets through. The
// slider must accept the event and still keep its value.
TEST_F(SliderMouse, WheelOverTheSliderIsTakenAndChangesNothing)
{
    auto scene = harness.createFromText(R"(
        import QtQuick
        import IXO 1.0
        Item {
            property int wheels: 0
            width: 200; height: 200
            WheelHandler { onWheel: parent.wheels++ }
            KestroSlider { objectName: "slider"; x: 10; y: 10; width: 28; height: 100; sliderValue: 0.5 }
        })",
                                        kBase);
    ASSERT_NE(scene, nullptr);
    // The fixture's own slider overlaps the one from QML in the same window, so it is hidden to
    // leave just the scene's slider under the pointer.
    slider->setVisible(false);
    (void)harness.grab(200, 200);
    auto* wheelSlider = scene->findChild<KestroSlider*>(QStringLiteral("slider"));
    ASSERT_NE(wheelSlider, nullptr);
    // Sends one usual wheel notch, an angle delta of 120. Unlike mouse(), it takes window
    // coordinates and adds no offset.
    const auto wheelAt = [this](QPointF at) {
        QWheelEvent event(at, at, QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&harness.window(), &event);
    };
    wheelAt(QPointF(24, 50));
    EXPECT_EQ(scene->property("wheels").toInt(), 0) << "the wheel stops at the slider";
    EXPECT_FLOAT_EQ(wheelSlider->sliderValue(), 0.5F);
    // This point lies beside the slider. The count of 1 shows that wheel events do reach the
    // handler, which gives the 0 above its meaning.
    wheelAt(QPointF(150, 50));
    EXPECT_EQ(scene->property("wheels").toInt(), 1);
}

} // namespace
