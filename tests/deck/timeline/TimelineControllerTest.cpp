// The controller's views: zoom buttons, the 120 ms animation, wheel, the right- and middle-button drags, switching
// between the follow and the edit view, centring, the jog and the edge scroll while a clip is dragged.
#include "deck/timeline/TimelineController.h"
#include "DeckFixture.h"
#include "TimelineFakes.h"
#include "engine/timeline/TimelineContainer.h"
#include "engine/timeline/TimelineItem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace sw::application::test
{
namespace
{

// Drives the controller without a deck. Time stands still until a test moves the manual clock, and
// the tests call animationTimerFired() themselves, so an animation can be examined at an exact
// millisecond.
class ControllerTest : public ::testing::Test
{
  protected:
    ControllerTest()
        : live(-100000, 377818, 500, 250, false, 150, 0, true, 0, 1.0, 0)
        , controller(&callbacks, &live, nullptr, &notifications, clock.clock())
    {
        // The pixel arithmetic of the tests rests on this width: zoom is length / 300, so a length
        // of 135,000 frames is 450 frames per pixel.
        controller.setWidth(300);
        controller.setHeight(200);
        clock.set(1000); // well past the construction, so that the first animation starts at once
    }

    // Lets the running animation end.
    void finishAnimation()
    {
        // One millisecond past the 120 ms duration. Moving the clock alone ends nothing; the timer
        // call after it applies the target and clears isAnimating().
        clock.advance(121);
        controller.animationTimerFired();
    }

    // The controller is built from pointers to the members above it and from the clock, so it must
    // stay declared last: members are constructed in this order and destroyed in reverse.
    ManualClock clock;
    FakeControllerCallbacks callbacks;
    FakeNotifications notifications;
    TimelineViewport live;
    TimelineController controller;
};

// Each case clicks once, checks the target before any time passes, then lets the animation end and
// checks that the live viewport and the follow view both arrived there.
TEST_F(ControllerTest, ZoomButtonsStepByHundredsWithTenAsTheFloor)
{
    struct Case
    {
        bool in;
        double from, to;
    };
    // A step goes to the next multiple of 100 strictly beyond the current zoom, so 450 gives 400
    // but 400 gives 300. Below 100 the next multiple would be 0, so 100 and 50 both land on 10,
    // and 10 stays. Zooming out from 10 returns to 100.
    for (const Case& c : {Case{true, 450, 400}, Case{true, 400, 300}, Case{true, 300, 200}, Case{true, 200, 100},
                          Case{true, 100, 10}, Case{true, 50, 10}, Case{true, 10, 10}, Case{false, 450, 500},
                          Case{false, 500, 600}, Case{false, 10, 100}}) {
        SCOPED_TRACE(testing::Message() << (c.in ? "in " : "out ") << c.from);
        // Sets the live zoom behind the controller's back. The step has to start from this live
        // value and not from the remembered one: in the first zoom-out case the follow view still
        // holds 10 from the case before, yet 450 must go to 500.
        live.setLength(300 * c.from);
        // The timeline position shown at the anchor column, taken before the click to compare with
        // the one after the animation.
        const double anchorPosition = live.start() + live.zoom() * live.anchor();
        if (c.in)
            controller.zoomIn();
        else
            controller.zoomOut();
        EXPECT_DOUBLE_EQ(controller.animationTarget().zoom(), c.to);
        finishAnimation();
        EXPECT_FALSE(controller.isAnimating());
        EXPECT_DOUBLE_EQ(live.zoom(), c.to);
        EXPECT_NEAR(live.start() + live.zoom() * live.anchor(), anchorPosition, 1e-6) << "the anchor column stays";
        EXPECT_DOUBLE_EQ(controller.followView().zoom(), c.to) << "the follow view remembers its zoom";
    }
}

TEST_F(ControllerTest, ZoomResetGivesFourHundredFiftyFramesPerPixel)
{
    controller.zoomReset();
    finishAnimation();
    EXPECT_DOUBLE_EQ(live.length(), 135000);
}

// The first click at t = 1000 fixes the end at t = 1120. A restart by the second click at t = 1050
// would move the end to 1170, so the checks at 1119 and 1121 tell the two apart.
TEST_F(ControllerTest, ASecondClickWithinTheAnimationKeepsItsStartTime)
{
    live.setLength(300 * 450);
    controller.zoomOut(); // 500, at t = 1000
    clock.advance(50);
    controller.animationTimerFired();
    EXPECT_TRUE(controller.isAnimating());
    controller.zoomOut(); // from the zoom reached so far to the next hundred, still ending at t = 1120
    const double target = controller.animationTarget().zoom();
    // Only a whole hundred is required, because the zoom that the second click starts from depends
    // on the easing curve.
    EXPECT_EQ(std::fmod(target, 100.0), 0.0);
    clock.set(1119);
    controller.animationTimerFired();
    EXPECT_TRUE(controller.isAnimating());
    clock.set(1121);
    controller.animationTimerFired();
    EXPECT_FALSE(controller.isAnimating()) << "the animation ends 120 ms after the first click";
    EXPECT_DOUBLE_EQ(live.zoom(), target);
}

// After 16 of the 120 ms the zoom must lie strictly between both ends. The exact value is left
// open, so the easing curve can change without breaking this test.
TEST_F(ControllerTest, AnimationStepsEaseFromTheStartTowardsTheTarget)
{
    live.setLength(300 * 450);
    controller.zoomOut();
    // Counted after the click, so that only the timer step is measured: it must change the
    // viewport once, however many of its values move, and ask for one repaint.
    const int repaints = callbacks.repaints;
    const int changes = live.changeCount();
    clock.advance(16);
    controller.animationTimerFired();
    EXPECT_GT(live.zoom(), 450);
    EXPECT_LT(live.zoom(), 500);
    EXPECT_EQ(callbacks.repaints, repaints + 1);
    EXPECT_EQ(live.changeCount(), changes + 1);
}

TEST_F(ControllerTest, WheelScrollsRowsInTheEditViewOnly)
{
    live.setRowsVisible(4);
    controller.wheel(-120);
    EXPECT_FALSE(controller.isAnimating()) << "the follow view ignores the wheel";
    EXPECT_DOUBLE_EQ(controller.animationTarget().firstRow(), 0);

    controller.setEditMode(true);
    finishAnimation();
    // Set again after the switch, so that the expected scroll does not depend on the row count the
    // switch left behind. The 0.96 rows below are 0.24 of these four rows.
    live.setRowsVisible(4);
    clock.advance(200);
    controller.wheel(-120);
    EXPECT_NEAR(controller.animationTarget().firstRow(), 0.96, 1e-12);
    finishAnimation();
    EXPECT_NEAR(live.firstRow(), 0.96, 1e-12);

    clock.advance(200);
    // Ten times the earlier delta in the other direction, far more than the 0.96 rows there are to
    // scroll back.
    controller.wheel(1200);
    EXPECT_DOUBLE_EQ(controller.animationTarget().firstRow(), 0) << "no scrolling above row 0";
}

// Leaves at t = 1000 and turns back at t = 1050. The way back still ends at t = 1120, so it has
// only the remaining 70 ms. The controller's own mode changes at once, while the live viewport's
// flags and length are checked only after the end.
TEST_F(ControllerTest, SwitchingBackBeforeTheAnimationEndsHeadsBackWithoutRestartingTheClock)
{
    controller.setEditMode(true);
    EXPECT_TRUE(live.editMode()) << "the edit view's flag and expanded rows take effect at once";
    EXPECT_FALSE(live.collapsedRows());
    EXPECT_TRUE(controller.isEditMode());
    clock.advance(50);
    controller.animationTimerFired();
    controller.setEditMode(false);
    EXPECT_FALSE(controller.isEditMode());
    clock.set(1119);
    controller.animationTimerFired();
    EXPECT_TRUE(controller.isAnimating());
    clock.set(1121);
    controller.animationTimerFired();
    EXPECT_FALSE(controller.isAnimating());
    EXPECT_FALSE(live.editMode());
    EXPECT_TRUE(live.collapsedRows());
    EXPECT_DOUBLE_EQ(live.length(), controller.followView().length());
}

// A zoom reset in the edit view must not leak into the follow view, nor may a visit to the follow
// view overwrite the edit view's 450.
TEST_F(ControllerTest, EachViewRemembersItsOwnZoom)
{
    controller.setEditMode(true);
    finishAnimation();
    clock.advance(200);
    controller.zoomReset();
    finishAnimation();
    EXPECT_DOUBLE_EQ(controller.editView().zoom(), 450);
    controller.setEditMode(false);
    finishAnimation();
    EXPECT_DOUBLE_EQ(live.length(), 400000) << "the follow view's own length";
    controller.setEditMode(true);
    finishAnimation();
    EXPECT_DOUBLE_EQ(live.zoom(), 450);
}

TEST_F(ControllerTest, RightDragZoomsAroundThePointerAndPansInTheEditView)
{
    // Follow view: 10 px down lengthens the view by 10 % and keeps the play position at column 150.
    live.setPlayPosition(2000000, true);
    // Column 150 is the middle of the 300 columns. At 440,000 frames the zoom is about 1,466.7, so
    // the start has to become 2,000,000 - 220,000 = 1,780,000 for the play position to stay there.
    controller.pointerPressed(Qt::RightButton, 150, 50);
    controller.pointerMoved(150, 60);
    EXPECT_NEAR(live.length(), 400000 * 1.1, 1e-6) << "10 % longer than the follow view's own length";
    EXPECT_NEAR(controller.followView().length(), 400000 * 1.1, 1e-6);
    EXPECT_NEAR((2000000 - live.start()) / live.zoom(), 150, 1e-6);
    EXPECT_GT(callbacks.repaints, 0);
    controller.pointerReleased(Qt::RightButton, 150, 60);

    // Edit view: dragging right by 10 px moves the content right by 10 columns.
    controller.setEditMode(true);
    finishAnimation();
    const double start = live.start();
    const double zoom = live.zoom();
    // Only x changes in the first move, so the length stays and the start falls by 10 columns'
    // worth of frames. The anchor follows the pointer to column 110.
    controller.pointerPressed(Qt::RightButton, 100, 50);
    controller.pointerMoved(110, 50);
    EXPECT_NEAR(live.start(), start - 10 * zoom, 1e-6);
    EXPECT_DOUBLE_EQ(live.anchor(), 110);

    // A drag far upwards stops at width / 30 frames.
    controller.pointerMoved(110, -100000);
    EXPECT_DOUBLE_EQ(live.length(), 300.0 / 30);
}

// The same drag is tried in both views: the follow view must ignore it, and the edit view takes
// its row count from the vertical movement.
TEST_F(ControllerTest, MiddleDragZoomsRowsInTheEditView)
{
    controller.pointerPressed(Qt::MiddleButton, 10, 100);
    controller.pointerMoved(10, 160);
    EXPECT_DOUBLE_EQ(live.rowsVisible(), 1) << "the follow view keeps its one row";
    EXPECT_TRUE(live.collapsedRows());
    controller.pointerReleased(Qt::MiddleButton, 10, 160);

    controller.setEditMode(true);
    finishAnimation();
    controller.pointerPressed(Qt::MiddleButton, 10, 100);
    controller.pointerMoved(10, 160);
    EXPECT_DOUBLE_EQ(live.rowsVisible(), 2);
    controller.pointerMoved(10, -1000);
    EXPECT_DOUBLE_EQ(live.rowsVisible(), 1) << "at least one row";
    // One visible row is not the same as collapsed rows; the edit view keeps them expanded even at
    // its minimum.
    EXPECT_FALSE(live.collapsedRows());
}

// Centring skips the animation: the live viewport has the new start and one repaint has been asked
// for without the clock moving or the timer firing.
TEST_F(ControllerTest, CentreOnMovesTheEditView)
{
    controller.setEditMode(true);
    finishAnimation();
    const int repaints = callbacks.repaints;
    controller.centreOn(10000000);
    EXPECT_DOUBLE_EQ(controller.editView().start(), 10000000 - controller.editView().length() / 2);
    EXPECT_DOUBLE_EQ(live.start(), controller.editView().start());
    EXPECT_EQ(callbacks.repaints, repaints + 1);
}

TEST(TimelineControllerJog, AmountScalesWithZoomUpToEightHundred)
{
    struct Case
    {
        int dx;
        double zoom;
        int amount;
    };
    // The cases fit -dx * min(zoom, 800) / 3 with the fraction dropped: 3 at 1,200 gives -3 * 800
    // / 3 = -800, and 1 at 10 gives -3. At zoom 1 a single pixel comes to a third and so to 0.
    for (const Case& c : {Case{3, 1200, -800}, Case{3, 800, -800}, Case{3, 300, -300}, Case{-2, 150, 100},
                          Case{1, 1, 0}, Case{1, 10, -3}})
        EXPECT_EQ(TimelineController::jogAmount(c.dx, c.zoom), c.amount) << c.dx << " at " << c.zoom;
}

// With a deck's timeline and its clips.
class ControllerDeckTest : public DeckFixture
{
  protected:
    ControllerDeckTest()
        : live(0, 300000, 300, 200, false, 150, 0, true, 0, 1.0, 0)
        , controller(&callbacks, &live, nullptr, &notifications, clock.clock())
    {
        controller.setWidth(300);
        controller.setHeight(200);
        controller.setContainer(&deck);
        clock.set(1000);
    }
    // The deck belongs to the base class and outlives the controller, so the controller is
    // detached here while both still exist.
    ~ControllerDeckTest() override { controller.setContainer(nullptr); }

    ManualClock clock;
    FakeControllerCallbacks callbacks;
    FakeNotifications notifications;
    TimelineViewport live;
    TimelineController controller;
};

TEST_F(ControllerDeckTest, LeftButtonHoldsTheJogInTheFollowViewOnly)
{
    int32_t dx = 3;
    int32_t dy = 0;
    controller.mouseEvent(&dx, &dy);
    EXPECT_EQ(deck.jogInput().pendingEvents(), 0) << "no jog without the button";

    controller.pointerPressed(Qt::LeftButton, 10, 10);
    EXPECT_TRUE(controller.isJogTouched());
    // Read after the press, so that anything the press itself queues is not mistaken for the
    // movement's event.
    const int touched = deck.jogInput().pendingEvents();
    controller.mouseEvent(&dx, &dy);
    EXPECT_EQ(deck.jogInput().pendingEvents(), touched + 1);
    controller.pointerReleased(Qt::LeftButton, 10, 10);
    EXPECT_FALSE(controller.isJogTouched());

    controller.setEditMode(true);
    clock.advance(121);
    controller.animationTimerFired();
    controller.pointerPressed(Qt::LeftButton, 10, 10);
    EXPECT_FALSE(controller.isJogTouched()) << "the edit view's left button edits clips";
    controller.pointerReleased(Qt::LeftButton, 10, 10);
}

TEST_F(ControllerDeckTest, EdgeScrollMovesTheViewTheClipAndItsRepeatsTogether)
{
    engine::timeline::TimelineItem& clip = addClip(1000000);
    clip.setRightRepeatLength(44100);
    clip.updateRepeats(&deck);
    ASSERT_FALSE(clip.rightRepeats().empty());
    // Held by pointer across the scroll below, so the scroll has to shift this existing repeat and
    // keep its distance to the clip.
    engine::timeline::TimelineItem* repeat = clip.rightRepeats().front();
    const int64_t repeatStart = repeat->position();

    controller.setEditMode(true);
    clock.advance(121);
    controller.animationTimerFired();
    // Setting the live length alone does not reach the edit view's remembered zoom. Starting at
    // 1,050 and clicking once gives the round 1,000 and stores it there.
    live.setLength(300 * 1050.0);
    clock.advance(200);
    controller.zoomIn(); // 1,000 frames per pixel, kept by the edit view when the animation ends
    clock.advance(121);
    controller.animationTimerFired();
    ASSERT_DOUBLE_EQ(controller.editView().zoom(), 1000);

    // The pointer is placed before the drag starts, so the first timer call already finds it 60
    // pixels deep in the left edge zone.
    controller.pointerMoved(40, 50);
    controller.startClipDrag(&clip, 0, 1000000);
    const double start = live.start();
    const int refreshes = callbacks.refreshes;
    clock.advance(10);
    controller.animationTimerFired();
    // 0.5 x 1,000 x (100 - 40) / 100 = 300 frames per ms, over 10 ms.
    EXPECT_NEAR(live.start(), start - 3000, 1e-6);
    EXPECT_EQ(clip.position(), 1000000 - 3000);
    EXPECT_EQ(controller.dragPosition(), 1000000 - 3000);
    EXPECT_EQ(repeat->position(), repeatStart - 3000);
    EXPECT_EQ(callbacks.refreshes, refreshes + 1);

    // The right zone moves forward; the middle does nothing.
    controller.pointerMoved(280, 50);
    clock.advance(10);
    controller.animationTimerFired();
    EXPECT_EQ(clip.position(), 1000000 - 3000 + 4000) << "0.5 x 1,000 x 80 / 100 x 10 ms";
    // Column 150 is 150 pixels from either edge and so outside both 100-pixel zones. The clip
    // stays at 1,000,000 - 3,000 + 4,000 = 1,001,000.
    controller.pointerMoved(150, 50);
    clock.advance(10);
    controller.animationTimerFired();
    EXPECT_EQ(clip.position(), 1000000 + 1000);

    // The follow view does not scroll.
    controller.endClipDrag();
    controller.setEditMode(false);
    clock.advance(121);
    controller.animationTimerFired();
    // Column 10 would be deep in the left zone, so a clip that stays put shows that the view mode,
    // not the pointer, prevents the scroll.
    controller.pointerMoved(10, 50);
    controller.startClipDrag(&clip, 0, 0);
    clock.advance(10);
    controller.animationTimerFired();
    EXPECT_EQ(clip.position(), 1000000 + 1000);
    controller.endClipDrag();
}

TEST_F(ControllerDeckTest, LeavingTheEditViewClearsGridEditAndLanesOfEveryClip)
{
    engine::timeline::TimelineItem& a = addClip(0);
    engine::timeline::TimelineItem& b = addClip(100000, 1);
    std::vector<engine::timeline::TimelineClipRecord> records;
    // Gives the controller's fake notifications a record of both clips before the mode changes.
    deck.clipRecords(records);
    for (const auto& record : records)
        notifications.add(record);
    a.setViewFlag(kFlagGridEdit, 1);
    b.setViewFlag(kFlagLanesShown, 1);
    b.setViewFlag(kFlagMeasureMode, 1);

    controller.setEditMode(true);
    EXPECT_EQ(a.viewFlag(kFlagGridEdit), 1) << "entering the edit view changes no clip";
    // The flags are checked straight after the call: clearing them does not wait for the animation
    // back to the follow view.
    controller.setEditMode(false);
    EXPECT_EQ(a.viewFlag(kFlagGridEdit), 0);
    EXPECT_EQ(b.viewFlag(kFlagLanesShown), 0);
    EXPECT_EQ(b.viewFlag(kFlagMeasureMode), 1) << "other flags stay";
}

} // namespace
} // namespace sw::application::test
