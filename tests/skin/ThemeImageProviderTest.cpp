/*
 * Checks how ThemeImageProvider maps an id to a resource image, reads the options after the
 * question mark and tints the image for colorize. Most tests call the provider directly and
 * compare with the resource file, loaded plainly or tinted through IxoColor. The logo paths come
 * from QSettings when a provider is constructed, so tests that change them must do so first and
 * clean up after. The last test goes through a QML engine and looks at the pixels on screen.
 */
#include "skin/ThemeImageProvider.h"

#include "skin/IxoColor.h"
#include "support/QmlHarness.h"

#include <QImage>
#include <QMutex>
#include <QQuickItem>
#include <QSettings>

#include <gtest/gtest.h>

#include <cctype>
#include <string>

using sw::application::ThemeImageProvider;

namespace
{
// Asks for 7x7 every time, while the tests expect the image at its stored size, so the requested
// size must have no effect.
QImage request(ThemeImageProvider& provider, const QString& id, QSize* size = nullptr)
{
    return provider.requestImage(id, size, QSize(7, 7));
}

// Images of different formats never compare equal, so both sides of a comparison are brought to
// one format.
QImage argb(const QImage& image)
{
    return image.convertToFormat(QImage::Format_ARGB32);
}

// The expected image is made by IxoColor itself, so these tests cover the choice of file and
// colour, not the tint arithmetic.
QImage tinted(const QString& path, const QColor& color)
{
    return argb(sw::tools::IxoColor(color).colorizeImage(QImage(path)));
}

const QString kButton = QStringLiteral(":/data/themes/default/button_push_background.png");

// Every id names an image that the resources hold: a wrong path in the table shows as a null image here.
TEST(ThemeImageProvider, EveryIdLoadsAnImageAndReportsItsSize)
{
    ThemeImageProvider provider;
    // Adding or removing an id means changing this number.
    EXPECT_EQ(provider.ids().size(), 40);
    EXPECT_EQ(provider.imageType(), QQuickImageProvider::Image);
    for (const QString& id : provider.ids()) {
        // No loaded image has a negative size, so a size that was not written is noticed.
        QSize size(-5, -5);
        const QImage image = request(provider, id, &size);
        EXPECT_FALSE(image.isNull()) << id.toStdString() << " " << provider.pathOf(id).toStdString();
        EXPECT_EQ(size, image.size()) << id.toStdString();
    }
}

TEST(ThemeImageProvider, LogosDefaultToTheConfigurationPackagesImages)
{
    ThemeImageProvider provider;
    EXPECT_EQ(provider.pathOf(QStringLiteral("logoTopBar")), QStringLiteral(":/data/config/images/logo_topbar.png"));
    EXPECT_EQ(provider.pathOf(QStringLiteral("logoAboutWindow")),
              QStringLiteral(":/data/config/images/logo_aboutwindow.png"));
}

// One id and what it must give: the button image as stored, the same image tinted pure red, or a
// null image.
struct EdgeCase
{
    const char* id;
    enum
    {
        Unchanged,
        Red,
        Null
    } result;
};

class ThemeImageProviderEdges : public ::testing::TestWithParam<EdgeCase>
{
};

TEST_P(ThemeImageProviderEdges, GivesTheExpectedImage)
{
    ThemeImageProvider provider;
    const EdgeCase& c = GetParam();
    const QImage image = request(provider, QString::fromUtf8(c.id));
    switch (c.result) {
    case EdgeCase::Unchanged:
        EXPECT_EQ(argb(image), argb(QImage(kButton))) << c.id;
        break;
    case EdgeCase::Red:
        EXPECT_EQ(argb(image), tinted(kButton, QColor(255, 0, 0))) << c.id;
        break;
    case EdgeCase::Null:
        EXPECT_TRUE(image.isNull()) << c.id;
        break;
    }
}

// Well-formed options without colorize give a null image, as with size=2, but a malformed first
// piece acts as if there were no options and gives the plain button. Once colorize has been read,
// trailing separators or a second question mark do not undo it. Ids are case-sensitive:
// buttonbackground is unknown although buttonBackground loads.
INSTANTIATE_TEST_SUITE_P(
    Ids, ThemeImageProviderEdges,
    ::testing::Values(EdgeCase{"buttonBackground", EdgeCase::Unchanged},
                      EdgeCase{"buttonBackground?colorize=#ff0000", EdgeCase::Red},
                      EdgeCase{"buttonBackground?colorize=red", EdgeCase::Red},
                      // A later equal key replaces the earlier value; other keys beside colorize are ignored.
                      EdgeCase{"buttonBackground?colorize=#00ff00&colorize=#ff0000", EdgeCase::Red},
                      EdgeCase{"buttonBackground?size=2&colorize=#ff0000", EdgeCase::Red},
                      EdgeCase{"buttonBackground?colorize=#ff0000&&", EdgeCase::Red},
                      EdgeCase{"buttonBackground?colorize=#ff0000?colorize=#00ff00", EdgeCase::Red},
                      EdgeCase{"buttonBackground?size=2", EdgeCase::Null},
                      // A piece that is not key=value ends the options before colorize: no option at all.
                      EdgeCase{"buttonBackground?x&colorize=#ff0000", EdgeCase::Unchanged},
                      EdgeCase{"buttonBackground?=x&colorize=#ff0000", EdgeCase::Unchanged},
                      EdgeCase{"buttonBackground?a=b=c&colorize=#ff0000", EdgeCase::Unchanged},
                      EdgeCase{"buttonBackground?", EdgeCase::Unchanged}, EdgeCase{"", EdgeCase::Null},
                      EdgeCase{"?colorize=#ff0000", EdgeCase::Null}, EdgeCase{"menuiconhidetitlebar", EdgeCase::Null},
                      EdgeCase{"buttonbackground", EdgeCase::Null},
                      EdgeCase{"../themes/default/button_push_background.png", EdgeCase::Null}),
    [](const ::testing::TestParamInfo<EdgeCase>& info) {
        // Test names must be unique, so the index comes first; the empty id, for example, becomes
        // "12_".
        std::string name = std::to_string(info.index) + "_";
        // isalnum is undefined for negative values, which a plain char can hold, hence the cast.
        for (const char* c = info.param.id; *c != '\0'; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

// A colour that does not parse still counts as a colorize option: the image is tinted with an
// invalid QColor, neither left plain nor refused.
TEST(ThemeImageProvider, InvalidColourGivesWhatQColorReportsForIt)
{
    ThemeImageProvider provider;
    QColor invalid;
    invalid.setNamedColor(QStringLiteral("not-a-colour"));
    EXPECT_EQ(argb(request(provider, QStringLiteral("buttonBackground?colorize=not-a-colour"))),
              tinted(kButton, invalid));
}

TEST(ThemeImageProvider, BothSpellingsOfHideTitleBarNameOneImage)
{
    ThemeImageProvider provider;
    // Only these two spellings are matched here; the all-lower-case one is among the null cases
    // above.
    EXPECT_EQ(provider.pathOf(QStringLiteral("menuiconHideTitleBar")),
              provider.pathOf(QStringLiteral("menuiconHideTitlebar")));
    EXPECT_FALSE(request(provider, QStringLiteral("menuiconHideTitleBar")).isNull());
}

TEST(ThemeImageProvider, LogosAreReadFromTheSettingsOnceAtConstruction)
{
    // Both settings must be in place before the provider is constructed.
    QSettings().setValue(QStringLiteral("appconfiguration/logo_topbar"),
                         QStringLiteral(":/data/themes/default/infinity.png"));
    QSettings().setValue(QStringLiteral("appconfiguration/logo_aboutwindow"), QStringLiteral(":/missing/logo.png"));
    ThemeImageProvider provider;
    // Changed after construction: the request below must still give the first image, which shows
    // that the settings are not read again.
    QSettings().setValue(QStringLiteral("appconfiguration/logo_topbar"),
                         QStringLiteral(":/data/config/images/logo_topbar.png"));
    EXPECT_EQ(argb(request(provider, QStringLiteral("logoTopBar"))),
              argb(QImage(QStringLiteral(":/data/themes/default/infinity.png"))));
    // The missing path is kept and not replaced by the default logo.
    EXPECT_TRUE(request(provider, QStringLiteral("logoAboutWindow")).isNull()) << "a missing file gives a null image";
    // Settings outlast the test, and leftover values would break the test of the default logos.
    QSettings().remove(QStringLiteral("appconfiguration"));
}

// Records the ids QML asks for, then answers as the real provider.
class RecordingThemeProvider : public ThemeImageProvider
{
  public:
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override
    {
        {
            // Qt may call an image provider from several threads. The lock covers only the list
            // and is released before the image is loaded.
            QMutexLocker lock(&mutex);
            ids.append(id);
        }
        return ThemeImageProvider::requestImage(id, size, requestedSize);
    }
    // Returns a copy made under the lock, so the caller can read it while requests go on.
    QStringList taken()
    {
        QMutexLocker lock(&mutex);
        return ids;
    }

  private:
    QMutex mutex;
    // Hides the base class's ids() inside this class.
    QStringList ids;
};

TEST(ThemeImageProviderInQml, ImageReachesTheProviderWithTheWholeIdAndShowsTheRedShade)
{
    kestro::test::QmlHarness harness;
    // The engine owns the provider once it is added, so it is not deleted here and may be used
    // only while the harness lives.
    auto* recorder = new RecordingThemeProvider();
    harness.engine().removeImageProvider(QStringLiteral("theme"));
    harness.engine().addImageProvider(QStringLiteral("theme"), recorder);
    auto object = harness.createFromText("import QtQuick\n"
                                         "Image { source: \"image://theme/buttonBackground?colorize=#ff0000\" }\n",
                                         QUrl(QStringLiteral("qrc:/data/components/common/ProviderProbe.qml")));
    ASSERT_NE(object, nullptr);
    auto* item = qobject_cast<QQuickItem*>(object.get());
    harness.settle(50);
    // In a URL, # would start a fragment, so this checks that the colour is not cut off. It also
    // checks that there was exactly one request.
    EXPECT_EQ(recorder->taken(), QStringList{QStringLiteral("buttonBackground?colorize=#ff0000")});

    const QImage expected = tinted(kButton, QColor(255, 0, 0));
    // The QML sets no width, so the item takes that of the image.
    EXPECT_EQ(item->width(), expected.width());
    const QImage shown = harness.grab(64, 64).convertToFormat(QImage::Format_ARGB32);
    // The same point is read in both images, which relies on the item being drawn unscaled at the
    // window's origin and its middle lying inside the 64x64 grab.
    const QPoint middle(expected.width() / 2, expected.height() / 2);
    const QRgb want = expected.pixel(middle);
    const QRgb got = shown.pixel(middle);
    EXPECT_NEAR(qRed(got), qRed(want), 2);
    EXPECT_NEAR(qGreen(got), qGreen(want), 2);
    EXPECT_NEAR(qBlue(got), qBlue(want), 2);
    // Fixed limits, because the expected image comes from the same tinting code and would share a
    // mistake in it.
    EXPECT_GT(qRed(got), 200) << "the middle of the button shows red";
    EXPECT_LT(qGreen(got), 60);
}
} // namespace
