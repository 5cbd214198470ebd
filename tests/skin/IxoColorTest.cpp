/*
 * Checks how IxoColor turns a grey level into a shade, blends two colours and tints a template
 * image. The shade table fixes the arithmetic, and the later tests lean on it: level 128 is the
 * colour itself, so shade(128) reads the components back, and a tinted pixel must match the shade
 * of its grey level. Template pixels come from smallTemplate, whose four pixels cover translucent,
 * transparent, black and white.
 */
#include "skin/IxoColor.h"

#include <QPixmap>

#include <gtest/gtest.h>

#include <string>
#include <tuple>

using sw::tools::IxoColor;

namespace
{
// Compares components as 8-bit values, because QColor's own equality also looks at the colour
// model and at its 16-bit channels.
std::tuple<int, int, int, int> rgba(const QColor& c)
{
    return {c.red(), c.green(), c.blue(), c.alpha()};
}

// The level is an int so that cases just outside 0 to 255 can be given.
struct ShadeCase
{
    int alpha;
    int level;
    std::tuple<int, int, int, int> expected;
};

class IxoColorShade : public ::testing::TestWithParam<ShadeCase>
{
};

TEST_P(IxoColorShade, GivesTheWorkedValue)
{
    const ShadeCase& c = GetParam();
    const IxoColor color(200, 100, 50, static_cast<std::uint8_t>(c.alpha));
    EXPECT_EQ(rgba(color.shade(c.level)), c.expected) << "alpha " << c.alpha << ", level " << c.level;
}

// The values fit two straight blends that meet at level 128, with fractions cut off. Below it the
// colour comes up from opaque black: red at 64 is 200 * 64 / 128 = 100. Above it the colour goes
// towards opaque white: red at 192 is 200 + 55 * 64 / 128 = 227.5, so 227. Level 255 therefore
// stops just short of white, and levels outside 0 to 255 give transparent black.
INSTANTIATE_TEST_SUITE_P(
    WorkedValues, IxoColorShade,
    ::testing::Values(ShadeCase{255, 0, {0, 0, 0, 255}}, ShadeCase{255, 1, {1, 0, 0, 255}},
                      ShadeCase{255, 64, {100, 50, 25, 255}}, ShadeCase{255, 127, {198, 99, 49, 255}},
                      ShadeCase{255, 128, {200, 100, 50, 255}}, ShadeCase{255, 129, {200, 101, 51, 255}},
                      ShadeCase{255, 192, {227, 177, 152, 255}}, ShadeCase{255, 255, {254, 253, 253, 255}},
                      ShadeCase{255, 256, {0, 0, 0, 0}}, ShadeCase{255, -1, {0, 0, 0, 0}},
                      // A half-transparent colour: black at 0 is opaque, the alpha follows the same blend.
                      ShadeCase{128, 0, {0, 0, 0, 255}}, ShadeCase{128, 64, {100, 50, 25, 191}},
                      ShadeCase{128, 127, {198, 99, 49, 128}}, ShadeCase{128, 128, {200, 100, 50, 128}},
                      ShadeCase{128, 192, {227, 177, 152, 191}}, ShadeCase{128, 255, {254, 253, 253, 254}},
                      ShadeCase{128, 256, {0, 0, 0, 0}}, ShadeCase{128, -1, {0, 0, 0, 0}}),
    [](const ::testing::TestParamInfo<ShadeCase>& info) {
        // GoogleTest names may not hold a minus sign, so level -1 at alpha 255 becomes
        // alpha255_levelMinus1.
        const int level = info.param.level;
        return "alpha" + std::to_string(info.param.alpha) + "_level" + (level < 0 ? "Minus" : "") +
               std::to_string(level < 0 ? -level : level);
    });

TEST(IxoColorBlend, ReturnsTheEndsExactlyAndTruncatesBetween)
{
    const QColor from(100, 50, 25, 255);
    const QColor to(255, 255, 255, 255);
    // Factors at or beyond an end give that end. Halfway, red is 100 + 155 * 0.5 = 177.5, cut to
    // 177.
    EXPECT_EQ(IxoColor::blend(from, to, 0.0f), from);
    EXPECT_EQ(IxoColor::blend(from, to, -0.5f), from);
    EXPECT_EQ(IxoColor::blend(from, to, 1.0f), to);
    EXPECT_EQ(IxoColor::blend(from, to, 3.0f), to);
    EXPECT_EQ(rgba(IxoColor::blend(from, to, 0.5f)), std::make_tuple(177, 152, 140, 255));
    // The ends keep their own components, alpha and colour model included.
    const QColor translucent = QColor::fromHsv(120, 200, 100, 7);
    // QColor equality includes the model, so a result rebuilt as RGB would fail here even if it
    // looked the same.
    EXPECT_EQ(IxoColor::blend(translucent, to, 0.0f), translucent);
}

// Two objects with different components must give the same blend, since only the arguments count.
TEST(IxoColorBlend, DoesNotReadTheColourItself)
{
    IxoColor a(1, 2, 3, 4);
    IxoColor b(250, 240, 230, 220);
    EXPECT_EQ(a.blend(Qt::black, Qt::white, 0.25f), b.blend(Qt::black, Qt::white, 0.25f));
}

TEST(IxoColor, DefaultIsTransparentBlackAndAccessorsWrite)
{
    IxoColor color;
    EXPECT_EQ(rgba(color.shade(128)), std::make_tuple(0, 0, 0, 0));
    color.red() = 10;
    color.green() = 20;
    color.blue() = 30;
    color.alpha() = 255;
    EXPECT_EQ(rgba(color.shade(128)), std::make_tuple(10, 20, 30, 255));
}

// A template of four pixels: grey 128 at alpha 40, fully transparent, opaque black and opaque grey 255.
QImage smallTemplate(QImage::Format format)
{
    // Pixels are written in the straight format and converted afterwards, because setPixel stores
    // the value as given and would not premultiply it.
    QImage image(4, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(128, 128, 128, 40));
    image.setPixel(1, 0, qRgba(77, 77, 77, 0));
    image.setPixel(2, 0, qRgba(0, 0, 0, 255));
    image.setPixel(3, 0, qRgba(255, 255, 255, 255));
    return image.convertToFormat(format);
}

class IxoColorColorize : public ::testing::TestWithParam<QImage::Format>
{
};

TEST_P(IxoColorColorize, PicksTheShadeByGreyAndKeepsTheTemplatesAlpha)
{
    const IxoColor color(200, 100, 50, 255);
    const QImage result = color.colorizeImage(smallTemplate(GetParam()));
    ASSERT_EQ(result.size(), QSize(4, 1));
    // The result is premultiplied whichever format the template had.
    EXPECT_EQ(result.format(), QImage::Format_ARGB32_Premultiplied);
    const QImage plain = result.convertToFormat(QImage::Format_ARGB32);
    // Grey 128 at alpha 40 gives the colour itself at alpha 40 (within the rounding of premultiplied storage).
    const QRgb tinted = plain.pixel(0, 0);
    EXPECT_EQ(qAlpha(tinted), 40);
    // At alpha 40, red 200 is stored as 200 * 40 / 255, about 31, and reads back as about 198,
    // hence the tolerance.
    EXPECT_NEAR(qRed(tinted), 200, 4);
    EXPECT_NEAR(qGreen(tinted), 100, 4);
    EXPECT_NEAR(qBlue(tinted), 50, 4);
    // Only the alpha is checked: premultiplied storage keeps no colour for a fully transparent
    // pixel.
    EXPECT_EQ(qAlpha(plain.pixel(1, 0)), 0);
    EXPECT_EQ(plain.pixel(2, 0), qRgba(0, 0, 0, 255));
    // White takes the shade of level 255 from the table above, which is not pure white.
    EXPECT_EQ(plain.pixel(3, 0), qRgba(254, 253, 253, 255));
}

// The template may come premultiplied (as a colourised image or a rendered SVG does): the grey level is still read
// from its unpremultiplied value.
INSTANTIATE_TEST_SUITE_P(TemplateFormats, IxoColorColorize,
                         ::testing::Values(QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied),
                         [](const ::testing::TestParamInfo<QImage::Format>& info) {
                             return std::string(info.param == QImage::Format_ARGB32 ? "Straight" : "Premultiplied");
                         });

TEST(IxoColorColorize, IgnoresTheColoursOwnAlpha)
{
    const QImage source = smallTemplate(QImage::Format_ARGB32);
    const QImage opaque = IxoColor(200, 100, 50, 255).colorizeImage(source);
    const QImage translucent = IxoColor(200, 100, 50, 30).colorizeImage(source);
    EXPECT_EQ(opaque, translucent);
}

// QPixmap needs a QGuiApplication, so one must exist before this test runs.
TEST(IxoColorColorize, PixmapMatchesImage)
{
    const IxoColor color(30, 160, 220, 255);
    const QImage source = smallTemplate(QImage::Format_ARGB32);
    const QPixmap result = color.colorizePixmap(QPixmap::fromImage(source));
    ASSERT_EQ(result.size(), QSize(4, 1));
    // A pixmap stores its pixels premultiplied, so a translucent grey may come back one level off.
    const QImage fromPixmap = result.toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage fromImage = color.colorizeImage(source).convertToFormat(QImage::Format_ARGB32);
    for (int x = 0; x < 4; ++x) {
        const QRgb a = fromPixmap.pixel(x, 0);
        const QRgb b = fromImage.pixel(x, 0);
        EXPECT_EQ(qAlpha(a), qAlpha(b)) << "pixel " << x;
        if (qAlpha(b) > 0) {
            // At alpha 40 one stored step is worth 255 / 40, about 6 levels, once the pixel is
            // unpremultiplied.
            EXPECT_NEAR(qRed(a), qRed(b), 6) << "pixel " << x;
            EXPECT_NEAR(qGreen(a), qGreen(b), 6) << "pixel " << x;
            EXPECT_NEAR(qBlue(a), qBlue(b), 6) << "pixel " << x;
        }
    }
}
} // namespace
