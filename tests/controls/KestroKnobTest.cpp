/*
 * Checks how a KestroKnob stores values, sizes itself and reacts to mouse and wheel input. The
 * value and size cases call the setters directly and read the result back; the mouse cases send
 * synthetic events to a harness window, so Qt Quick's own delivery picks the receiver. There a
 * fake screen pointer takes the place of the real one: it is moved before an event goes out, and
 * the knob warps it back to the press position while dragging. The expected drag values rest on
 * one rate: a centre-aligned knob turns 0.0025 per pixel and a left-aligned one 0.005, with right
 * and up both counting as positive.
 */
#include "controls/KestroKnob.h"
#include "support/QmlHarness.h"

#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using sw::application::KestroKnob;
using sw::application::ScreenPointer;

namespace
{

// ---- Value rules ---------------------------------------------------------------------------------------------------

TEST(KestroKnobValue, WritesFollowTheDetentAndSnapRules)
{
    // The rounding rows can be traced by hand. Left-aligned with 4 steps, 0.3 * 4 = 1.2 rounds to
    // 1 and stores 0.25, while 0.38 * 4 = 1.52 rounds to 2 and stores 0.5. Centre-aligned, the
    // count applies to each half, so 2 steps give a grid of 0.25 around 0.5: 0.7 lies 0.8 of a
    // step above the centre and lands on 0.75.
    const struct
    {
        const char* what;
        int type;
        int steps;
        float written;
        float stored;
    } cases[] = {
        {"centre, under the 5 degree snap", 0, 0, 0.51F, 0.5F},
        {"centre, beyond the snap", 0, 0, 0.53F, 0.53F},
        {"centre, beyond the snap to the left", 0, 0, 0.47F, 0.47F},
        {"left, continuous, no snap", 1, 0, 0.51F, 0.51F},
        {"left, 4 steps, rounds down", 1, 4, 0.3F, 0.25F},
        {"left, 4 steps, half rounds up", 1, 4, 0.38F, 0.5F},
        {"centre, 2 steps, rounds to the centre", 0, 2, 0.6F, 0.5F},
        {"centre, 2 steps, rounds up", 0, 2, 0.7F, 0.75F},
        {"centre, 2 steps, left half", 0, 2, 0.3F, 0.25F},
        {"type 2 behaves as left-aligned", 2, 4, 0.3F, 0.25F},
        {"type 2 does not snap", 2, 0, 0.51F, 0.51F},
        {"negative steps count as continuous, centre", 0, -4, 0.53F, 0.53F},
        {"negative steps count as continuous, left", 1, -4, 0.3F, 0.3F},
        {"writes are not clamped", 1, 0, 1.5F, 1.5F},
    };
    for (const auto& c : cases) {
        // A new knob per row keeps the previous row's state out of the result. Type and steps go
        // in before the value, because the row describes what a write does under those settings.
        KestroKnob knob;
        knob.setKnobType(c.type);
        knob.setKnobSteps(c.steps);
        knob.setKnobValue(c.written);
        EXPECT_FLOAT_EQ(knob.knobValue(), c.stored) << c.what;
        EXPECT_EQ(knob.knobSteps(), c.steps) << c.what << ": the property keeps what was written";
    }
}

// A repeated 0.7 equals the stored value and stays silent. NaN compares unequal even to itself, so
// both NaN writes count as changes, which makes 1 + 2 = 3 signals.
TEST(KestroKnobValue, AnnouncesOnlyChangesAndAlwaysANaN)
{
    KestroKnob knob;
    QSignalSpy changes(&knob, &KestroKnob::knobValueChanged);
    knob.setKnobValue(0.7F, false);
    knob.setKnobValue(0.7F, false);
    ASSERT_EQ(changes.size(), 1);
    EXPECT_FLOAT_EQ(changes.at(0).at(0).toFloat(), 0.7F);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    knob.setKnobValue(nan, false);
    knob.setKnobValue(nan, false);
    ASSERT_EQ(changes.size(), 3);
    EXPECT_TRUE(std::isnan(changes.at(2).at(0).toFloat()));
    EXPECT_TRUE(std::isnan(knob.knobValue()));
    // Painting a NaN knob draws the groove and cap only, and does not fault.
    knob.setSize(QSizeF(40, 40));
    // The canvas starts fully transparent, so a non-zero alpha in the middle can only come from
    // paint().
    QImage canvas(40, 40, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    knob.paint(&painter);
    painter.end();
    EXPECT_NE(qAlpha(canvas.pixel(20, 20)), 0);

    // The value-text period starts with every write, changed or not.
    knob.valueTextTimer().stop();
    knob.setKnobValue(nan);
    EXPECT_TRUE(knob.valueTextTimer().isActive());
    EXPECT_EQ(knob.valueTextTimer().interval(), KestroKnob::kValueTextMilliseconds);
}

TEST(KestroKnobValue, SizeFollowsCaptionButtonAndFont)
{
    // The expected sizes are measured with the same QFont that the knob gets, so they hold even
    // where the system substitutes another family.
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(11);
    const QFontMetrics metrics(font);
    const QString longCaption = QStringLiteral("RESONANCE AMOUNT");
    const int captionWidth = metrics.horizontalAdvance(longCaption);
    // Guards the table below: a caption no wider than the bare 40 px knob would let the
    // long-caption row pass without testing the width.
    ASSERT_GT(captionWidth, 40);
    const struct
    {
        const char* what;
        QString caption;
        bool button;
        // With caption and button together the caption width is halved as an integer and doubled
        // again, so an odd width loses a pixel: 101 gives 2 * (12 + 50) + 4 = 128. The row below
        // the knob takes the taller of the caption and the 12 px button.
        QSizeF size;
    } cases[] = {
        {"bare", {}, false, QSizeF(40, 40)},
        {"short caption", QStringLiteral("HI"), false, QSizeF(40, 40 + metrics.height())},
        {"long caption", longCaption, false, QSizeF(captionWidth, 40 + metrics.height())},
        {"button", {}, true, QSizeF(40, 52)},
        {"caption and button", longCaption, true,
         QSizeF(2 * (12 + captionWidth / 2) + 4, 40 + std::max(metrics.height(), 12))},
    };
    for (const auto& c : cases) {
        KestroKnob knob;
        knob.setKnobTextFont(font);
        knob.setKnobText(c.caption);
        knob.setKnobButtonEnabled(c.button);
        EXPECT_EQ(QSizeF(knob.implicitWidth(), knob.implicitHeight()), c.size) << c.what;
    }
}

// ---- Mouse ---------------------------------------------------------------------------------------------------------

// A pointer that the test moves; it follows the knob's warps unless told to ignore them, and records each warp.
class FakePointer : public ScreenPointer
{
  public:
    [[nodiscard]] QPoint position() const override { return at; }
    void moveTo(const QPoint& screenPosition) override
    {
        // Recorded before honoursWarps is looked at, so a test also sees the warps that the
        // pointer ignores.
        warps.push_back(screenPosition);
        if (honoursWarps)
            at = screenPosition;
    }

    QPoint at;
    bool honoursWarps = true;
    std::vector<QPoint> warps;
};

// Holds one knob in a harness window and turns points of the knob into events for that window. The
// knob gets the plain address of the fake pointer, so the pointer has to outlive it; TearDown()
// destroys the knob while the other members still exist.
class KnobMouse : public ::testing::Test
{
  public: // the cases' table of endings calls in
    // Where the knob's window lies on the screen, and the knob in the window.
    static constexpr QPoint kScreenOrigin{400, 300};
    // The QML scenes below place their own knob at the same x and y, so the item coordinates used
    // by press() and move() hit that one too.
    static constexpr QPoint kKnobAt{10, 10};

    void SetUp() override
    {
        knob = std::make_unique<KestroKnob>();
        // This sets the visual parent only; the unique_ptr remains the owner.
        knob->setParentItem(harness.window().contentItem());
        knob->setPosition(kKnobAt);
        knob->setSize(QSizeF(knob->implicitWidth(), knob->implicitHeight()));
        knob->setScreenPointer(&pointer);
        (void)harness.grab(200, 120);
    }
    // Override cursors form one stack for the whole application, so a leftover would leak into the
    // next test. The knob goes first, while its own cursor can still be on the stack, and the loop
    // then clears what remains.
    void TearDown() override
    {
        knob.reset();
        while (QGuiApplication::overrideCursor() != nullptr)
            QGuiApplication::restoreOverrideCursor();
    }

    // Sends a mouse event at a point of the knob (item coordinates); the pointer is there first.
    void mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        // The knob's centre (20, 20) becomes (30, 30) in the window and (430, 330) on the screen.
        const QPoint inWindow = at + kKnobAt;
        pointer.at = inWindow + kScreenOrigin;
        QMouseEvent event(type, inWindow, inWindow, pointer.at, button, buttons, Qt::NoModifier);
        // Time stamps rise by 16 ms per event, because a Flickable works out the speed of a flick
        // from them.
        clock += 16;
        event.setTimestamp(clock);
        QCoreApplication::sendEvent(&harness.window(), &event);
    }
    void press(QPoint at, Qt::MouseButton button = Qt::LeftButton)
    {
        mouse(QEvent::MouseButtonPress, at, button, button);
    }
    // Reports the left button as held whether or not a press came before, which lets a test try a
    // move after the drag has ended.
    void move(QPoint at) { mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton); }
    void release(QPoint at, Qt::MouseButton button = Qt::LeftButton)
    {
        mouse(QEvent::MouseButtonRelease, at, button, Qt::NoButton);
    }
    [[nodiscard]] static Qt::CursorShape overrideShape()
    {
        const QCursor* cursor = QGuiApplication::overrideCursor();
        return cursor == nullptr ? Qt::ArrowCursor : cursor->shape();
    }

    kestro::test::QmlHarness harness;
    FakePointer pointer;
    std::unique_ptr<KestroKnob> knob;
    const QPoint centre{20, 20};
    quint64 clock = 1000; // event time stamps, in ms
};

TEST_F(KnobMouse, DragTurnsTheKnobClampedWithoutOvershootAndHoldsThePointer)
{
    QSignalSpy changes(knob.get(), &KestroKnob::knobValueChanged);
    press(centre);
    const QPoint pressedAt = pointer.at;
    const struct
    {
        QPoint offset; // from the press position, in one move
        // Traced from 0.5: 100 px right adds 0.25; 300 px more would reach 1.5 and stops at 1.0;
        // 100 px left then gives 0.75 at once, so the excess was not stored up. 100 px down gives
        // 0.5, and 30 right plus 30 up count as 60 px, giving 0.65.
        float value;
    } steps[] = {{{100, 0}, 0.75F}, {{300, 0}, 1.0F}, {{-100, 0}, 0.75F}, {{0, 100}, 0.5F}, {{30, -30}, 0.65F}};
    for (const auto& s : steps) {
        move(centre + s.offset);
        EXPECT_FLOAT_EQ(knob->knobValue(), s.value) << "after " << s.offset.x() << ", " << s.offset.y();
        EXPECT_EQ(pointer.at, pressedAt) << "the pointer is held at the press position";
    }
    release(centre + QPoint(5, 5));
    // Five moves, five signals: the release lies 5 px off in both directions and still does not
    // turn the knob.
    ASSERT_EQ(changes.size(), 5);
    EXPECT_FLOAT_EQ(changes.at(0).at(0).toFloat(), 0.75F);
    EXPECT_FLOAT_EQ(changes.at(4).at(0).toFloat(), 0.65F);
    ASSERT_EQ(pointer.warps.size(), std::size(steps) + 1);
    for (const QPoint& warp : pointer.warps)
        EXPECT_EQ(warp, pressedAt);
}

// The pointer stays where each move puts it, so the moves lie 10, 20, 30 and 40 px from the press
// but 10 px from one another. Each has to add 0.05. Measuring from the press position would add up
// 100 px and end at 0.5 instead of 0.2.
TEST_F(KnobMouse, DragWithoutWarpsStillGivesRelativeSteps)
{
    pointer.honoursWarps = false;
    knob->setKnobType(KestroKnob::KNOB_LEFT_ALIGNED);
    knob->setKnobValue(0.0F);
    press(centre);
    for (int i = 1; i <= 4; ++i) {
        move(centre + QPoint(10 * i, 0));
        EXPECT_NEAR(knob->knobValue(), 0.05F * static_cast<float>(i), 1e-6) << "after " << 10 * i << " px";
    }
    release(centre + QPoint(40, 0));
}

TEST_F(KnobMouse, RightClickResetsAnnouncesAndShowsTheValueTextForASecond)
{
    knob->setKnobType(KestroKnob::KNOB_LEFT_ALIGNED);
    knob->setKnobText(QStringLiteral("FREQ"));
    knob->setValueText(QStringLiteral("440 Hz"));
    knob->setKnobValue(0.6F);
    harness.settle(20);
    // Writing 0.6 started the value-text period; it has to be over before the caption shows.
    knob->valueTextTimer().stop();
    EXPECT_EQ(knob->shownCaption(), QStringLiteral("FREQ"));

    QSignalSpy changes(knob.get(), &KestroKnob::knobValueChanged);
    QSignalSpy repaints(knob.get(), &KestroKnob::invalidateSignal);
    press(centre, Qt::RightButton);
    release(centre, Qt::RightButton);
    EXPECT_FLOAT_EQ(knob->knobValue(), 0.0F);
    ASSERT_EQ(changes.size(), 1);
    EXPECT_FLOAT_EQ(changes.at(0).at(0).toFloat(), 0.0F);
    QTimer& timer = knob->valueTextTimer();
    EXPECT_TRUE(timer.isActive());
    EXPECT_EQ(timer.interval(), 1000);
    EXPECT_EQ(knob->shownCaption(), QStringLiteral("440 Hz"));

    // The period ends (driven short here): the knob repaints and shows its caption again.
    const auto before = repaints.size();
    // start(1) also replaces the timer's interval, so the check for 1000 ms has to come before it.
    timer.start(1);
    harness.settle(30);
    // A repeating timer would still be active here, so this also shows that the period runs once.
    EXPECT_FALSE(timer.isActive());
    EXPECT_GT(repaints.size(), before);
    EXPECT_EQ(knob->shownCaption(), QStringLiteral("FREQ"));

    knob->setKnobType(KestroKnob::KNOB_CENTER_ALIGNED);
    press(centre, Qt::RightButton);
    release(centre, Qt::RightButton);
    EXPECT_FLOAT_EQ(knob->knobValue(), 0.5F);
}

TEST_F(KnobMouse, PressOnTheButtonTogglesItAndStartsNoDrag)
{
    knob->setKnobButtonEnabled(true);
    // The button makes the knob 12 px taller, and without the new size it would lie outside the
    // item and get no press.
    knob->setSize(QSizeF(knob->implicitWidth(), knob->implicitHeight()));
    (void)harness.grab(200, 120); // the paint records the button's place
    const QRectF button = knob->buttonRect();
    ASSERT_FALSE(button.isEmpty());
    const QPoint onButton = button.center().toPoint();

    QSignalSpy toggles(knob.get(), &KestroKnob::knobButtonDownChanged);
    QSignalSpy changes(knob.get(), &KestroKnob::knobValueChanged);
    press(onButton);
    // As a drag this move would count as 200 px and take the value from 0.5 to 1.0, so an
    // unchanged value shows that none began.
    move(onButton + QPoint(100, -100));
    release(onButton + QPoint(100, -100));
    EXPECT_TRUE(knob->knobButtonDown());
    EXPECT_FLOAT_EQ(knob->knobValue(), 0.5F);
    EXPECT_EQ(changes.size(), 0);
    press(onButton);
    release(onButton);
    EXPECT_FALSE(knob->knobButtonDown());
    ASSERT_EQ(toggles.size(), 2);
    EXPECT_TRUE(toggles.at(0).at(0).toBool());
    EXPECT_FALSE(toggles.at(1).at(0).toBool());

    // Once the button is hidden, a press where it was is an ordinary press.
    knob->setKnobButtonEnabled(false);
    (void)harness.grab(200, 120);
    // The item keeps the explicit size set above although its implicit height shrinks, so this
    // point still hits it. The drag of 20 px then adds 0.05.
    press(onButton);
    move(onButton + QPoint(20, 0));
    release(onButton + QPoint(20, 0));
    EXPECT_EQ(toggles.size(), 2);
    EXPECT_FLOAT_EQ(knob->knobValue(), 0.55F);
}

TEST_F(KnobMouse, DragInsideAFlickableKeepsTheMouse)
{
    auto scene = harness.createFromText(R"(
        import QtQuick
        import IXO 1.0
        Flickable {
            width: 200; height: 120
            contentWidth: 200; contentHeight: 1000
            KestroKnob { objectName: "knob"; x: 10; y: 10 }
        })",
                                        QUrl(QStringLiteral("qrc:/data/components/KnobFlick.qml")));
    ASSERT_NE(scene, nullptr);
    // The fixture's own knob occupies the same place in the window and could take the press
    // instead.
    knob->setVisible(false);
    auto* inFlickable = scene->findChild<KestroKnob*>(QStringLiteral("knob"));
    ASSERT_NE(inFlickable, nullptr);
    inFlickable->setScreenPointer(&pointer);
    (void)harness.grab(200, 120);
    press(centre);
    for (int i = 0; i < 3; ++i) {
        // The same point is sent three times, yet each move counts as 30 px because the knob warps
        // the pointer back in between: 0.5 + 3 * 30 * 0.0025 = 0.725.
        move(centre + QPoint(0, -30)); // a fast flick upwards, held at the press position after each step
        harness.settle(5);
    }
    release(centre);
    EXPECT_FLOAT_EQ(inFlickable->knobValue(), 0.725F) << "three 30 px steps up from the centre";
    EXPECT_EQ(scene->property("contentY").toReal(), 0.0) << "the Flickable did not scroll";
}

TEST_F(KnobMouse, PointerIsHiddenDuringADragAndRestoredHoweverItEnds)
{
    const struct
    {
        const char* what;
        // A plain function pointer is enough, since the lambdas capture nothing and receive the
        // fixture as an argument.
        void (*end)(KnobMouse&);
    } endings[] = {
        {"release", [](KnobMouse& t) { t.release(t.centre + QPoint(30, 0)); }},
        {"lost grab", [](KnobMouse& t) { t.knob->ungrabMouse(); }},
        {"hidden mid-drag", [](KnobMouse& t) { t.knob->setVisible(false); }},
        {"deleted mid-drag", [](KnobMouse& t) { t.knob.reset(); }},
    };
    for (const auto& e : endings) {
        // The deleting row leaves no knob behind; a row placed after it gets a new one here.
        if (!knob) {
            knob = std::make_unique<KestroKnob>();
            knob->setParentItem(harness.window().contentItem());
            knob->setPosition(kKnobAt);
            knob->setSize(QSizeF(40, 40));
            knob->setScreenPointer(&pointer);
        }
        knob->setVisible(true);
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); // someone else's, below the knob's
        press(centre);
        move(centre + QPoint(30, 0));
        EXPECT_EQ(overrideShape(), Qt::BlankCursor) << e.what;
        e.end(*this);
        EXPECT_EQ(overrideShape(), Qt::WaitCursor) << e.what << ": the knob pops exactly its own cursor";
        QGuiApplication::restoreOverrideCursor();
        // With the wait cursor popped the stack has to be empty; a second cursor pushed by the
        // knob would show up here.
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << e.what;
        if (knob) {
            // Whatever ended the drag, a later move does not turn the knob.
            release(centre + QPoint(30, 0));
            // The value carries over from row to row, so the check compares with the value just
            // read and not with a constant.
            const float value = knob->knobValue();
            move(centre + QPoint(90, 0));
            EXPECT_FLOAT_EQ(knob->knobValue(), value) << e.what;
        }
    }
}

TEST_F(KnobMouse, WheelOverTheKnobIsTakenAndChangesNothing)
{
    auto scene = harness.createFromText(R"(
        import QtQuick
        import IXO 1.0
        Item {
            property int wheels: 0
            width: 200; height: 100
            WheelHandler { onWheel: parent.wheels++ }
            KestroKnob { objectName: "knob"; x: 10; y: 10 }
        })",
                                        QUrl(QStringLiteral("qrc:/data/components/KnobWheel.qml")));
    ASSERT_NE(scene, nullptr);
    knob->setVisible(false);
    (void)harness.grab(200, 120);
    auto* wheelKnob = scene->findChild<KestroKnob*>(QStringLiteral("knob"));
    ASSERT_NE(wheelKnob, nullptr);
    const auto wheelAt = [this](QPointF at) {
        // An angle delta of 120 is one notch of an ordinary mouse wheel.
        QWheelEvent event(at, at + QPointF(kScreenOrigin), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&harness.window(), &event);
    };
    wheelAt(QPointF(30, 30));
    EXPECT_EQ(scene->property("wheels").toInt(), 0) << "the wheel stops at the knob";
    EXPECT_FLOAT_EQ(wheelKnob->knobValue(), 0.5F);
    // The counterpart to the check above: it shows that the handler does count wheels, without
    // which the zero over the knob would prove nothing.
    wheelAt(QPointF(150, 50));
    EXPECT_EQ(scene->property("wheels").toInt(), 1) << "the handler sees a wheel beside the knob";
}

} // namespace
