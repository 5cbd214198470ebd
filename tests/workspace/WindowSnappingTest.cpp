// Snapping a window rectangle: to other windows' edges within the snap distance, only when the windows overlap (or
// nearly) along the other axis, later windows winning; the reference that keeps a window on an edge; the scene
// bounds and the top strip; the three cases of move and resize; suppression.
#include "workspace/WindowSnapping.h"
#include "workspace/KavelWindow.h"

#include <gtest/gtest.h>

#include <ostream>

namespace
{

using workspace::SnapRequest;

// Feeds window rectangles to the snapping function and compares the rectangle it gives back,
// exactly. Small builders fill a request with a standing window, its neighbours and the scene, and
// tables of named cases pass through a single parameterised test. The tables cover moves, resizes,
// a scene without neighbours and requests that must come back untouched. A separate test checks
// the overlap measure on its own.
constexpr int kLeftResize = KavelWindow::Horizontal | KavelWindow::Left;

// A 300 x 200 window standing at (100, 200) in a scene of 1000 x 730, asked for `requested` from where it stands.
SnapRequest standingAt(const QRectF& requested, const QList<QRectF>& others, int edges = 0)
{
    SnapRequest request;
    // The standing rectangle is given twice, as the start of the gesture and as the current
    // position and size. Here they agree; a builder that moves the window must change both.
    request.start = QRectF(100, 200, 300, 200);
    request.requested = requested;
    request.position = QPointF(100, 200);
    request.size = QSize(300, 200);
    request.others = others;
    request.scene = QSize(1000, 730);
    // Zero unless a case names the dragged edges. The resize table leaves it at zero too, so its
    // results follow from comparing the requested rectangle with the current one.
    request.edges = edges;
    return request;
}

// One row of a table: a label, the input and the exact rectangle expected.
struct SnapCase
{
    const char* name;
    SnapRequest request;
    QRectF expected;
};

// GoogleTest finds this overload through the namespace of SnapCase, so the two must stay together.
// Without it a failure would list the raw bytes of the struct instead of the case name.
void PrintTo(const SnapCase& c, std::ostream* out)
{
    *out << c.name;
}

class WindowSnappingTest : public ::testing::TestWithParam<SnapCase>
{
};

TEST_P(WindowSnappingTest, GivesTheRectangleToTake)
{
    const SnapCase& c = GetParam();
    // The comparison covers position and size together, so a snap that moves the right edge but
    // also changes the size by mistake fails as well.
    EXPECT_EQ(workspace::snapWindowRect(c.request), c.expected) << c.name;
}

// A neighbour whose left edge is at 500, from y 100 to 400.
const QRectF kNeighbour(500, 100, 200, 300);

SnapRequest movedAfterSnapping(double x)
{
    // The window already sits on the neighbour's left edge.
    SnapRequest request = standingAt(QRectF(x, 200, 300, 200), {kNeighbour});
    // Start and position move to x 500 together, so the window really stands on the edge. A
    // request for 508 is 8 px away and is held at 500; 511 is 11 px away and goes free.
    request.start = QRectF(500, 200, 300, 200);
    request.position = QPointF(500, 200);
    return request;
}

// The snap distance is below 10 px: 491 is 9 from the edge at 500 and snaps, 490 is 10 away and
// stays. The right side counts too: 191 + 300 = 491, so the window lands at 200. The same limit
// holds across the other axis, where a gap of 9 below the neighbour still allows a snap and 10
// does not. Between two candidates the order in the list decides, not nearness: 497 ends at 500
// when that neighbour comes last, though 495 is closer. The bounds keep x within 0 to 700 and y
// within 30 to 530.
INSTANTIATE_TEST_SUITE_P(
    Moves, WindowSnappingTest,
    ::testing::Values(SnapCase{"9 px from the left edge lands on it", standingAt({491, 200, 300, 200}, {kNeighbour}),
                               QRectF(500, 200, 300, 200)},
                      SnapCase{"10 px from the left edge stays", standingAt({490, 200, 300, 200}, {kNeighbour}),
                               QRectF(490, 200, 300, 200)},
                      SnapCase{"the right side 9 px before the left edge sits flush",
                               standingAt({191, 200, 300, 200}, {kNeighbour}), QRectF(200, 200, 300, 200)},
                      SnapCase{"9 px after the right edge lands on it", standingAt({709, 200, 300, 200}, {kNeighbour}),
                               QRectF(700, 200, 300, 200)},
                      SnapCase{"the right sides aligned", standingAt({395, 200, 300, 200}, {kNeighbour}),
                               QRectF(400, 200, 300, 200)},
                      SnapCase{"10 px below the neighbour: no snap in x",
                               standingAt({491, 410, 300, 200}, {kNeighbour}), QRectF(491, 410, 300, 200)},
                      SnapCase{"9 px below the neighbour: both axes snap",
                               standingAt({491, 409, 300, 200}, {kNeighbour}), QRectF(500, 400, 300, 200)},
                      SnapCase{"the later of two windows wins",
                               standingAt({497, 200, 300, 200}, {kNeighbour, QRectF(495, 100, 100, 300)}),
                               QRectF(495, 200, 300, 200)},
                      SnapCase{"the later of two windows wins, in the other order",
                               standingAt({497, 200, 300, 200}, {QRectF(495, 100, 100, 300), kNeighbour}),
                               QRectF(500, 200, 300, 200)},
                      SnapCase{"a window on an edge stays while the request is within the distance",
                               movedAfterSnapping(508), QRectF(500, 200, 300, 200)},
                      SnapCase{"and leaves it beyond", movedAfterSnapping(511), QRectF(511, 200, 300, 200)},
                      SnapCase{"above the top strip ends at 30", standingAt({100, 10, 300, 200}, {kNeighbour}),
                               QRectF(100, 30, 300, 200)},
                      SnapCase{"left of the scene ends at 0", standingAt({-40, 500, 300, 200}, {kNeighbour}),
                               QRectF(0, 500, 300, 200)},
                      SnapCase{"a right overhang comes back inside", standingAt({800, 500, 300, 200}, {kNeighbour}),
                               QRectF(700, 500, 300, 200)},
                      SnapCase{"below the scene comes back inside", standingAt({100, 600, 300, 200}, {kNeighbour}),
                               QRectF(100, 530, 300, 200)},
                      SnapCase{"a right overhang stays while the left edge is resized",
                               standingAt({800, 500, 300, 200}, {kNeighbour}, kLeftResize), QRectF(800, 500, 300, 200)},
                      SnapCase{"a request without a change is left alone",
                               standingAt({100, 200, 300, 200}, {kNeighbour}), QRectF(100, 200, 300, 200)}));

// A resize moves one edge and must hold the opposite one. For the left edge, 98 + 302 = 400;
// snapping to 95 widens the window to 305, so the right edge is still 400. The bounds work alike:
// a top edge at 20 goes to 30 and the height shrinks from 380 to 370. For the right edge, a width
// of 315 asks for 415, which is 7 from the neighbour at 408 and gives a width of 308, whereas 330
// asks for 430 and is left alone.
INSTANTIATE_TEST_SUITE_P(
    Resizes, WindowSnappingTest,
    ::testing::Values(
        // Left or top: the left edge snaps, the right edge stays.
        SnapCase{"a left edge near the neighbour's right edge snaps to it",
                 standingAt({98, 200, 302, 200}, {QRectF(0, 100, 95, 300)}), QRectF(95, 200, 305, 200)},
        SnapCase{"a left edge far from it stays", standingAt({120, 200, 280, 200}, {QRectF(0, 100, 95, 300)}),
                 QRectF(120, 200, 280, 200)},
        SnapCase{"the top edge onto a bottom edge", standingAt({100, 195, 300, 205}, {QRectF(0, 0, 400, 192)}),
                 QRectF(100, 192, 300, 208)},
        SnapCase{"a left edge out of the scene stops at 0", standingAt({-30, 200, 430, 200}, {kNeighbour}),
                 QRectF(0, 200, 400, 200)},
        SnapCase{"a top edge in the strip stops below it", standingAt({100, 20, 300, 380}, {kNeighbour}),
                 QRectF(100, 30, 300, 370)},
        // Right or bottom: near the current size the current right edge is the reference.
        SnapCase{"a right edge near the neighbour's left edge snaps",
                 standingAt({100, 200, 305, 200}, {QRectF(408, 100, 200, 300)}), QRectF(100, 200, 308, 200)},
        SnapCase{"from farther the requested right edge is the reference",
                 standingAt({100, 200, 315, 200}, {QRectF(408, 100, 200, 300)}), QRectF(100, 200, 308, 200)},
        SnapCase{"beyond the distance it stays", standingAt({100, 200, 330, 200}, {QRectF(408, 100, 200, 300)}),
                 QRectF(100, 200, 330, 200)},
        SnapCase{"a bottom edge onto a top edge", standingAt({100, 200, 300, 232}, {QRectF(0, 440, 400, 100)}),
                 QRectF(100, 200, 300, 240)},
        SnapCase{"a right edge past the scene stops at its edge", standingAt({100, 200, 960, 200}, {kNeighbour}),
                 QRectF(100, 200, 900, 200)}));

// With no neighbours the scene limits must still apply. A move keeps its size and is pushed back,
// to 1000 - 300 = 700 and 730 - 200 = 530. A resize is cut instead: from (100, 200) at most 900 x
// 530 fits.
INSTANTIATE_TEST_SUITE_P(
    AloneOnTheScene, WindowSnappingTest,
    ::testing::Values(
        SnapCase{"a move past the bottom right corner", standingAt({1200, 800, 300, 200}, {}),
                 QRectF(700, 530, 300, 200)},
        SnapCase{"a move into the strip", standingAt({100, 5, 300, 200}, {}), QRectF(100, 30, 300, 200)},
        SnapCase{"a move only the bounds keep", standingAt({491, 200, 300, 200}, {}), QRectF(491, 200, 300, 200)},
        SnapCase{"a left resize out of the scene", standingAt({-20, 10, 420, 390}, {}), QRectF(0, 30, 400, 370)},
        SnapCase{"a right resize past the scene", standingAt({100, 200, 1000, 600}, {}), QRectF(100, 200, 900, 530)}));

// Keeps the neighbour in the request, so an unchanged result shows that suppression was obeyed and
// not that there was nothing to snap to.
SnapRequest suppressed(const QRectF& requested, QSize scene = QSize(1000, 730))
{
    SnapRequest request = standingAt(requested, {kNeighbour});
    request.suppressed = true;
    request.scene = scene;
    return request;
}

SnapRequest withoutScene(const QRectF& requested)
{
    SnapRequest request = standingAt(requested, {kNeighbour});
    // The same -1 that a window manager without a view reports as its scene size.
    request.scene = QSize(-1, -1);
    return request;
}

// The results equal the requests. Suppression turns off the bounds as well as the snapping, so y 3
// stays in the strip and a right edge at 1200 stays outside, and 491.5 is not rounded. A scene
// without a size has the same effect: 491 would otherwise snap to 500 and y 10 would become 30.
INSTANTIATE_TEST_SUITE_P(LeftAsAsked, WindowSnappingTest,
                         ::testing::Values(SnapCase{"suppressed near an edge", suppressed({491.5, 200, 300, 200}),
                                                    QRectF(491.5, 200, 300, 200)},
                                           SnapCase{"suppressed above the strip and past the scene",
                                                    suppressed({900, 3, 300, 200}), QRectF(900, 3, 300, 200)},
                                           SnapCase{"a scene without a size", withoutScene({491, 10, 300, 200}),
                                                    QRectF(491, 10, 300, 200)}));

// Checks the measure itself, with both rectangles cut to the scene before they are compared.
TEST(WindowOverlapTest, MeasuresOverlapsAndGapsInsideTheScene)
{
    struct Case
    {
        QRect requested;
        QRect other;
        // A negative value is the gap between the windows: one ends at 100 and the other starts at
        // 110, giving -10. Edges are x plus width, not QRect::right(), which is one less. In the
        // last row the requested window is cut to x 0 to 50 and the other to nothing, so the width
        // is 0; uncut, they would overlap by 50.
        int width;
        int height;
    } const cases[] = {
        {QRect(0, 0, 100, 100), QRect(50, 80, 100, 100), 50, 20},
        {QRect(0, 0, 100, 100), QRect(110, 0, 50, 100), -10, 100},
        // Cut by the scene (1000 x 730).
        {QRect(950, 700, 100, 100), QRect(900, 650, 200, 200), 50, 30},
        {QRect(-50, 0, 100, 100), QRect(-100, 0, 100, 100), 0, 100},
    };
    for (const Case& c : cases) {
        const workspace::Overlap overlap = workspace::windowOverlap(c.requested, c.other, QSize(1000, 730));
        EXPECT_EQ(overlap.width, c.width) << c.requested.x() << "," << c.requested.y();
        EXPECT_EQ(overlap.height, c.height) << c.requested.x() << "," << c.requested.y();
    }
}

} // namespace
