// Where a context menu goes beside its anchor, and the anchor text.
#include "workspace/MenuPlacement.h"

#include <QDebug>

#include <gtest/gtest.h>

namespace
{

using namespace menu_placement;

struct PlacementCase
{
    const char* name;
    QRectF view;
    QRectF anchor;
    QSizeF content;
    int preferred;
    int arrowType;
    QPointF position;
    QSizeF menuSize;
};

class MenuPlacementTest : public testing::TestWithParam<PlacementCase>
{
};

TEST_P(MenuPlacementTest, PlacesTheMenuBesideItsAnchorInsideTheView)
{
    const PlacementCase& c = GetParam();
    Input input;
    input.anchor = c.anchor;
    input.contentSize = c.content;
    input.view = c.view;
    input.preferred = c.preferred;
    input.current = 0;
    const Result result = place(input);
    EXPECT_EQ(result.arrowType, c.arrowType);
    EXPECT_EQ(result.position, c.position);
    EXPECT_EQ(result.menuSize, c.menuSize);
    EXPECT_TRUE(result.moved);
    if (!c.view.isEmpty()) {
        EXPECT_TRUE(c.view.contains(QRectF(result.position, result.menuSize)));
    }
}

const QRectF kView(0, 0, 1000, 1000);

INSTANTIATE_TEST_SUITE_P(
    Cases, MenuPlacementTest,
    testing::Values(
        PlacementCase{
            "FitsBelowCentredOnTheAnchor", kView, {400, 300, 40, 20}, {200, 100}, 1, 1, {320, 320}, {200, 100}},
        PlacementCase{"FitsAboveWhenPreferred", kView, {400, 300, 40, 20}, {200, 100}, 2, 2, {320, 200}, {200, 100}},
        PlacementCase{"FitsLeftWhenPreferred", kView, {400, 300, 40, 20}, {200, 100}, 4, 4, {200, 260}, {200, 100}},
        // 100 px above the bottom a 300 px menu opens above its anchor.
        PlacementCase{"FlipsUpNearTheBottom", kView, {400, 890, 40, 10}, {200, 300}, 1, 2, {320, 590}, {200, 300}},
        PlacementCase{"FlipsLeftAtTheRightEdge", kView, {900, 400, 20, 20}, {200, 100}, 3, 4, {700, 360}, {200, 100}},
        PlacementCase{"FlipsDownAtTheTop", kView, {400, 50, 40, 20}, {200, 100}, 2, 1, {320, 70}, {200, 100}},
        // Sticking out at the right only: moved left by the overhang (60 px), its top stays.
        PlacementCase{"PushedLeftByTheOverhang", kView, {950, 300, 20, 20}, {200, 100}, 1, 1, {800, 320}, {200, 100}},
        PlacementCase{"PushedRightAtTheLeftEdge", kView, {10, 300, 20, 20}, {200, 100}, 1, 1, {0, 320}, {200, 100}},
        // After the flip the menu crosses the top and the right: pushed back on both axes.
        PlacementCase{"PushedInOnBothAxesAfterAFlip",
                      {0, 0, 1000, 300},
                      {950, 140, 20, 20},
                      {200, 145},
                      1,
                      2,
                      {800, 0},
                      {200, 145}},
        // Half the view tall or more and crossing at the top after the flip: turned to the right of the anchor.
        PlacementCase{
            "TooTallTurnsToTheSide", {0, 0, 1000, 600}, {400, 290, 20, 20}, {200, 300}, 1, 3, {420, 150}, {200, 300}},
        // Every type was tried: pushed inside with the last one.
        PlacementCase{
            "EndlessChainEndsInsideTheView", kView, {900, 800, 10, 10}, {500, 500}, 1, 4, {400, 500}, {500, 500}},
        // Taller than the view: the menu is cut to the view's height and pushed to its top.
        PlacementCase{
            "TallerThanTheViewIsCut", {0, 0, 1000, 700}, {400, 300, 20, 20}, {200, 900}, 1, 3, {420, 0}, {200, 700}},
        PlacementCase{"NoArrowSitsAtTheOrigin", kView, {900, 900, 20, 20}, {200, 100}, 0, 0, {0, 0}, {200, 100}},
        // Without a view nothing keeps the menu in.
        PlacementCase{"WithoutAViewStaysBesideTheAnchor",
                      QRectF(),
                      {900, 990, 20, 20},
                      {200, 100},
                      1,
                      1,
                      {810, 1010},
                      {200, 100}}),
    [](const testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

TEST(MenuPlacement, WithoutContentTheArrowTypeNeverChanges)
{
    Input input;
    input.anchor = QRectF(400, 950, 20, 20);
    input.contentSize = QSizeF(0, 0);
    input.view = kView;
    input.preferred = 2;
    input.current = 1;
    input.hasContent = false;
    const Result result = place(input);
    EXPECT_EQ(result.arrowType, 1);
    EXPECT_EQ(result.position, QPointF(410, 970));
}

TEST(MenuPlacement, WithoutResetAMenuOfThePreferredTypeStays)
{
    Input input;
    input.anchor = QRectF(400, 950, 20, 20);
    input.contentSize = QSizeF(200, 100);
    input.view = kView;
    input.preferred = 1;
    input.current = 1;
    input.resetArrow = false;
    input.currentPosition = QPointF(5, 6);
    input.currentArrowPosition = 0.25;
    const Result result = place(input);
    EXPECT_FALSE(result.moved);
    EXPECT_EQ(result.position, QPointF(5, 6));
    EXPECT_EQ(result.arrowType, 1);
    EXPECT_DOUBLE_EQ(result.arrowPosition, 0.25);
}

TEST(MenuPlacement, EachArrowTypeIsMeasuredWithItsOwnSize)
{
    // A frame whose arrow takes 8 px on its edge: taller with types 1 and 2, wider with 3 and 4.
    Input input;
    input.anchor = QRectF(400, 300, 20, 20);
    input.sizeFor = [](int type) { return type == 3 || type == 4 ? QSizeF(208, 100) : QSizeF(200, 108); };
    input.view = QRectF(0, 0, 1000, 350);
    input.preferred = 1;
    input.current = 0;
    // Below it crosses the bottom; above (108 px) it fits.
    Result result = place(input);
    EXPECT_EQ(result.arrowType, 2);
    EXPECT_EQ(result.position, QPointF(310, 192));
    EXPECT_EQ(result.menuSize, QSizeF(200, 108));

    // To the left it is 208 px wide and 100 px high: 10 px over the bottom, pushed up.
    input.preferred = 4;
    result = place(input);
    EXPECT_EQ(result.arrowType, 4);
    EXPECT_EQ(result.position, QPointF(192, 250));
    EXPECT_EQ(result.menuSize, QSizeF(208, 100));
}

TEST(MenuPlacement, TheArrowPointsAtTheAnchorCentre)
{
    struct Case
    {
        int type;
        double centre; // the anchor centre from the menu's left (types 1, 2) or top edge
        double length; // the content's width (types 1, 2) or height
        double expected;
    };
    const Case cases[] = {
        {1, 20, 200, 0.0}, {1, 178, 200, 1.0}, {1, 99, 200, 0.5}, {2, 5, 200, 0.0}, {2, 400, 200, 1.0},
        {3, 20, 100, 0.0}, {4, 78, 100, 1.0},  {3, 49, 100, 0.5}, {1, 30, 42, 0.5}, {3, 10, 42, 0.5},
    };
    for (const Case& c : cases) {
        const bool alongX = c.type == 1 || c.type == 2;
        const QRectF anchor = alongX ? QRectF(c.centre - 5, -20, 10, 10) : QRectF(-20, c.centre - 5, 10, 10);
        const QSizeF size = alongX ? QSizeF(c.length, 60) : QSizeF(60, c.length);
        EXPECT_DOUBLE_EQ(arrowPosition(c.type, anchor, QPointF(0, 0), size), c.expected)
            << "type " << c.type << " centre " << c.centre << " length " << c.length;
    }
    // Measured from the menu's position.
    EXPECT_DOUBLE_EQ(arrowPosition(1, QRectF(515, 0, 10, 10), QPointF(500, 40), QSizeF(200, 60)), 0.0);
}

TEST(MenuPlacement, AnchorTextIsWrittenAndReadBack)
{
    EXPECT_EQ(anchorText(QRectF(12.5, 40, 90, 28)), "12.5, 40, 90x28");
    EXPECT_EQ(anchorText(QRectF(1234567, -3, 0.25, 1e-7)), "1.23457e+06, -3, 0.25x1e-07");
    for (const QRectF& rect : {QRectF(12.5, 40, 90, 28), QRectF(-3, 0, 0.25, 1e-7), QRectF(1366, 768, 0, 0)})
        EXPECT_EQ(parseAnchor(anchorText(rect)), rect) << qPrintable(anchorText(rect));

    struct Case
    {
        const char* text;
        std::optional<QRectF> expected;
    };
    const Case cases[] = {
        {"10,20,30x40", QRectF(10, 20, 30, 40)},
        {" 10 , 20 ,30 x 40 ", QRectF(10, 20, 30, 40)},
        {"1e+03,2.5,3x4", QRectF(1000, 2.5, 3, 4)},
        {"", std::nullopt},
        {"10,20", std::nullopt},
        {"10,20,30", std::nullopt},
        {"10,20,30x40x50", std::nullopt},
        {"10,20,30x40,5", std::nullopt},
        {"a,b,cxd", std::nullopt},
        {"nan,1,2x3", std::nullopt},
        {"10,,30x40", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseAnchor(QString::fromLatin1(c.text)), c.expected) << c.text;
}

} // namespace
