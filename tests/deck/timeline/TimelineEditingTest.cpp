// Pointer editing of clips in the edit view: hit codes, moves with their carried fractions, copies, repeats, loops,
// trims, stretches, the row added at the bottom edge and the click that opens the mouse popup.
#include "EditFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sw::application::test
{
namespace
{

using engine::timeline::TimelineItem;
using C = TimelineController;

// Adds nothing to EditFixture. Unless a test calls showAt, its view starts at frame 0 with 100
// frames a pixel, and each of the three rows is 100 px high, so a y below 100 means row 0.
class EditingTest : public EditFixture
{
};

// Row 0: a clip with one repeat either side (zoom 200: left repeat 220-441, clip 441-661, right repeat 661-882).
// Row 1: a clip stretched to half speed (0-441). Row 2: a clip in grid-edit mode (0-220).
TEST_F(EditingTest, HitCodesCoverEveryBandAndCornerRepeatsIncluded)
{
    TimelineItem& looped = addClip(88200, 0);
    looped.setLeftRepeatLength(44100);
    looped.setRightRepeatLength(44100);
    // The repeat lengths are only numbers until this call builds the repeat items from them, so it
    // has to come before the lists are read.
    looped.updateRepeats(&deck);
    ASSERT_EQ(looped.leftRepeats().size(), 1u);
    ASSERT_EQ(looped.rightRepeats().size(), 1u);
    TimelineItem& stretched = addClip(0, 1);
    // Half speed doubles the length on the timeline: 44,100 source frames take 88,200, which is
    // 441 px at zoom 200.
    stretched.setStretchRatio(0.5);
    TimelineItem& grid = addClip(0, 2);
    grid.setViewFlag(kFlagGridEdit, 1);
    showAt(0, 200);
    // Hit tests work on clip views, so the views are brought up to date after the clips, flags and
    // zoom are set and before viewOf is asked for one.
    refreshViews();

    TimelineItem* left = looped.leftRepeats().front();
    TimelineItem* right = looped.rightRepeats().front();
    struct Case
    {
        TimelineItem* clip;
        int x, y, code;
        const char* what;
    };
    // The y values pick the row as well as the band: 5, 105 and 205 are the same height within
    // rows 0, 1 and 2. The x values lie two to five pixels inside an edge for handles, trims and
    // corners, and well away from it for caption and body.
    const Case cases[] = {
        {&looped, 550, 5, C::kHitCaption, "caption"},
        {&looped, 443, 5, C::kHitCaption, "a clip with left repeats has no left handle"},
        {&looped, 443, 50, C::kHitTrimIn, "left edge"},
        {&looped, 659, 50, C::kHitTrimOut, "right edge"},
        {&looped, 443, 95, C::kHitStretchLeft, "bottom-left corner"},
        {&looped, 659, 95, C::kHitStretchRight, "bottom-right corner"},
        {&looped, 550, 50, C::kHitBody, "body"},
        {&looped, 700, 50, C::kHitNothing, "beside the clip"},
        {left, 223, 5, C::kHitLeftLoop, "the outermost left repeat carries the left handle"},
        {left, 330, 5, C::kHitCaption, "a repeat's caption"},
        {left, 330, 50, C::kHitNothing, "a repeat has no body, edges or corners"},
        {left, 223, 95, C::kHitNothing, "nor stretch corners"},
        {right, 879, 5, C::kHitRightLoop, "the outermost right repeat carries the right handle"},
        {&stretched, 5, 105, C::kHitLeftLoop, "left handle"},
        {&stretched, 438, 105, C::kHitRightLoop, "right handle"},
        {&stretched, 200, 117, C::kHitCaption, "the caption's last row"},
        {&stretched, 5, 150, C::kHitTrimIn, ""},
        {&stretched, 438, 150, C::kHitTrimOut, ""},
        {&stretched, 5, 195, C::kHitStretchLeft, ""},
        {&stretched, 438, 195, C::kHitStretchRight, ""},
        {&stretched, 200, 150, C::kHitBody, ""},
        {&grid, 2, 250, C::kHitBody, "grid-edit: the whole width below the caption is body"},
        {&grid, 218, 295, C::kHitBody, ""},
        {&grid, 100, 210, C::kHitNothing, "grid-edit: nothing above"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.what);
        ClipView* view = viewOf(*c.clip);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(controller.hitTest(*view, c.x, c.y), c.code);
    }
    // The grab offset: frames from the pointer to the grabbed edge (the caption grabs 16 px inside the left edge).
    (void)controller.hitTest(*viewOf(looped), 550, 5);
    // hitTest leaves the grab offset behind as a side effect, which is why the calls above discard
    // the code. Here it is -93 px, or -18,600 frames: negative, because the grabbed point lies
    // left of the pointer.
    EXPECT_EQ(controller.grabOffset(), 200 * (441 + 16 - 550));
    (void)controller.hitTest(*viewOf(looped), 655, 50);
    // The right edge is 6 px to the right of the pointer, so the offset is +1,200 frames.
    EXPECT_EQ(controller.grabOffset(), 200 * (661 - 655));

    // The grid toolbar's buttons replace the code; the follow view hits nothing.
    callbacks.buttonClip = &grid;
    // The point tested next, y 10, is not even in the grid clip's row, so the expected code can
    // only come from the callback and not from the clip's own bands.
    callbacks.buttonCode = C::kHitMeasure;
    EXPECT_EQ(controller.hitTest(*viewOf(grid), 100, 10), C::kHitMeasure);
    callbacks.buttonClip = nullptr;
    // The same point gave the caption code in the edit view above, so only the change of mode can
    // explain the different answer.
    live.setEditMode(false);
    EXPECT_EQ(controller.hitTest(*viewOf(looped), 550, 5), C::kHitNothing);
}

// The clip's source runs 0-44,100 at one frame per pixel from 43,500: its right edge at column 600.
TEST_F(EditingTest, TrimsLeavingAHundredFramesAreRefusedAndAHundredAndOneApplied)
{
    // Worked example for the right edge: pressed at 598 it lies 2 px further right, so a move to
    // 498 asks for cut-out 43,500 + 498 + 2 = 44,000. That leaves exactly 100 frames after cut-in
    // 43,900 and is refused; one pixel less of drag leaves 101 and is taken.
    struct Case
    {
        bool cutInSide;
        int pressX, toX;
        int64_t cutIn, cutOut;
    };
    // Cut-in 43,900 (column 400). Right edge grabbed 2 px inside: cut-out = 43,502 + x. Left edge grabbed 2 px inside:
    // cut-in = 43,498 + x.
    const Case cases[] = {
        {false, 598, 498, 43900, 44100}, // 100 frames left: refused
        {false, 598, 499, 43900, 44001}, // 101: applied
        {true, 402, 503, 43900, 44100},  // 100 frames left: refused
        {true, 402, 501, 43999, 44100},  // 101: applied
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.cutInSide ? "cut-in " : "cut-out ") << c.toX);
        TimelineItem& clip = addClip(0);
        // The cut-in moves the visible left edge while the clip's position stays at 0, so at one
        // frame a pixel from 43,500 the clip covers only columns 400 to 600.
        clip.setCutIn(43900);
        showAt(43500, 1);
        refreshViews();
        press(c.pressX, 50);
        ASSERT_EQ(controller.dragMode(), c.cutInSide ? C::kHitTrimIn : C::kHitTrimOut);
        // Counted after the press, so that only refreshes asked for by the move itself are
        // compared below.
        const int refreshes = callbacks.refreshes;
        move(c.toX, 50);
        EXPECT_EQ(clip.cutIn(), c.cutIn);
        EXPECT_EQ(clip.cutOut(), c.cutOut);
        EXPECT_EQ(callbacks.refreshes, refreshes + (c.cutIn != 43900 || c.cutOut != 44100 ? 1 : 0))
            << "a refused trim asks for no refresh";
        release(c.toX, 50);
        // Each case needs an untrimmed clip alone on the row; the reference to this one must not
        // be used after this call.
        removeAll();
    }
}

TEST_F(EditingTest, TrimsMoveTheRepeatsAlong)
{
    TimelineItem& clip = addClip(10000);
    // 88,200 is twice the clip's length of 44,100, which gives two full repeats.
    clip.setRightRepeatLength(88200);
    clip.updateRepeats(&deck);
    ASSERT_EQ(clip.rightRepeats().size(), 2u);
    refreshViews();
    press(539, 50); // right edge at column 541
    move(339, 50);  // 20,000 frames shorter
    EXPECT_EQ(clip.cutOut(), 24100);
    // A repeat has to start where the pass before it ends, so the shorter clip pulls them in: the
    // first from 54,100 to 34,100, the second from 98,200 to 58,200.
    for (size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(clip.rightRepeats()[k]->cutOut(), 24100);
        EXPECT_EQ(clip.rightRepeats()[k]->position(), 10000 + static_cast<int64_t>(k + 1) * 24100);
    }
}

TEST_F(EditingTest, MovesCarrySubFrameStepsUntilTheyPassOneFrame)
{
    TimelineItem& clip = addClip(0);
    refreshViews();
    // At this zoom the clip is 176,400 px wide, so column 500 is far from its loop handles and the
    // press lands on the caption.
    showAt(0, 0.25);
    press(500, 5);
    ASSERT_EQ(controller.dragMode(), C::kHitCaption);
    // 0.25 frames a pixel: +1 px four times reaches exactly 1 (not past it); the fifth moves one frame.
    for (int x = 501; x <= 504; ++x) {
        move(x, 5);
        EXPECT_EQ(clip.position(), 0) << x;
    }
    // Exact equality is possible because 0.25 and its sums have exact binary forms. The fraction
    // must exceed 1 before a frame is taken out of it, so a full frame is still waiting here.
    EXPECT_DOUBLE_EQ(controller.dragFraction(), 1.0);
    move(505, 5);
    EXPECT_EQ(clip.position(), 1);
    // The fifth pixel made 1.25: one frame went to the position and the rest is carried into the
    // next move.
    EXPECT_DOUBLE_EQ(controller.dragFraction(), 0.25);
    // Back: -0.25 x 9 + 0.25 = -2 whole frames.
    move(496, 5);
    EXPECT_EQ(clip.position(), -1);
    release(496, 5);
}

TEST_F(EditingTest, ShiftMovesAndTrimsIgnoreTheGrid)
{
    deck.setSnapToGridEnabled(true);
    TimelineItem& clip = addClip(0);
    refreshViews();
    // The expected position is asked of the deck itself, with 15 px turned into frames (1,500 at
    // this zoom) as the last argument. The drag below covers 37 px, or 3,700 frames, so both start
    // from the same unsnapped position.
    const int64_t snapped = deck.snapItemPosition(&clip, 3700, live.length(), 15 * live.zoom());
    ASSERT_NE(snapped, 3700) << "the grid must matter for this test";
    struct Case
    {
        Qt::KeyboardModifiers modifiers;
        int64_t position;
    };
    for (const Case& c : {Case{Qt::ShiftModifier, 3700}, Case{Qt::NoModifier, snapped}}) {
        clip.setPosition(0, true);
        refreshViews();
        press(200, 5, c.modifiers);
        move(237, 5, c.modifiers);
        EXPECT_EQ(clip.position(), c.position) << c.modifiers;
        release(237, 5);
    }
    // A trim with Shift goes to the pointer's frame.
    clip.setPosition(0, true);
    refreshViews();
    press(439, 50, Qt::ShiftModifier); // right edge at 441, grabbed 200 frames inside
    move(300, 50, Qt::ShiftModifier);
    // Pointer frame 30,000 plus the 200 frames between the press and the edge.
    EXPECT_EQ(clip.cutOut(), 30200);
}

TEST_F(EditingTest, AltOnACaptionDragsANewCopyAndTheClipStays)
{
    TimelineItem& clip = addClip(10000);
    refreshViews();
    press(200, 5, Qt::AltModifier);
    // The copy exists from the press on, before any movement.
    EXPECT_EQ(deckClipCount(), 2u);
    TimelineItem* copy = controller.dragItem();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, &clip);
    move(250, 5, Qt::AltModifier);
    EXPECT_EQ(copy->position(), 15000);
    EXPECT_EQ(clip.position(), 10000);
    release(250, 5);
}

TEST_F(EditingTest, ARepeatsCaptionDragsItsSourceWithAllRepeats)
{
    TimelineItem& clip = addClip(88200);
    clip.setLeftRepeatLength(44100);
    clip.setRightRepeatLength(44100);
    clip.updateRepeats(&deck);
    showAt(0, 200);
    refreshViews();
    press(750, 5); // the right repeat's caption
    EXPECT_EQ(controller.dragItem(), &clip);
    // The drag starts from the source's position and not from the pressed repeat's, which is
    // 132,300. The 10 px move then adds 2,000 frames to the source, and both repeats shift by the
    // same amount.
    EXPECT_EQ(controller.dragPosition(), 88200);
    move(760, 5);
    EXPECT_EQ(clip.position(), 90200);
    EXPECT_EQ(clip.leftRepeats().front()->position(), 46100);
    EXPECT_EQ(clip.rightRepeats().front()->position(), 134300);
    release(760, 5);
}

TEST_F(EditingTest, OverlappingClipsTheLaterOneIsDragged)
{
    TimelineItem& first = addClip(0);
    TimelineItem& later = addClip(0);
    refreshViews();
    // Both clips cover columns 0 to 441 of the same row, so the press hits both and the one added
    // last must win.
    press(200, 5);
    EXPECT_EQ(controller.dragItem(), &later);
    move(210, 5);
    EXPECT_EQ(later.position(), 1000);
    EXPECT_EQ(first.position(), 0);
    release(210, 5);
}

TEST_F(EditingTest, LoopLengthsFollowTheHandlesAndNeverGoBelowZero)
{
    TimelineItem& clip = addClip(30000); // columns 300-741
    refreshViews();
    press(738, 5);
    ASSERT_EQ(controller.dragMode(), C::kHitRightLoop);
    // The length is measured from the press, not from the clip's edge at 741: 100 px make 10,000
    // frames. That is shorter than the clip, yet it still makes one repeat.
    move(838, 5);
    EXPECT_EQ(clip.rightRepeatLength(), 10000);
    EXPECT_EQ(clip.rightRepeats().size(), 1u);
    // 138 px left of the press would be -13,800 frames; the length stops at 0 and the repeat goes
    // away within the same drag.
    move(600, 5);
    EXPECT_EQ(clip.rightRepeatLength(), 0);
    EXPECT_TRUE(clip.rightRepeats().empty());
    release(600, 5);

    // The first drag changed the repeats, so the views are renewed before the left handle is
    // pressed.
    refreshViews();
    press(303, 5);
    ASSERT_EQ(controller.dragMode(), C::kHitLeftLoop);
    move(303, 5);
    EXPECT_EQ(clip.leftRepeatLength(), 0) << "a press without movement adds no loop";
    move(203, 5);
    EXPECT_EQ(clip.leftRepeatLength(), 10000);
    EXPECT_EQ(clip.leftRepeats().size(), 1u);
    move(403, 5);
    EXPECT_EQ(clip.leftRepeatLength(), 0);
    release(403, 5);
}

TEST_F(EditingTest, StretchCornersKeepTheOppositeEdge)
{
    struct Case
    {
        bool leftCorner;
        int64_t position;
        int pressX, toX;
    };
    // 100 px of drag at 100 frames a pixel: the clip grows from 44,100 to 54,100 timeline frames.
    for (const Case& c : {Case{false, 0, 438, 538}, Case{true, 50000, 503, 403}}) {
        SCOPED_TRACE(c.leftCorner ? "left corner" : "right corner");
        TimelineItem& clip = addClip(c.position);
        // A loop of a single frame is enough to create one repeat, which is then checked for
        // taking over the new ratio and position.
        clip.setRightRepeatLength(1);
        clip.updateRepeats(&deck);
        refreshViews();
        const int64_t left = clip.timelineStart();
        // Taken before the press, as the edge opposite the dragged corner must still be here
        // afterwards.
        const int64_t right = left + clip.timelineLength();
        press(c.pressX, 95);
        ASSERT_EQ(controller.dragMode(), c.leftCorner ? C::kHitStretchLeft : C::kHitStretchRight);
        move(c.toX, 95);
        EXPECT_NEAR(clip.stretchRatio(), 44100.0 / 54100.0, 1e-12);
        if (c.leftCorner) {
            // The stretched ends are rounded to whole frames, hence the tolerance of one.
            EXPECT_NEAR(clip.timelineStart() + clip.timelineLength(), right, 1);
            EXPECT_NEAR(clip.timelineStart(), right - 54100, 1);
        } else {
            EXPECT_EQ(clip.timelineStart(), left);
            EXPECT_NEAR(clip.timelineLength(), 54100, 1);
        }
        TimelineItem* repeat = clip.rightRepeats().front();
        EXPECT_EQ(repeat->stretchRatio(), clip.stretchRatio());
        // The repeat follows one stretched pass later, about 54,100 frames after the clip.
        EXPECT_EQ(repeat->position(), clip.position() + static_cast<int64_t>(44100 / clip.stretchRatio()));

        // Past the opposite edge the ratio would turn negative: nothing changes.
        const double ratio = clip.stretchRatio();
        const int64_t position = clip.position();
        // 700 px are 70,000 frames, more than the 54,100 the clip now covers, so the corner would
        // cross the opposite edge.
        move(c.leftCorner ? c.toX + 700 : c.toX - 700, 95);
        EXPECT_EQ(clip.stretchRatio(), ratio);
        EXPECT_EQ(clip.position(), position);
        release(0, 95);
        removeAll();
    }
}

TEST_F(EditingTest, TheBottomEdgeAddsARowUpToTheHighestRowPlusTwo)
{
    TimelineItem& clip = addClip(0, 0);
    TimelineItem& other = addClip(50000, 1);
    refreshViews();
    // The pointer first moves inside the view without a button, so that the controller knows it is
    // inside before the drag nears the edge; the second half asserts this state.
    move(500, 150); // well inside
    press(200, 5);
    move(210, 290);
    EXPECT_EQ(warps.size(), 0u) << "rows 0 and 1 used: 4 rows would exceed the highest + 2";
    EXPECT_DOUBLE_EQ(controller.animationTarget().rowsVisible(), 3);
    release(210, 290);

    // The first drag moved this clip, so it goes back to row 0, where the press at y 5 expects it.
    // With the other clip on row 2 the limit becomes 2 + 2 = 4 rows.
    clip.setRow(0);
    other.setRow(2);
    refreshViews();
    move(500, 150);
    ASSERT_TRUE(controller.isPointerInside());
    press(200, 5);
    move(210, 290); // the bottom 15 px
    EXPECT_DOUBLE_EQ(controller.animationTarget().rowsVisible(), 4);
    ASSERT_EQ(warps.size(), 1u);
    // Four rows in 300 px are 75 px each. The pointer goes from 290 to 215, and 215 / 75 falls in
    // row 2.
    EXPECT_EQ(warps[0], -75) << "up by one new row height";
    EXPECT_EQ(clip.row(), 2) << "the pointer, 75 px up, is over row 2 of 4";
    clock.advance(499);
    // Advancing the clock alone moves nothing; the controller reads the time when its timer fires,
    // so each step needs both calls.
    controller.animationTimerFired();
    EXPECT_TRUE(controller.isAnimating()) << "500 ms";
    clock.advance(2);
    controller.animationTimerFired();
    EXPECT_FALSE(controller.isAnimating());
    EXPECT_DOUBLE_EQ(live.rowsVisible(), 4);

    // The highest row is still 2: 5 rows would exceed it by 3.
    refreshViews();
    move(220, 290);
    EXPECT_DOUBLE_EQ(controller.animationTarget().rowsVisible(), 4);
    EXPECT_EQ(warps.size(), 1u);
    EXPECT_FALSE(controller.isAnimating());
    release(220, 290);
}

TEST_F(EditingTest, ABodyClickOpensThePopupOnceAndGridPressesOpenNone)
{
    TimelineItem& clip = addClip(0);
    refreshViews();
    click(200, 50);
    ASSERT_EQ(callbacks.menus.size(), 1u);
    EXPECT_TRUE(callbacks.menus[0].open);
    EXPECT_EQ(callbacks.menus[0].x, 200);
    EXPECT_EQ(controller.popupClip(), &clip);
    EXPECT_TRUE(controller.isPopupOpen());
    EXPECT_FALSE(notifications.tracking) << "the pointer line rests while the popup is open";

    click(210, 50);
    ASSERT_EQ(callbacks.menus.size(), 2u);
    // The callback is still called for the second click, but with the open flag off.
    EXPECT_FALSE(callbacks.menus[1].open) << "a second click while the popup is open shows nothing new";

    // The controller isn't told of the closing. It finds out on the next pointer move, which also
    // turns the pointer tracking back on.
    callbacks.popupShown = false; // the user closed it
    move(220, 50);
    EXPECT_FALSE(controller.isPopupOpen());
    EXPECT_TRUE(notifications.tracking);

    // A clip in grid-edit mode or showing lanes opens no popup; nor do the caption and empty space.
    click(200, 5);
    // Column 700 is past the clip's right edge at 441, so this click meets empty space.
    click(700, 50);
    clip.setViewFlag(kFlagLanesShown, 1);
    click(200, 50);
    // The count stays at 2, so these clicks don't reach the menu callback at all, unlike the
    // second click above.
    EXPECT_EQ(callbacks.menus.size(), 2u);
}

} // namespace
} // namespace sw::application::test
