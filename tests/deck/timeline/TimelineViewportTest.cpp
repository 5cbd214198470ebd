// The viewport: zoom around the anchor column, bounds, following the play position, rows, the repaint countdown and
// the pointer conversion.
#include "deck/timeline/TimelineViewport.h"

#include <gtest/gtest.h>

namespace sw::application
{
namespace
{

// Builds a view 200 pixels high that shows one row from row 0. Zoom is length divided by width, so
// the default 300 columns at length 400,000 give about 1,333 frames per column. The tests pass
// other widths or anchors where these matter.
TimelineViewport view(double start, double length, double width = 300, double anchor = 150)
{
    return TimelineViewport(start, length, width, 200, false, anchor, 0, false, 0, 1.0, 0.0);
}

TEST(TimelineViewport, SetLengthKeepsThePositionUnderTheAnchorColumn)
{
    // The expected start is the anchor's position minus the new zoom times the anchor column. For
    // the second case the anchor shows 1000 + 200,000 = 201,000; at length 200,000 it lies 100,000
    // frames into the view, so the start becomes 101,000. With the anchor at column 0 the start
    // stays put.
    struct Case
    {
        double start, length, anchor, newLength;
        double expectedStart;
    };
    // Column 150 of 300 at length 400,000 shows 200,000 frames after the start.
    for (const Case& c : {Case{0, 400000, 150, 800000, -200000}, Case{1000, 400000, 150, 200000, 101000},
                          Case{0, 300, 0, 600, 0}, Case{-5000, 0, 150, 1000, -5000}}) {
        SCOPED_TRACE(testing::Message() << c.start << " " << c.length << " -> " << c.newLength);
        TimelineViewport v = view(c.start, c.length, 300, c.anchor);
        const double anchorPosition = c.start + c.length / 300 * c.anchor;
        v.setLength(c.newLength);
        EXPECT_DOUBLE_EQ(v.start(), c.expectedStart);
        EXPECT_DOUBLE_EQ(v.length(), c.newLength);
        // A length of 0 has no zoom to preserve: the last case keeps its start of -5000, so the
        // column under the anchor shows another position afterwards and this check would fail.
        if (c.length != 0)
            EXPECT_DOUBLE_EQ(v.start() + v.zoom() * c.anchor, anchorPosition);
    }
}

TEST(TimelineViewport, BoundsRaiseTheStartAndShortenTheLengthButNeverBelowZero)
{
    TimelineViewport v = view(0, 50000);
    v.setBounds(-10000, 100000);
    v.setStart(-20000);
    EXPECT_DOUBLE_EQ(v.start(), -10000);
    // Growing about the anchor would carry the view beyond both bounds; the check below holds the
    // end, start plus length, to exactly 100,000.
    v.setLength(200000);
    EXPECT_DOUBLE_EQ(v.start() + v.length(), 100000) << "the view ends at the upper bound";

    // A start past the upper bound leaves an empty view, not a negative length.
    v.setStart(150000);
    EXPECT_DOUBLE_EQ(v.length(), 0);

    // Both bounds 0: unbounded, also for a negative start.
    TimelineViewport free = view(-70000, 1000);
    // No setter has run on this view, so the bounds are applied by hand. Were the two zeros taken
    // as real limits, the start would be raised to 0 and the length cut to 0.
    free.applyBounds();
    EXPECT_DOUBLE_EQ(free.start(), -70000);
    EXPECT_DOUBLE_EQ(free.length(), 1000);
}

TEST(TimelineViewport, FollowingPlacesThePlayPositionAtTheAnchorOnlyInTheFollowView)
{
    TimelineViewport follow = view(0, 400000);
    // The zoom is 400,000 / 300 and the anchor is column 150, so the start must land 200,000
    // frames before the play position, at 800,000.
    follow.setPlayPosition(1000000, true);
    EXPECT_EQ(follow.playPosition(), 1000000);
    EXPECT_DOUBLE_EQ(follow.start(), 1000000 - 400000.0 / 300 * 150);

    // Edit mode wins over the follow flag: the position is stored but the view does not move.
    TimelineViewport edit = view(5, 400000);
    edit.setEditMode(true);
    edit.setPlayPosition(1000000, true);
    EXPECT_EQ(edit.playPosition(), 1000000);
    EXPECT_DOUBLE_EQ(edit.start(), 5);

    TimelineViewport notFollowing = view(5, 400000);
    notFollowing.setPlayPosition(1000000, false);
    EXPECT_DOUBLE_EQ(notFollowing.start(), 5);
}

TEST(TimelineViewport, RowsTouchingTheView)
{
    TimelineViewport v = view(0, 1000);
    // One visible row from 2.5 covers 2.5 to 3.5. That cuts through rows 2 and 3, hence a span of
    // 2, while row 1 ends at 2 and row 4 begins beyond the view.
    v.setFirstRow(2.5);
    v.setRowsVisible(1);
    EXPECT_EQ(v.visibleRowSpan(), 2);
    struct Case
    {
        double row;
        bool visible;
    };
    for (const Case& c : {Case{1, false}, Case{2, true}, Case{3, true}, Case{4, false}})
        EXPECT_EQ(v.isRowVisible(c.row), c.visible) << "row " << c.row;
    v.setCollapsedRows(true);
    EXPECT_FALSE(v.isRowVisible(3)) << "collapsed rows all count as row 0, which lies above first row 2.5";
    v.setFirstRow(0);
    EXPECT_TRUE(v.isRowVisible(5));
}

TEST(TimelineViewport, CountdownGivesAFewFramesAndNeverStaysNegative)
{
    TimelineViewport v;
    // The order matters: the take on an unmarked viewport gives -1, and the mark that follows must
    // bring the count back to 0 before the ten marks below are counted.
    EXPECT_EQ(v.takeChange(), -1);
    EXPECT_EQ(v.markChanged(), 0) << "a renderer that puts back its negative take leaves the count at 0";
    for (int i = 0; i < 10; ++i)
        v.markChanged();
    EXPECT_EQ(v.changeCount(), 10);
    TimelineViewport copy = v;
    EXPECT_EQ(copy.changeCount(), 10) << "the count travels with a copy";
}

TEST(TimelineViewport, ZeroWidthGivesZeroZoomNotNaN)
{
    TimelineViewport v = view(100, 5000, 0);
    EXPECT_EQ(v.zoom(), 0.0);
    // With a zoom of 0 the anchor column adds nothing to the start, so changing the length leaves
    // it at 100; for the same reason pointer column 50 maps to the start itself.
    v.setLength(10000);
    EXPECT_DOUBLE_EQ(v.start(), 100);
    EXPECT_EQ(v.pointerToTimeline(50, 0, false).position, 100);
}

TEST(TimelineViewport, PointerToTimelineAndTheWithinRowFraction)
{
    // Without withinRow the row is y divided by the row height, plus the first row. With it, the
    // whole part is the row under the pointer and the fraction runs over the part below a 21 pixel
    // caption: at y 160.5 in rows of 100 pixels, 39.5 of the remaining 79 pixels give 0.5. Rows no
    // taller than the caption have no such part, and the fraction is then 0 instead of a division
    // by zero or a negative number.
    struct Case
    {
        double height, rowsVisible, firstRow, x, y;
        bool withinRow;
        int64_t position;
        float row;
    };
    // Zoom 10 frames per pixel, start 1000.
    for (const Case& c : {
             Case{200, 2, 0, 7.9, 0, false, 1079, 0.0f},    // truncated toward zero
             Case{200, 2, 0, 0, 150, false, 1000, 1.5f},    // rows of 100 px
             Case{200, 2, 0, 0, 100 + 21, true, 1000, 1.0f}, // the top of the row's value part
             Case{200, 2, 0, 0, 100 + 21 + 79 / 2.0, true, 1000, 1.5f},
             Case{200, 2, 0, 0, 105, true, 1000, 1.0f},     // inside the caption strip: clamped to 0
             Case{200, 2, 0.5, 0, 0, false, 1000, 0.5f},    // scrolled half a row
             Case{40, 2, 0, 0, 30, true, 1000, 1.0f},       // rows of 20 px: no room below the caption
             Case{21, 1, 0, 0, 10, true, 1000, 0.0f},       // a row exactly the caption's height
         }) {
        SCOPED_TRACE(testing::Message() << c.height << " " << c.rowsVisible << " " << c.y);
        TimelineViewport v(1000, 3000, 300, c.height, true, 150, 0, false, 0, c.rowsVisible, c.firstRow);
        const auto result = v.pointerToTimeline(c.x, c.y, c.withinRow);
        EXPECT_EQ(result.position, c.position);
        EXPECT_NEAR(result.row, c.row, 1e-5);
    }
}

TEST(TimelineViewport, ClipRectangleFollowsZoomRowsAndScroll)
{
    TimelineViewport v(1000, 3000, 300, 200, true, 150, 0, false, 0, 2, 0.5);
    // The zoom is 10 and rows are 100 pixels high, so the clip spans (2000 - 1000) / 10 = 100 to
    // 100 + 500 / 10 = 150 across, and starts (1 - 0.5) * 100 = 50 pixels down.
    const auto rect = v.clipRect(2000, 500, 1);
    EXPECT_DOUBLE_EQ(rect.left, 100);
    EXPECT_DOUBLE_EQ(rect.right, 150);
    EXPECT_DOUBLE_EQ(rect.top, 100 - 50);
    EXPECT_DOUBLE_EQ(rect.bottom, 150);
    v.setCollapsedRows(true);
    // Row 3 is placed as row 0 when collapsed: (0 - 0.5) * 100 = -50.
    EXPECT_DOUBLE_EQ(v.clipRect(2000, 500, 3).top, -50);
}

TEST(TimelineViewport, NegativeValuesAreStoredAsGiven)
{
    TimelineViewport v;
    // The setters do not clamp, so code that divides by the width or tempo cannot rely on them for
    // a positive value.
    v.setWidth(-5);
    v.setTempo(-1);
    EXPECT_DOUBLE_EQ(v.width(), -5);
    EXPECT_DOUBLE_EQ(v.tempo(), -1);
}

} // namespace
} // namespace sw::application
