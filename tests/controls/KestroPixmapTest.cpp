/*
 * Tests the drawing surface behind KestroPixmap by drawing on it and reading the pixels back.
 * Surfaces come from create(), directly or through blank() and surfaceOf(), and pixelsOf() turns
 * them into an image with plain, unpremultiplied colours to compare. The cases cover creation by
 * type, size and file, then scaled pieces, lines, text and recolouring. Failed loads and bad sizes
 * must end in an empty surface of 0 x 0 that can still be used, not in a null pointer.
 */
#include "controls/KestroPixmap.h"
#include "controls/KestroQPixmap.h"

#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <string>

using sw::application::KestroPixmap;
using sw::application::KestroQPixmap;
using sw::tools::IxoColor;

namespace
{

// Fully transparent, for tests in which the key colour plays no part; it is passed along with
// false.
const QColor kNoKey(0, 0, 0, 0);

// Goes through UTF-8 with an explicit length, so a temporary directory with non-ASCII letters in
// its path still works.
String toString(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return String::fromUtf8(utf8.constData(), static_cast<uint64_t>(utf8.size()));
}

// The surface's pixels, unpremultiplied.
QImage pixelsOf(const KestroPixmap& surface)
{
    const auto* pixmapSurface = dynamic_cast<const KestroQPixmap*>(&surface);
    // A surface of another class gives a null image, whose size then fails the comparisons.
    if (pixmapSurface == nullptr)
        return QImage();
    return pixmapSurface->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
}

// An image without pixels counts as transparent too, so a test that relies on this has to know the
// size from elsewhere.
bool allTransparent(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                return false;
    return true;
}

std::unique_ptr<KestroPixmap> blank(int width, int height)
{
    return KestroPixmap::create(String(""), width, height, kNoKey, false, KestroPixmap::kTypeQPixmap);
}

// Copies the image one to one onto a transparent surface of its size. Translucent colours may come
// back slightly rounded, opaque ones exactly.
std::unique_ptr<KestroPixmap> surfaceOf(const QImage& image)
{
    auto surface = blank(image.width(), image.height());
    surface->drawImage(image, image.rect(), image.rect());
    return surface;
}

TEST(KestroPixmap, AccelerationModeIsOne)
{
    EXPECT_EQ(KestroPixmap::accelerationMode(), 1);
}

class KestroPixmapCreate : public ::testing::TestWithParam<int>
{
};

TEST_P(KestroPixmapCreate, EveryTypeGivesATransparentQPixmapSurface)
{
    // A visible key colour is passed on purpose: it must not show up as the fill of the new
    // surface.
    const auto surface = KestroPixmap::create(String(""), 4, 3, QColor(255, 0, 255), true, GetParam());
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->type(), KestroPixmap::kTypeQPixmap);
    EXPECT_EQ(surface->width(), 4);
    EXPECT_EQ(surface->height(), 3);
    const QImage pixels = pixelsOf(*surface);
    EXPECT_EQ(pixels.size(), QSize(4, 3));
    EXPECT_TRUE(allTransparent(pixels));
}

// Known types, a number beyond them and a negative one must all end in the same kind of surface.
INSTANTIATE_TEST_SUITE_P(Types, KestroPixmapCreate, ::testing::Values(0, 1, 2, 3, 4, 7, -1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // Test names may not hold a minus sign, so -1 becomes "Minus1".
                             return (info.param < 0 ? "Minus" : "") + std::to_string(std::abs(info.param));
                         });

TEST(KestroPixmapCreate, NonPositiveSizeGivesAnEmptySurface)
{
    // One bad side empties both: 0 x 5 gives 0 x 0, not 0 x 5, and -3 is not carried over as a
    // width.
    for (const QSize size : {QSize(0, 5), QSize(5, 0), QSize(-3, 4)}) {
        const auto surface = blank(size.width(), size.height());
        EXPECT_EQ(surface->width(), 0) << size.width() << " x " << size.height();
        EXPECT_EQ(surface->height(), 0) << size.width() << " x " << size.height();
    }
}

class KestroPixmapFile : public ::testing::Test
{
  protected:
    // Stops the test before its body if there is no directory to write to.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Writes a file into the temporary directory and returns its path. The file is closed when the
    // function returns, so the bytes are on disk before the caller loads it. The directory is
    // removed with the fixture.
    String write(const QString& name, const QByteArray& bytes)
    {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return toString(file.fileName());
    }

    QTemporaryDir dir;
};

TEST_F(KestroPixmapFile, ImageSizeWinsOverTheGivenSize)
{
    QImage image(5, 6, QImage::Format_ARGB32);
    image.fill(qRgba(10, 200, 30, 255));
    // A single red pixel in the last column and row, so a flipped, shifted or cropped load is
    // noticed.
    image.setPixel(4, 5, qRgba(255, 0, 0, 255));
    ASSERT_TRUE(image.save(dir.filePath("skin.png")));
    const auto surface =
        KestroPixmap::create(toString(dir.filePath("skin.png")), 100, 50, QColor(255, 0, 255), true, 4);
    EXPECT_EQ(surface->type(), KestroPixmap::kTypeQPixmap);
    EXPECT_EQ(surface->width(), 5);
    EXPECT_EQ(surface->height(), 6);
    // Compares every pixel. All are opaque, so premultiplied storage does not round them.
    EXPECT_EQ(pixelsOf(*surface), image);
}

TEST_F(KestroPixmapFile, UnreadableFilesGiveAnEmptySurfaceThatDrawsNothing)
{
    // No file at all, a file whose content is not an image, and a directory in place of a file.
    const String paths[] = {toString(dir.filePath("missing.png")), write("broken.png", "not an image at all"),
                            toString(dir.path())};
    for (const String& path : paths) {
        SCOPED_TRACE(path.c_str());
        const auto surface = KestroPixmap::create(path, 8, 8, kNoKey, false, 1);
        // The requested 8 x 8 is not used as a fallback when loading fails.
        EXPECT_EQ(surface->width(), 0);
        EXPECT_EQ(surface->height(), 0);
        EXPECT_EQ(surface->type(), KestroPixmap::kTypeQPixmap);

        QImage canvas(8, 8, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        sw::application::drawKestroPixmap(surface.get(), QRect(0, 0, 8, 8), QRect(0, 0, 8, 8), nullptr, &painter);
        // The painter must be finished before the canvas is read.
        painter.end();
        EXPECT_TRUE(allTransparent(canvas));

        const auto target = blank(8, 8);
        target->drawPixmap(surface.get(), QRect(0, 0, 8, 8), QRect(0, 0, 8, 8));
        EXPECT_TRUE(allTransparent(pixelsOf(*target)));

        // Every operation on the empty surface is harmless.
        surface->fill(Qt::red);
        surface->drawLines(QPoint(), QPen(Qt::red), {QLine(0, 0, 5, 5)}, -1);
        surface->drawText(QRectF(0, 0, 8, 8), QFont(), Qt::red, String("x"));
        surface->colorize(IxoColor(1, 2, 3, 255));
        EXPECT_EQ(surface->width(), 0);
    }
}

TEST(KestroPixmapDraw, PixmapAndImagePiecesLandScaledInTheTarget)
{
    // Four different colours, so a piece that is mirrored or turned gives a wrong corner.
    QImage quad(2, 2, QImage::Format_ARGB32);
    quad.setPixel(0, 0, qRgb(255, 0, 0));
    quad.setPixel(1, 0, qRgb(0, 255, 0));
    quad.setPixel(0, 1, qRgb(0, 0, 255));
    quad.setPixel(1, 1, qRgb(255, 255, 0));
    const auto source = surfaceOf(quad);
    // The same copy through three overloads. The lambdas refer to source and quad, which outlive
    // the list.
    const std::pair<const char*, std::function<void(KestroPixmap&)>> forms[] = {
        {"integer rectangles",
         [&](KestroPixmap& t) { t.drawPixmap(source.get(), QRect(0, 0, 2, 2), QRect(2, 2, 4, 4)); }},
        {"real rectangles",
         [&](KestroPixmap& t) { t.drawPixmap(source.get(), QRectF(0, 0, 2, 2), QRectF(2, 2, 4, 4)); }},
        {"image", [&](KestroPixmap& t) { t.drawImage(quad, QRect(0, 0, 2, 2), QRect(2, 2, 4, 4)); }},
    };
    for (const auto& [name, draw] : forms) {
        SCOPED_TRACE(name);
        // A new surface each time, so no form can pass on the pixels of the one before.
        const auto target = blank(6, 6);
        draw(*target);
        const QImage pixels = pixelsOf(*target);
        // The 2 x 2 source doubles to cover 2 to 5 in both directions, so these are the target's
        // outer corners, one per source pixel. (1, 1) lies just outside and must stay clear.
        EXPECT_EQ(pixels.pixel(2, 2), qRgb(255, 0, 0));
        EXPECT_EQ(pixels.pixel(5, 2), qRgb(0, 255, 0));
        EXPECT_EQ(pixels.pixel(2, 5), qRgb(0, 0, 255));
        EXPECT_EQ(pixels.pixel(5, 5), qRgb(255, 255, 0));
        EXPECT_EQ(qAlpha(pixels.pixel(1, 1)), 0);
    }
}

TEST(KestroPixmapDraw, EmptySourceRectangleDrawsNothing)
{
    // QPainter would read a source of zero width as "to the pixmap's right edge".
    QImage solid(4, 4, QImage::Format_ARGB32);
    solid.fill(qRgb(255, 0, 0));
    const auto source = surfaceOf(solid);
    const auto target = blank(4, 4);
    // A source of no width here, one of no height below. The target rectangle covers the whole
    // surface, so anything drawn would be seen.
    target->drawPixmap(source.get(), QRect(1, 0, 0, 4), QRect(0, 0, 4, 4));
    target->drawImage(solid, QRect(1, 0, 4, 0), QRect(0, 0, 4, 4));
    EXPECT_TRUE(allTransparent(pixelsOf(*target)));
}

struct LinesCase
{
    int count;
    // How many of the three lines must appear, counted from the start of the vector.
    int expectedLines;
};

class KestroPixmapLines : public ::testing::TestWithParam<LinesCase>
{
};

TEST_P(KestroPixmapLines, DrawsTheFirstCountLinesMovedByTheOffset)
{
    const auto surface = blank(10, 8);
    // Lines at 0, 2 and 4 move down by one to rows 1, 3 and 5. The even rows between must stay
    // clear, which shows that the offset was applied and the pen is one pixel high.
    const std::vector<QLine> lines{QLine(0, 0, 9, 0), QLine(0, 2, 9, 2), QLine(0, 4, 9, 4)};
    surface->drawLines(QPoint(0, 1), QPen(QColor(255, 255, 255), 1), lines, GetParam().count);
    const QImage pixels = pixelsOf(*surface);
    for (int line = 0; line < 3; ++line) {
        const int row = 2 * line + 1;
        // With a count of 1, row 1 is opaque and rows 3 and 5 are empty.
        EXPECT_EQ(qAlpha(pixels.pixel(5, row)), line < GetParam().expectedLines ? 255 : 0) << "row " << row;
        EXPECT_EQ(qAlpha(pixels.pixel(5, row - 1)), 0) << "row " << row - 1;
    }
}

// -1 draws all; a count beyond the vector stops at its end; other negative counts draw nothing.
INSTANTIATE_TEST_SUITE_P(Counts, KestroPixmapLines,
                         ::testing::Values(LinesCase{-1, 3}, LinesCase{1, 1}, LinesCase{0, 0}, LinesCase{3, 3},
                                           LinesCase{7, 3}, LinesCase{-2, 0}),
                         [](const ::testing::TestParamInfo<LinesCase>& info) {
                             const int count = info.param.count;
                             return (count < 0 ? "Minus" : "") + std::to_string(std::abs(count));
                         });

TEST(KestroPixmapText, ClearsTheSurfaceBeforeDrawingTheText)
{
    const auto surface = blank(120, 40);
    // The red is there to be wiped; without the clearing it would surround the letters.
    surface->fill(QColor(255, 0, 0));
    QFont font;
    font.setPixelSize(14);
    surface->drawText(QRectF(0, 0, 120, 40), font, QColor(255, 255, 255), String("Kestro"));
    const QImage pixels = pixelsOf(*surface);
    int textPixels = 0;
    int redPixels = 0;
    for (int y = 0; y < pixels.height(); ++y) {
        for (int x = 0; x < pixels.width(); ++x) {
            const QRgb p = pixels.pixel(x, y);
            textPixels += qAlpha(p) > 0 ? 1 : 0;
            // White text has full green even at its soft edges, as the pixels are read
            // unpremultiplied. A visible pixel with little green is therefore left-over red.
            redPixels += (qAlpha(p) > 0 && qGreen(p) < 100) ? 1 : 0;
        }
    }
    EXPECT_GT(textPixels, 20);
    EXPECT_EQ(redPixels, 0);
    // The last corner lies outside the text, so it shows the clearing even if the letters cover
    // much of the surface.
    EXPECT_EQ(qAlpha(pixels.pixel(119, 39)), 0);
}

TEST(KestroPixmapColorize, PicksTheShadeByGreyAndKeepsEachPixelsAlpha)
{
    QImage skin(5, 1, QImage::Format_ARGB32);
    // Grey 128 stands for the colour itself, 0 for black and 255 for nearly white; the last two
    // pixels test alpha, partial and none.
    skin.setPixel(0, 0, qRgba(128, 128, 128, 255));
    skin.setPixel(1, 0, qRgba(0, 0, 0, 255));
    skin.setPixel(2, 0, qRgba(255, 255, 255, 255));
    skin.setPixel(3, 0, qRgba(128, 128, 128, 40));
    skin.setPixel(4, 0, qRgba(90, 90, 90, 0));
    const auto surface = surfaceOf(skin);
    surface->colorize(IxoColor(200, 100, 50, 255));
    const QImage pixels = pixelsOf(*surface);
    EXPECT_EQ(pixels.pixel(0, 0), qRgba(200, 100, 50, 255));
    EXPECT_EQ(pixels.pixel(1, 0), qRgba(0, 0, 0, 255));
    // Red goes from 200 by 55 * 127 / 128 to 254.57, cut to 254; green and blue reach 253.79 and
    // 253.40 and both end at 253.
    EXPECT_EQ(pixels.pixel(2, 0), qRgba(254, 253, 253, 255)); // 127/128 of the way to white
    // A half-transparent grey 128 takes the colour too (read as stored, premultiplied, it would be a dark shade);
    // premultiplied storage rounds it a little.
    const QRgb translucent = pixels.pixel(3, 0);
    EXPECT_EQ(qAlpha(translucent), 40);
    // At alpha 40 a red of 200 is stored as about 31, which reads back as about 198. One stored
    // step is worth 255 / 40, a little over 6, hence the tolerance.
    EXPECT_NEAR(qRed(translucent), 200, 6);
    EXPECT_NEAR(qGreen(translucent), 100, 6);
    EXPECT_NEAR(qBlue(translucent), 50, 6);
    // Checks alpha alone, since premultiplied storage keeps no colour for a fully transparent
    // pixel.
    EXPECT_EQ(qAlpha(pixels.pixel(4, 0)), 0);
}

TEST(KestroPixmapColorize, TransparentSurfaceStaysTransparent)
{
    const auto surface = blank(16, 8);
    // Transparent pixels must not be taken for black ones and painted.
    surface->colorize(IxoColor(200, 100, 50, 255));
    EXPECT_TRUE(allTransparent(pixelsOf(*surface)));
}

} // namespace
