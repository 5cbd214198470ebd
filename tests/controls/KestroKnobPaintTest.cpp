/*
 * Draws a knob in a test window and probes single pixels to check its pointer, value arc, groove,
 * cap, dead zone and caption. Each test configures a fresh knob through draw(), which returns the
 * grabbed window, and at() turns an angle and a radius into a pixel of that image. The expected
 * angles follow from a track of 290 degrees, from -145 to 145 around the centre position: a value
 * v points at (v - 0.5) * 290 degrees from it.
 */
#include "controls/KestroKnob.h"
#include "support/QmlHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using sw::application::KestroKnob;

namespace
{

// The colour seen where the knob paints nothing, used to recognise the dead zone and to work out
// the dimmed cap.
const QRgb kGround = qRgb(0x12, 0x14, 0x17);
const QColor kRed(255, 0, 0);

// A 40 x 40 knob at (10, 10) of the harness window, so its centre is at (30, 30) and its track has radius 17.
class KnobPaint : public ::testing::Test
{
  protected:
    // The item's offset of 10 plus half its width of 40; a knob placed or sized differently would
    // make at() probe the wrong pixels.
    static constexpr int kCx = 30;
    static constexpr int kCy = 30;

    // The callback runs after the default geometry is set, so it may change the size, as the
    // caption test does. Assigning the new knob destroys the previous one, so a second grab in the
    // same test does not show both.
    QImage draw(const std::function<void(KestroKnob&)>& setUp)
    {
        knob = std::make_unique<KestroKnob>();
        knob->setParentItem(harness.window().contentItem());
        knob->setPosition(QPointF(10, 10));
        knob->setSize(QSizeF(40, 40));
        setUp(*knob);
        return harness.grab(80, 80).convertToFormat(QImage::Format_RGB32);
    }
    // The pixel under the point `radius` from the centre, `degrees` clockwise from 12 o'clock.
    static QRgb at(const QImage& image, double degrees, double radius)
    {
        // Sine gives x and cosine gives y because 0 degrees points up, and y is subtracted because
        // rows count downwards. For 0 degrees and radius 12 the pixel is (30, 18).
        const double r = degrees * M_PI / 180.0;
        return image.pixel(static_cast<int>(std::floor(kCx + radius * std::sin(r))),
                           static_cast<int>(std::floor(kCy - radius * std::cos(r))));
    }
    static bool isGroove(QRgb p)
    {
        // A neutral grey whose channels differ by at most 5. The lower bound also shuts out the
        // ground, whose red is 18.
        return qRed(p) > 40 && qRed(p) < 90 && std::abs(qRed(p) - qGreen(p)) < 6 && std::abs(qRed(p) - qBlue(p)) < 6;
    }
    // Red, also where antialiasing mixes the arc's edge with the groove.
    static bool isRed(QRgb p) { return qRed(p) > 140 && qGreen(p) < 60 && qBlue(p) < 60; }
    static bool isWhite(QRgb p) { return qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200; }

    kestro::test::QmlHarness harness;
    std::unique_ptr<KestroKnob> knob;
};

TEST_F(KnobPaint, DefaultKnobPointsUpInItsColourWithoutArcOverAGrooveOpenAtTheBottom)
{
    const QImage image = draw([](KestroKnob& k) { k.setKnobColor(kRed); });
    EXPECT_TRUE(isRed(at(image, 0, 12))) << "pointer up, in the knob colour";
    for (const double degrees : {-120.0, -60.0, 60.0, 120.0})
        EXPECT_TRUE(isGroove(at(image, degrees, 17))) << "groove, no arc, at " << degrees;
    // The track ends at 145 degrees on both sides, so the gap runs from 145 to 215 and these three
    // angles lie well inside it.
    for (const double degrees : {160.0, 180.0, 200.0})
        EXPECT_EQ(at(image, degrees, 17), kGround) << "the dead zone at " << degrees << " shows what lies below";
    // Probed opposite the pointer, so that the pointer's colour cannot pass for the cap.
    const QRgb cap = at(image, 180, 8);
    EXPECT_GT(qRed(cap), qRed(kGround) + 10) << "the cap is drawn";
}

TEST_F(KnobPaint, ValueArcRunsClockwiseFromTheTopWithAWhitePointer)
{
    const QImage image = draw([](KestroKnob& k) {
        k.setKnobColor(kRed);
        // (0.75 - 0.5) * 290 = 72.5 degrees, so the arc covers 0 to 72.5 and the probe at 100
        // finds bare groove.
        k.setKnobValue(0.75F);
    });
    for (const double degrees : {15.0, 45.0, 60.0})
        EXPECT_TRUE(isRed(at(image, degrees, 17))) << "arc at " << degrees;
    EXPECT_TRUE(isGroove(at(image, 100, 17))) << "arc ends at 72.5 degrees";
    EXPECT_TRUE(isGroove(at(image, -45, 17))) << "nothing to the left of the centre";
    EXPECT_TRUE(isWhite(at(image, 72.5, 10))) << "pointer";
}

TEST_F(KnobPaint, LeftAlignedArcStartsAtTheTrackStart)
{
    const QImage zero = draw([](KestroKnob& k) {
        k.setKnobColor(kRed);
        k.setKnobType(KestroKnob::KNOB_LEFT_ALIGNED);
        k.setKnobValue(0.0F);
    });
    EXPECT_TRUE(isRed(at(zero, -145, 10))) << "at 0 the pointer is in the knob colour";
    // At 0 the arc has no length, so the groove shows right after the start of the track.
    EXPECT_TRUE(isGroove(at(zero, -90, 17)));
    const QImage half = draw([](KestroKnob& k) {
        k.setKnobColor(kRed);
        k.setKnobType(KestroKnob::KNOB_LEFT_ALIGNED);
        // The middle value points straight up, so the arc fills -145 to 0 and leaves the right
        // side free.
        k.setKnobValue(0.5F);
    });
    for (const double degrees : {-120.0, -60.0, -30.0})
        EXPECT_TRUE(isRed(at(half, degrees, 17))) << "arc at " << degrees;
    EXPECT_TRUE(isGroove(at(half, 45, 17)));
    EXPECT_TRUE(isWhite(at(half, 0, 10)));
}

TEST_F(KnobPaint, ButtonDownDimsCapArcAndPointerButNotTheGroove)
{
    const auto setUp = [](bool down) {
        // Captures the flag by value, because the inner lambda is called after the outer one has
        // returned. The two grabs then differ in nothing but the button state.
        return [down](KestroKnob& k) {
            k.setKnobColor(kRed);
            k.setKnobValue(0.75F);
            k.setKnobButtonDown(down);
        };
    };
    const QImage up = draw(setUp(false));
    const QImage down = draw(setUp(true));

    const QRgb arc = at(down, 45, 17);
    // Half of the arc's 255 and half of the groove's 66 give 160 for red; green has no share from
    // the arc and comes to 33.
    EXPECT_NEAR(qRed(arc), (255 + 66) / 2, 12) << "arc at alpha 128 over the groove";
    EXPECT_NEAR(qGreen(arc), 66 / 2, 12);
    const QRgb pointer = at(down, 72.5, 10);
    EXPECT_NEAR(qRed(pointer), (255 + 10) / 2, 12) << "pointer at alpha 128 over its shadow";
    EXPECT_NEAR(qBlue(pointer), (255 + 10) / 2, 12);
    const QRgb capUp = at(up, 180, 8);
    const QRgb capDown = at(down, 180, 8);
    // At half opacity the cap lands midway between its undimmed colour and the ground, so the
    // expected value is taken from the first image.
    EXPECT_NEAR(qRed(capDown), (qRed(capUp) + qRed(kGround)) / 2, 3) << "cap at half opacity";
    EXPECT_NEAR(qBlue(capDown), (qBlue(capUp) + qBlue(kGround)) / 2, 3);
    EXPECT_EQ(at(down, -60, 17), at(up, -60, 17)) << "the groove is not dimmed";
}

TEST_F(KnobPaint, DeadZoneLocationMovesTheGap)
{
    const QImage image = draw([](KestroKnob& k) {
        k.setKnobColor(kRed);
        // This angle is not counted like those of at(): 90 here puts the gap at 0 degrees there,
        // and the centre position moves to the opposite side, 180.
        k.setKnobDeadzoneLocation(90.0F);
    });
    EXPECT_FLOAT_EQ(knob->knobDeadzoneLocation(), 90.0F);
    EXPECT_EQ(at(image, 0, 17), kGround) << "gap at the top";
    EXPECT_TRUE(isGroove(at(image, 135, 17)));
    EXPECT_TRUE(isRed(at(image, 180, 12))) << "the centre position now points down";
}

TEST_F(KnobPaint, CaptionShowsUnderTheKnobAndTheLitButtonInTheKnobColour)
{
    // Setting family and pixel size here keeps the caption's extent independent of the
    // application's default font.
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(11);
    QImage image = draw([&font](KestroKnob& k) {
        k.setKnobColor(kRed);
        k.setKnobTextFont(font);
        k.setKnobTextColor(QColor(0, 255, 0));
        k.setKnobText(QStringLiteral("GAIN"));
        k.setKnobButtonEnabled(true);
        k.setKnobButtonDown(true);
        // Comes last so that the implicit size is read with caption, font and button already set.
        k.setSize(QSizeF(k.implicitWidth(), k.implicitHeight()));
    });
    // buttonRect() is in item coordinates; adding the item's position gives window pixels.
    const QRectF button = knob->buttonRect().translated(10, 10);
    ASSERT_FALSE(button.isEmpty());
    EXPECT_TRUE(isRed(image.pixel(button.center().toPoint()))) << "lit button";
    int caption = 0;
    // Searches from 38 pixels below the item's top to its bottom edge, right of the button.
    // Counting clearly green pixels leaves out the red button and faint antialiased edges.
    for (int y = 10 + 38; y < 10 + static_cast<int>(knob->height()); ++y)
        for (int x = static_cast<int>(button.right()); x < 10 + static_cast<int>(knob->width()); ++x)
            caption += qGreen(image.pixel(x, y)) > 150 && qRed(image.pixel(x, y)) < 100 ? 1 : 0;
    EXPECT_GT(caption, 10) << "caption text beside the button";
}

} // namespace
