// The crossfader-curve plot: its value rules, and what it draws (frame, curves, shaded areas) probed pixel by pixel.
#include "controls/KestroCrossoverCurveWidget.h"
#include "support/QmlHarness.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace
{

const QRgb kFrame = qRgb(0x56, 0x56, 0x56);
const QRgb kBlack = qRgb(0, 0, 0);

TEST(CrossoverCurveValue, IsLimitedToZeroToOneAndAnnouncesOnlyChanges)
{
    KestroCrossoverCurveWidget plot;
    QSignalSpy spy(&plot, &KestroCrossoverCurveWidget::valueChanged);
    EXPECT_EQ(plot.getValue(), 0.0);
    const struct
    {
        double written;
        double stored;
        int announced;
    } writes[] = {
        {1.7, 1.0, 1},
        {1.0, 1.0, 1}, // the same value again: nothing
        {0.25, 0.25, 2},
        {-3.0, 0.0, 3},
        {0.0, 0.0, 3},
        {std::numeric_limits<double>::quiet_NaN(), 0.0, 3}, // not a value: ignored
        {std::numeric_limits<double>::infinity(), 1.0, 4},
    };
    for (const auto& w : writes) {
        plot.setValue(w.written);
        EXPECT_EQ(plot.getValue(), w.stored) << "after writing " << w.written;
        EXPECT_EQ(spy.count(), w.announced) << "after writing " << w.written;
    }
}

// A plot of `width` x `height` at (10, 10) of the harness window.
class CrossoverPaint : public ::testing::Test
{
  protected:
    QImage draw(qreal width, qreal height, double value)
    {
        plot = std::make_unique<KestroCrossoverCurveWidget>();
        plot->setParentItem(harness.window().contentItem());
        plot->setPosition(QPointF(10, 10));
        plot->setSize(QSizeF(width, height));
        plot->setValue(value);
        return harness.grab(200, 160).convertToFormat(QImage::Format_RGB32).copy(10, 10, qCeil(width), qCeil(height));
    }
    // The row of the brightest pixel of column x (the first one from the top).
    static int brightestRow(const QImage& image, int x)
    {
        int row = 0;
        for (int y = 1; y < image.height(); ++y)
            if (qRed(image.pixel(x, y)) > qRed(image.pixel(x, row)))
                row = y;
        return row;
    }

    kestro::test::QmlHarness harness;
    std::unique_ptr<KestroCrossoverCurveWidget> plot;
};

// 103 x 102: the plot inside the frame is 101 columns (x 1 to 101) by 100 rows (its bottom at y 101), so column 51
// is the middle one (t = 0.5).
TEST_F(CrossoverPaint, EqualPowerCurvesCrossInTheMiddleAtSeventyOnePercentOverShadedAreas)
{
    const QImage image = draw(103, 102, 0.0);
    // (The shaded areas close along the item's bottom edge and lighten the frame there.)
    for (const QPoint& p : {QPoint(0, 50), QPoint(50, 0), QPoint(102, 0)})
        EXPECT_EQ(image.pixel(p), kFrame) << "grey frame at " << p.x() << "," << p.y();

    const int crossing = brightestRow(image, 51);
    EXPECT_GT(qRed(image.pixel(51, crossing)), 220) << "white curves";
    EXPECT_NEAR((101 - crossing) / 100.0, std::sqrt(0.5), 0.015) << "crossing row " << crossing;
    EXPECT_EQ(image.pixel(51, 10), kBlack) << "black above the curves";

    // The shading: one layer under one curve, two where the areas overlap.
    const int underBoth = qRed(image.pixel(51, 80));
    const int underA = qRed(image.pixel(10, 50)); // A is near the top there, B near the bottom
    const int underB = qRed(image.pixel(92, 50));
    EXPECT_NEAR(underA, 62, 4);
    EXPECT_NEAR(underB, 62, 4);
    EXPECT_NEAR(underBoth, 109, 6);
    EXPECT_EQ(qRed(image.pixel(51, 80)), qBlue(image.pixel(51, 80))) << "grey shading";

    // Where each curve starts: A at full gain on the left, B at none.
    EXPECT_LE(brightestRow(image, 1), 2);
    EXPECT_EQ(image.pixel(101, 50) == kBlack, false) << "B's area reaches the right edge";
}

TEST_F(CrossoverPaint, AHigherCurveSettingReachesFullGainSooner)
{
    // Column 6 of a 103-wide plot (t = 0.05): the fading-in curve rises with the setting.
    int previous = std::numeric_limits<int>::max();
    for (const double value : {0.0, 0.5, 1.0}) {
        const QImage image = draw(103, 102, value);
        // The lower of the two white curves in that column is the fading-in one.
        int row = 0;
        for (int y = 1; y < 101; ++y)
            if (qRed(image.pixel(6, y)) > 200)
                row = y;
        EXPECT_LT(row, previous) << "value " << value;
        previous = row;
    }
    EXPECT_LE(previous, 2) << "at 1 it is already at full gain";
}

TEST_F(CrossoverPaint, APlotUpToThreePixelsWideDrawsOnlyItsFrame)
{
    for (const int width : {1, 2, 3}) {
        const QImage image = draw(width, 20, 0.0);
        int other = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < width; ++x) {
                const QRgb p = image.pixel(x, y);
                const bool frame = x == 0 || y == 0 || x == width - 1 || y == 19;
                other += p == (frame ? kFrame : kBlack) ? 0 : 1;
            }
        EXPECT_EQ(other, 0) << "width " << width;
    }
    const QImage four = draw(4, 20, 0.0);
    EXPECT_GT(qRed(four.pixel(1, 1)), 100) << "four pixels wide: two columns with curves";
    EXPECT_GT(qRed(four.pixel(2, 1)), 100);
}

} // namespace
