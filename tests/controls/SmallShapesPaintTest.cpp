// The triangle and the four-cornered controller shape, drawn in the harness window and probed pixel by pixel.
#include "controls/KestroMidiPoly.h"
#include "controls/KestroTriangle.h"
#include "support/QmlHarness.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using sw::application::KestroMidiPoly;
using sw::application::KestroTriangle;

namespace
{

// The window's background as the probes see it: red 18, green 20, blue 23. Pixels outside a shape
// are compared with it exactly.
const QRgb kGround = qRgb(0x12, 0x14, 0x17);
const QColor kRed(255, 0, 0);

bool isRed(QRgb p)
{
    // The margins allow for rounding. Red over the ground reaches 240 at about 94 percent
    // coverage, so a nearly full edge pixel counts as red as well.
    return qRed(p) > 240 && qGreen(p) < 15 && qBlue(p) < 15;
}
// Neither the ground nor the full colour: an antialiased edge.
bool isBlend(QRgb p)
{
    // Red must exceed 18 + 20 = 38. With red running from 18 to 255, that takes a coverage of
    // about 8.5 percent, so a fainter trace is not counted as part of the edge.
    return p != kGround && !isRed(p) && qRed(p) > qRed(kGround) + 20;
}

// A 40 x 40 item at (10, 10) of an 80 x 80 harness window.
class ShapePaint : public ::testing::Test
{
  protected:
    // The caller keeps ownership through the pointer it passes in, and the returned reference lets
    // a setter be chained. An item already held by that pointer is destroyed by the assignment.
    template <typename Item> Item& place(std::unique_ptr<Item>& item, const QSizeF& size = QSizeF(40, 40))
    {
        item = std::make_unique<Item>();
        // Sets the visual parent only. The QObject is not handed to the window, so the unique_ptr
        // stays its one owner.
        item->setParentItem(harness.window().contentItem());
        // The same offset that at() adds to its coordinates; change both together.
        item->setPosition(QPointF(10, 10));
        item->setSize(size);
        return *item;
    }
    // In Format_RGB32 a pixel reads back with full alpha, as qRgb() makes it, so the two can be
    // compared with ==.
    QImage grab() { return harness.grab(80, 80).convertToFormat(QImage::Format_RGB32); }
    // The pixel at item coordinates (x, y).
    static QRgb at(const QImage& image, int x, int y) { return image.pixel(10 + x, 10 + y); }

    // A member of the fixture, so it outlives the items, which are locals of the test bodies and
    // leave the window before it goes.
    kestro::test::QmlHarness harness;
};

TEST_F(ShapePaint, TrianglePointsUpOrLeftWithAntialiasedEdges)
{
    const struct
    {
        Qt::Orientation orientation;
        QPoint inside[3];
        QPoint outside[3];
        // For the upward triangle row 20 meets both slanted sides, near x 10 and x 30. For the
        // left one row 10 meets only the upper side, between x 18 and x 20.
        int edgeRow; // a row that crosses a slanted edge
    } cases[] = {
        // Up: apex (20, 0), base along the bottom.
        {Qt::Vertical, {{20, 4}, {2, 38}, {37, 38}}, {{3, 3}, {36, 3}, {5, 20}}, 20},
        // Left: apex (0, 20), base along the right edge.
        {Qt::Horizontal, {{3, 20}, {38, 2}, {38, 37}}, {{3, 3}, {3, 36}, {20, 5}}, 10},
    };
    for (const auto& c : cases) {
        // Declared inside the loop, so the triangle of one case is gone from the window before the
        // next case is drawn.
        std::unique_ptr<KestroTriangle> triangle;
        place(triangle).setColor(kRed);
        // Colour and orientation are both set before the first grab. Once the triangle has been
        // painted, the setters alone would not change the picture, as the next test shows.
        triangle->setOrientation(c.orientation);
        const QImage image = grab();
        for (const QPoint& p : c.inside)
            EXPECT_TRUE(isRed(at(image, p.x(), p.y()))) << c.orientation << " inside at " << p.x() << "," << p.y();
        for (const QPoint& p : c.outside)
            EXPECT_EQ(at(image, p.x(), p.y()), kGround) << c.orientation << " outside at " << p.x() << "," << p.y();
        int blends = 0;
        for (int x = 0; x < 40; ++x)
            blends += isBlend(at(image, x, c.edgeRow)) ? 1 : 0;
        // A side crosses one row within a pixel or two, so two sides give four blends at most.
        // None would mean hard steps, more a blurred edge.
        EXPECT_GE(blends, 1) << c.orientation << ": the slanted edges are antialiased";
        EXPECT_LE(blends, 4) << c.orientation << ": and crisp";
    }
}

TEST_F(ShapePaint, TriangleShowsANewOrientationOnlyAtItsNextRepaint)
{
    std::unique_ptr<KestroTriangle> triangle;
    place(triangle).setColor(kRed);
    QSignalSpy orientationSpy(triangle.get(), &KestroTriangle::orientationChanged);
    QSignalSpy colorSpy(triangle.get(), &KestroTriangle::colorChanged);
    // At row 20 the upward triangle covers only x 10 to 30, while the left one at x 3 is already
    // about three pixels high.
    const QPoint leftApex(3, 20); // inside only the left-pointing triangle
    // This grab also paints the triangle once in its default upward orientation, which gives the
    // later grabs an old picture to keep.
    EXPECT_EQ(at(grab(), leftApex.x(), leftApex.y()), kGround);

    triangle->setOrientation(Qt::Horizontal);
    triangle->setColor(QColor(0, 0, 255));
    // The getters return the new values at once; only the picture lags behind.
    EXPECT_EQ(triangle->getOrientation(), Qt::Horizontal);
    EXPECT_EQ(triangle->getColor(), QColor(0, 0, 255));
    QImage image = grab();
    EXPECT_EQ(at(image, leftApex.x(), leftApex.y()), kGround) << "still the old shape";
    EXPECT_TRUE(isRed(at(image, 20, 30))) << "in the old colour";

    // One update() brings in the new orientation and the new colour together.
    triangle->update();
    image = grab();
    EXPECT_EQ(at(image, leftApex.x(), leftApex.y()), qRgb(0, 0, 255)) << "the next repaint shows the new one";
    // Still zero after the repaint: neither the setters nor the painting emits the notify signals.
    EXPECT_EQ(orientationSpy.count(), 0);
    EXPECT_EQ(colorSpy.count(), 0);
}

// The shape 60 x 40 with its top edge from x 10 to 50 and its bottom edge from 0 to 60: a trapezoid with a wide base.
TEST_F(ShapePaint, MidiPolyDrawsItsCornersWithABlackOutlineAndALightGradient)
{
    std::unique_ptr<KestroMidiPoly> poly;
    place(poly, QSizeF(60, 40));
    QSignalSpy notifySpy(poly.get(), &KestroMidiPoly::topLeftChanged);
    QSignalSpy invalidateSpy(poly.get(), &KestroMidiPoly::invalidateSignal);
    // The four values are x positions within the item, two on its top edge and two on its bottom
    // edge.
    poly->setTopLeft(10);
    poly->setTopRight(50);
    poly->setBottomLeft(0);
    poly->setBottomRight(60);
    // The write of 0 to the bottom left counts too, although 0 is already its default: a setter
    // asks for a repaint without comparing the values.
    EXPECT_EQ(invalidateSpy.count(), 4) << "each write asks for a repaint";
    EXPECT_EQ(notifySpy.count(), 0) << "and announces nothing";
    const QImage image = grab();

    // Column 30 is the middle of the shape, far from both sides, and rows 3 and 37 lie just clear
    // of the outline, so both probes read the plain fill.
    const QRgb top = at(image, 30, 3);
    const QRgb bottom = at(image, 30, 37);
    EXPECT_NEAR(qRed(top), 239, 3) << "light grey at the top";
    EXPECT_NEAR(qRed(bottom), 221, 3) << "a little darker at the bottom";
    EXPECT_EQ(qRed(top), qBlue(top)) << "grey";
    EXPECT_LT(qRed(at(image, 30, 0)), 110) << "the thin black outline along the top";
    EXPECT_LT(qRed(at(image, 30, 39)), 110) << "and along the bottom";
    // In row 3 the left side is near x 9 and the right side near x 51, so x 3 and x 56 are well
    // outside.
    EXPECT_EQ(at(image, 3, 3), kGround) << "outside the slanted left side";
    EXPECT_EQ(at(image, 56, 3), kGround) << "outside the slanted right side";
    // The left side runs from (9.5, 0.5) to (0.5, 39.5): darker than the fill where it crosses row 20.
    int darkest = 255;
    for (int x = 2; x <= 8; ++x)
        darkest = std::min(darkest, qRed(at(image, x, 20)));
    EXPECT_LT(darkest, 160) << "the outline along the slanted side";
}

TEST_F(ShapePaint, MidiPolyCornerWrittenFromQmlRepaintsOnTheNextTurnWithoutNotifying)
{
    // Only the right corners are set, to the item's width; with the left ones at their default of
    // 0 that makes a full square. The four handlers count into one number, so a notification from
    // whichever corner would show.
    auto scene = harness.createFromText(R"(
        import QtQuick
        import IXO 1.0
        Item {
            property int notifications: 0
            property alias poly: poly
            KestroMidiPoly {
                id: poly
                x: 10; y: 10; width: 40; height: 40
                topRight: 40; bottomRight: 40
                onTopLeftChanged: notifications++
                onTopRightChanged: notifications++
                onBottomLeftChanged: notifications++
                onBottomRightChanged: notifications++
            }
            function narrow() { poly.topRight = 20; poly.bottomRight = 20 }
        })",
                                        QUrl(QStringLiteral("qrc:/data/components/SmallItemsTest.qml")));
    ASSERT_NE(scene, nullptr);
    auto* poly = qvariant_cast<KestroMidiPoly*>(scene->property("poly"));
    ASSERT_NE(poly, nullptr);
    EXPECT_GT(qRed(at(grab(), 30, 20)), 200) << "the full square is drawn";

    // The call runs directly on this thread, so both corners are already written when it returns,
    // before the picture has changed.
    QMetaObject::invokeMethod(scene.get(), "narrow");
    EXPECT_FLOAT_EQ(poly->topRight(), 20.0F);
    // With the right corners at 20 the shape ends at x 20, which leaves column 30 bare.
    EXPECT_EQ(at(grab(), 30, 20), kGround) << "the right half is gone after the queued repaint";
    EXPECT_EQ(scene->property("notifications").toInt(), 0);

    // A notify signal emitted by hand reaches its slot, which repaints the same way.
    QSignalSpy invalidateSpy(poly, &KestroMidiPoly::invalidateSignal);
    // The spy was made after narrow() had done its writes, so the single count expected below
    // comes from this signal alone.
    emit poly->bottomLeftChanged(5.0F);
    harness.settle(20);
    EXPECT_EQ(invalidateSpy.count(), 1);
}

} // namespace
