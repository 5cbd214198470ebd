/*
 * Calls IconImageProvider directly, without a QML engine, and checks the images it returns for
 * icon ids. An id is an icon name with an optional colour after it; the tests cover the tint, the
 * drawn size and the names that must be refused. A failed request shows as a null image, with the
 * caller's size left alone.
 */
#include "skin/IconImageProvider.h"

#include <QDirIterator>
#include <QImage>

#include <gtest/gtest.h>

using sw::application::IconImageProvider;

namespace
{
// Converted to straight ARGB first, so that the channels are not scaled by the alpha.
QRgb middle(const QImage& image)
{
    return image.convertToFormat(QImage::Format_ARGB32).pixel(image.width() / 2, image.height() / 2);
}

TEST(IconImageProvider, EveryIconLoads)
{
    IconImageProvider provider;
    int icons = 0;
    QDirIterator it(QStringLiteral(":/data/icons"), {QStringLiteral("*.svg")});
    while (it.hasNext()) {
        const QString name = it.nextFileInfo().completeBaseName();
        QSize size;
        // %23 is the percent-encoded # of the colour.
        const QImage image = provider.requestImage(name + QStringLiteral("?color=%23e6e8eb"), &size, QSize(16, 16));
        EXPECT_EQ(image.size(), QSize(16, 16)) << name.toStdString();
        EXPECT_EQ(size, image.size()) << name.toStdString();
        ++icons;
    }
    // If the directory were empty the loop would check nothing and pass, so a minimum count is
    // required.
    EXPECT_GE(icons, 40);
}

TEST(IconImageProvider, TemplateGreyShowsTheColourFully)
{
    IconImageProvider provider;
    // The record icon is a filled grey-128 disc: its middle takes the colour exactly, however the colour is written.
    for (const char* color : {"%233ddc84", "#3ddc84", "%233DDC84"}) {
        const QImage image =
            provider.requestImage(QStringLiteral("record?color=") + QLatin1String(color), nullptr, QSize(24, 24));
        const QRgb pixel = middle(image);
        EXPECT_EQ(qAlpha(pixel), 255) << color;
        EXPECT_NEAR(qRed(pixel), 0x3d, 2) << color;
        EXPECT_NEAR(qGreen(pixel), 0xdc, 2) << color;
        EXPECT_NEAR(qBlue(pixel), 0x84, 2) << color;
    }
    // Without a colour, or with one that does not parse, the grey template is returned.
    for (const char* id : {"record", "record?color=nonsense"}) {
        const QRgb pixel = middle(provider.requestImage(QLatin1String(id), nullptr, QSize(24, 24)));
        // Grey 128 must come back exactly, as no tint is applied.
        EXPECT_EQ(qRed(pixel), 128) << id;
        EXPECT_EQ(qGreen(pixel), 128) << id;
    }
}

TEST(IconImageProvider, RequestedSizePicksTheDrawingSize)
{
    IconImageProvider provider;
    // A side that is not positive follows the other one: 40x0 gives 40x40. With neither side
    // positive the result is 24x24.
    const struct
    {
        QSize requested;
        QSize expected;
    } cases[] = {
        {QSize(32, 32), QSize(32, 32)}, {QSize(40, 0), QSize(40, 40)},  {QSize(0, 12), QSize(12, 12)},
        {QSize(), QSize(24, 24)},       {QSize(-1, -1), QSize(24, 24)},
    };
    for (const auto& c : cases) {
        QSize size;
        const QImage image = provider.requestImage(QStringLiteral("play"), &size, c.requested);
        EXPECT_EQ(image.size(), c.expected) << c.requested.width() << "x" << c.requested.height();
        EXPECT_EQ(size, c.expected);
    }
}

TEST(IconImageProvider, UnknownOrMalformedNamesGiveNullImages)
{
    IconImageProvider provider;
    for (const char* id : {"", "?color=%23ffffff", "no-such-icon", "../icons/play", "play.svg", "icons/play", "pl ay",
                           ":/data/icons/play"}) {
        // 3x3 differs from the requested 16x16, so any write to the size would be noticed.
        QSize size(3, 3);
        EXPECT_TRUE(provider.requestImage(QLatin1String(id), &size, QSize(16, 16)).isNull()) << id;
        EXPECT_EQ(size, QSize(3, 3)) << "the size is written only for an image";
    }
    // Hyphens, underscores and digits are allowed in a name, while a slash gives an empty path.
    EXPECT_EQ(IconImageProvider::pathOf(QStringLiteral("bend-left_2")), QStringLiteral(":/data/icons/bend-left_2.svg"));
    EXPECT_TRUE(IconImageProvider::pathOf(QStringLiteral("a/b")).isEmpty());
}
} // namespace
