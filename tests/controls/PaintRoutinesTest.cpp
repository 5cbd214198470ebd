#include "controls/PaintRoutines.h"
#include "RecordingPaintDevice.h"
#include "controls/KestroQPixmap.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <functional>
#include <string>

using kestro::test::RecordingPaintDevice;
using sw::application::KestroQPixmap;
using sw::tools::clipRectPair;

namespace
{

// Rectangles are written by their inclusive corners, as the routines see them.
QRect corners(int x1, int y1, int x2, int y2)
{
    return QRect(QPoint(x1, y1), QPoint(x2, y2));
}

std::string text(const QRect& r)
{
    return "(" + std::to_string(r.left()) + ", " + std::to_string(r.top()) + ", " + std::to_string(r.right()) + ", " +
           std::to_string(r.bottom()) + ")";
}

struct ClipCase
{
    const char* name;
    QRect source;
    QRect target;
    QRect clip;
    QRect expectedSource;
    QRect expectedTarget;
};

class ClipRectPair : public ::testing::TestWithParam<ClipCase>
{
};

TEST_P(ClipRectPair, CutsTheTargetAndMovesTheSourceInProportion)
{
    const ClipCase& c = GetParam();
    QRect source = c.source;
    QRect target = c.target;
    clipRectPair(source, target, c.clip);
    EXPECT_EQ(text(target), text(c.expectedTarget));
    EXPECT_EQ(text(source), text(c.expectedSource));
}

INSTANTIATE_TEST_SUITE_P(
    Edges, ClipRectPair,
    ::testing::Values(ClipCase{"LeftHalf", corners(0, 0, 9, 9), corners(0, 0, 99, 9), corners(50, 0, 199, 9),
                               corners(5, 0, 9, 9), corners(50, 0, 99, 9)},
                      ClipCase{"Top", corners(0, 0, 9, 9), corners(0, 0, 9, 99), corners(0, 25, 9, 99),
                               corners(0, 2, 9, 9), corners(0, 25, 9, 99)},
                      ClipCase{"Right", corners(0, 0, 9, 9), corners(0, 0, 99, 9), corners(0, 0, 49, 9),
                               corners(0, 0, 4, 9), corners(0, 0, 49, 9)},
                      ClipCase{"Bottom", corners(0, 0, 9, 19), corners(0, 0, 9, 39), corners(0, 0, 9, 29),
                               corners(0, 0, 9, 14), corners(0, 0, 9, 29)},
                      // The right edge sees the width the left edge left: 9 source columns over 90 target columns.
                      ClipCase{"LeftThenRight", corners(0, 0, 9, 9), corners(0, 0, 99, 9), corners(10, 0, 89, 9),
                               corners(1, 0, 8, 9), corners(10, 0, 89, 9)},
                      ClipCase{"Inside", corners(3, 4, 12, 13), corners(10, 10, 19, 19), corners(0, 0, 99, 99),
                               corners(3, 4, 12, 13), corners(10, 10, 19, 19)},
                      // Wholly outside: cut to zero width by the first edge; the right edge then leaves it alone.
                      ClipCase{"OutsideRight", corners(0, 0, 9, 9), corners(0, 0, 9, 9), corners(20, 0, 29, 9),
                               corners(10, 0, 9, 9), corners(10, 0, 9, 9)},
                      ClipCase{"OutsideLeft", corners(0, 0, 9, 9), corners(50, 0, 59, 9), corners(0, 0, 9, 9),
                               corners(0, 0, -1, 9), corners(50, 0, 49, 9)},
                      ClipCase{"OutsideBelow", corners(0, 0, 9, 9), corners(0, 0, 9, 9), corners(0, 20, 9, 29),
                               corners(0, 10, 9, 9), corners(0, 10, 9, 9)},
                      // An empty target is left alone (it would divide by its zero width).
                      ClipCase{"EmptyTarget", corners(0, 0, 9, 9), corners(5, 0, 4, 9), corners(6, 0, 7, 9),
                               corners(0, 0, 9, 9), corners(5, 0, 4, 9)}),
    [](const ::testing::TestParamInfo<ClipCase>& info) { return std::string(info.param.name); });

// A 9 x 7 image whose every pixel has a colour of its own; its middle area is (2, 2, 5, 3): borders of 2 columns
// left, 3 right, 2 rows on top and 3 below.
QImage nineSliceImage()
{
    QImage image(9, 7, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(20 + x * 25, 20 + y * 30, 120));
    return image;
}

const QRect kInner = corners(2, 2, 5, 3);

using NineSliceDraw =
    std::function<void(const QImage& image, const QRect& inner, const QRect& target, const QRect& clip, QPainter*)>;

struct NineSliceRoutine
{
    const char* name;
    NineSliceDraw draw;
    bool cropsTheMiddle; // the surface form crops a narrower middle column where the others squeeze it
};

std::unique_ptr<KestroQPixmap> surfaceOf(const QImage& image)
{
    auto surface = std::make_unique<KestroQPixmap>(String(""), image.width(), image.height());
    surface->drawImage(image, image.rect(), image.rect());
    return surface;
}

const NineSliceRoutine kRoutines[] = {
    {"Pixmap",
     [](const QImage& image, const QRect& inner, const QRect& target, const QRect& clip, QPainter* painter) {
         sw::tools::drawBorderPixmap(QPixmap::fromImage(image), inner, target, clip, painter);
     },
     false},
    {"Image",
     [](const QImage& image, const QRect& inner, const QRect& target, const QRect& clip, QPainter* painter) {
         sw::tools::drawBorderImage(image, inner, target, clip, painter);
     },
     false},
    {"Surface",
     [](const QImage& image, const QRect& inner, const QRect& target, const QRect& clip, QPainter* painter) {
         const auto surface = surfaceOf(image);
         sw::application::drawBorderKestroPixmap(surface.get(), inner, target, clip, nullptr, painter);
     },
     true},
};

class NineSlice : public ::testing::TestWithParam<NineSliceRoutine>
{
  protected:
    // Draws into a transparent canvas and returns it.
    static QImage drawOnCanvas(const QSize& size, const QRect& target, const QRect& clip)
    {
        QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        GetParam().draw(nineSliceImage(), kInner, target, clip, &painter);
        painter.end();
        return canvas;
    }

    static std::vector<RecordingPaintDevice::Call> record(const QRect& target, const QRect& clip)
    {
        RecordingPaintDevice device(100, 100);
        QPainter painter(&device);
        GetParam().draw(nineSliceImage(), kInner, target, clip, &painter);
        painter.end();
        return device.calls();
    }
};

TEST_P(NineSlice, TargetOfTheImagesSizeReproducesItPixelForPixel)
{
    const QImage image = nineSliceImage();
    const QRect target(QPoint(4, 5), image.size());
    const QImage canvas = drawOnCanvas(QSize(20, 20), target, QRect(0, 0, 20, 20));
    EXPECT_EQ(canvas.copy(target), image);
    EXPECT_EQ(qAlpha(canvas.pixel(3, 5)), 0);
    EXPECT_EQ(qAlpha(canvas.pixel(13, 5)), 0);
}

TEST_P(NineSlice, ClipOverTheRightBorderDrawsTheThreeRightPiecesInOrder)
{
    // A 30 x 20 target: its right border is columns 27 to 29.
    const auto calls = record(corners(0, 0, 29, 19), corners(27, 0, 29, 19));
    ASSERT_EQ(calls.size(), 3u);
    // Top-right corner, right edge (rows 2 to 3 stretched over 15 rows), bottom-right corner.
    EXPECT_EQ(calls[0].target, QRectF(27, 0, 3, 2));
    EXPECT_EQ(calls[0].source, QRectF(6, 0, 3, 2));
    EXPECT_EQ(calls[1].target, QRectF(27, 2, 3, 15));
    EXPECT_EQ(calls[1].source, QRectF(6, 2, 3, 2));
    EXPECT_EQ(calls[2].target, QRectF(27, 17, 3, 3));
    EXPECT_EQ(calls[2].source, QRectF(6, 4, 3, 3));
}

TEST_P(NineSlice, UnclippedDrawGivesNinePiecesWithTheCornersAtTheirSize)
{
    const auto calls = record(corners(10, 10, 39, 29), corners(0, 0, 99, 99));
    ASSERT_EQ(calls.size(), 9u);
    // Top-left corner first, middle fifth, bottom-right corner last.
    EXPECT_EQ(calls[0].target, QRectF(10, 10, 2, 2));
    EXPECT_EQ(calls[4].target, QRectF(12, 12, 25, 15));
    EXPECT_EQ(calls[8].target, QRectF(37, 27, 3, 3));
    EXPECT_EQ(calls[8].source, QRectF(6, 4, 3, 3));
}

TEST_P(NineSlice, TargetSmallerThanTheBordersDrawsOnlyTheCorners)
{
    // 3 x 3 is less than the 5 columns and 5 rows of the borders: every edge and the middle have no room. Without the
    // check QPainter would read their empty source rectangles as "to the image's edge".
    const auto calls = record(corners(0, 0, 2, 2), corners(0, 0, 99, 99));
    ASSERT_EQ(calls.size(), 4u);
    for (const auto& call : calls) {
        EXPECT_GT(call.target.width(), 0);
        EXPECT_GT(call.target.height(), 0);
        EXPECT_GT(call.source.width(), 0);
        EXPECT_GT(call.source.height(), 0);
    }
}

TEST_P(NineSlice, TargetNarrowerThanTheImageCropsOrSqueezesTheMiddle)
{
    // 7 columns: the middle column has room for 2 of its 4 source columns.
    const QImage image = nineSliceImage();
    const QImage canvas = drawOnCanvas(QSize(7, 7), corners(0, 0, 6, 6), QRect(0, 0, 7, 7));
    auto sameColumn = [&](int canvasColumn, int imageColumn) {
        for (int y = 0; y < 7; ++y)
            if (canvas.pixel(canvasColumn, y) != image.pixel(imageColumn, y))
                return false;
        return true;
    };
    for (int x = 0; x < 2; ++x)
        EXPECT_TRUE(sameColumn(x, x)) << "left border column " << x;
    for (int x = 0; x < 3; ++x)
        EXPECT_TRUE(sameColumn(4 + x, 6 + x)) << "right border column " << x;
    if (GetParam().cropsTheMiddle) {
        // The left part of the middle column at its natural width.
        EXPECT_TRUE(sameColumn(2, 2));
        EXPECT_TRUE(sameColumn(3, 3));
    } else {
        // The whole middle column squeezed into two: its second half shows.
        EXPECT_FALSE(sameColumn(3, 3));
        EXPECT_TRUE(sameColumn(3, 4) || sameColumn(3, 5));
    }
}

INSTANTIATE_TEST_SUITE_P(Routines, NineSlice, ::testing::ValuesIn(kRoutines),
                         [](const ::testing::TestParamInfo<NineSliceRoutine>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
