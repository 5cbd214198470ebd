/*
 * Tests how image ids from QML are turned into pictures: the id-to-path table, the optional colour
 * tint after a question mark, the logo paths taken from settings, and one full trip through a QML
 * engine. Most tests build their own provider, call it directly, and compare the result with the
 * same resource file loaded by hand. The expected tinted pictures come from the application's own
 * colour class, so the tests check which colour is applied rather than the shading arithmetic.
 * Logo paths live in the process-wide QSettings store, so a test that changes them has to clear
 * its keys for the others.
 */
#include "app/ThemeImageProvider.h"

#include "controls/IxoColor.h"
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
struct IdCase
{
    const char* id;
    const char* path; // empty for the two logos, which come from the settings
};

// The expected id table. Several ids may share one file, as radioButtonSelectedItem and
// checkboxTickMark do, but the ids themselves must stay distinct for the count check below to mean
// anything. A new id in the provider needs a row here and a new count.
const IdCase kIds[] = {
    {"buttonBackground", ":/data/themes/default/button_push_background.png"},
    {"buttonBackgroundHilight", ":/data/themes/default/button_push_hilight.png"},
    {"buttonUpBackground", ":/data/themes/default/button_toggle_background_inactive.png"},
    {"buttonDownBackground", ":/data/themes/default/button_toggle_background_active.png"},
    {"buttonCloseSmall", ":/data/themes/default/button_close_small.png"},
    {"buttonCloseSmallInverted", ":/data/themes/default/button_close_small_black.png"},
    {"midiAssignmentDelete", ":/data/themes/default/midi_assignment_delete.png"},
    {"midiLearnClearButtonBackground", ":/data/themes/default/button_midilearn_clear.png"},
    {"midiLearnLearnButtonBackground", ":/data/themes/default/button_midilearn_learn.png"},
    {"midiLearnSetButtonBackground", ":/data/themes/default/button_midilearn_set.png"},
    {"buttonMidiOut", ":/data/materials/textures/skin/button_midi_out.png"},
    {"cueSelectorButton", ":/data/materials/textures/skin/button_cueselector.png"},
    {"folderIcon", ":/data/materials/textures/skin/folder_placeholder.png"},
    {"timelineEffectEnabledIcon", ":/data/materials/textures/skin/icon_hide.png"},
    {"arrowRightActive", ":/data/materials/textures/skin/arrowright_active.png"},
    {"arrowDownActive", ":/data/materials/textures/skin/arrowdown_active.png"},
    {"arrowRightActiveInverted", ":/data/materials/textures/skin/arrowright_active_black.png"},
    {"arrowDownActiveInverted", ":/data/materials/textures/skin/arrowdown_active_black.png"},
    {"radioButtonSelectedItem", ":/data/materials/textures/skin/buttongfx_radiobutton.png"},
    {"checkboxTickMark", ":/data/materials/textures/skin/buttongfx_radiobutton.png"},
    {"checkboxTickMarkLight", ":/data/materials/textures/skin/buttongfx_radiobutton_light.png"},
    {"menuiconControl", ":/data/themes/default/menuicon_control.png"},
    {"menuiconOutput", ":/data/themes/default/menuicon_output.png"},
    {"menuiconOptions", ":/data/themes/default/menuicon_options.png"},
    {"menuiconPitchBpmOverlay", ":/data/themes/default/menuicon_hud.png"},
    {"menuiconSaveTimeline", ":/data/themes/default/menuicon_save.png"},
    {"menuiconClose", ":/data/themes/default/menuicon_close.png"},
    {"menuiconHideTitleBar", ":/data/themes/default/menuicon_hidetitlebar.png"},
    {"menuiconAbout", ":/data/themes/default/menuicon_about.png"},
    {"menuiconHideTitlebar", ":/data/themes/default/menuicon_hidetitlebar.png"},
    {"menuiconHidePreview", ":/data/themes/default/menuicon_hidepreview.png"},
    {"menuiconManageFolders", ":/data/themes/default/menuicon_managefolders.png"},
    {"menuiconManual", ":/data/themes/default/menuicon_manual.png"},
    {"menuiconSave", ":/data/themes/default/menuicon_save.png"},
    {"menuiconShowTitlebar", ":/data/themes/default/menuicon_showtitlebar.png"},
    {"menuiconAddEffects", ":/data/themes/default/menuicon_options.png"},
    {"menuiconInitialSetup", ":/data/themes/default/menuicon_options.png"},
    {"infinity", ":/data/themes/default/infinity.png"},
    {"logoAboutWindow", ""},
    {"logoTopBar", ""},
};

// Passes a fixed requested size of 7 by 7 on each call. The edge tests compare the result with the
// file at its own size, so a provider that scaled to the request would give a different picture.
QImage request(ThemeImageProvider& provider, const QString& id, QSize* size = nullptr)
{
    return provider.requestImage(id, size, QSize(7, 7));
}

// QImage equality also compares the pixel format, so both sides of a comparison go through this
// one format first. Without it, equal pictures stored in different formats would count as
// different.
QImage argb(const QImage& image)
{
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Builds the expected tinted picture. QColor reports its channels as int in the range 0 to 255, so
// the narrowing casts lose nothing.
QImage tinted(const QString& path, const QColor& color)
{
    const sw::tools::IxoColor tint(static_cast<std::uint8_t>(color.red()), static_cast<std::uint8_t>(color.green()),
                                   static_cast<std::uint8_t>(color.blue()), static_cast<std::uint8_t>(color.alpha()));
    return argb(tint.colorizeImage(QImage(path)));
}

const QString kButton = QStringLiteral(":/data/themes/default/button_push_background.png");

TEST(ThemeImageProvider, TableHoldsEveryIdWithItsPath)
{
    ThemeImageProvider provider;
    // Together with the loop, the count shows that the provider has no ids beyond the 40 rows of
    // kIds.
    EXPECT_EQ(provider.ids().size(), 40);
    for (const IdCase& c : kIds) {
        if (c.path[0] != '\0')
            EXPECT_EQ(provider.pathOf(QLatin1String(c.id)), QLatin1String(c.path)) << c.id;
    }
    // The logo paths depend on the settings, so these two checks need a store without the
    // appconfiguration logo keys.
    EXPECT_EQ(provider.pathOf(QStringLiteral("logoTopBar")), QStringLiteral(":/data/config/images/logo_topbar.png"));
    EXPECT_EQ(provider.pathOf(QStringLiteral("logoAboutWindow")),
              QStringLiteral(":/data/config/images/logo_aboutwindow.png"));
    EXPECT_EQ(provider.imageType(), QQuickImageProvider::Image);
}

TEST(ThemeImageProvider, EveryIdLoadsAnImageAndReportsItsSize)
{
    ThemeImageProvider provider;
    for (const IdCase& c : kIds) {
        // Starts from a size that no image can have. A null image reports 0 by 0, so if the
        // provider left the argument untouched, the comparison below would fail.
        QSize size(-5, -5);
        const QImage image = request(provider, QLatin1String(c.id), &size);
        EXPECT_FALSE(image.isNull()) << c.id;
        EXPECT_EQ(size, image.size()) << c.id;
    }
}

// One id with the outcome expected for it: the plain button picture, the same picture tinted with
// pure red, or a null image.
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

// The rows separate three outcomes. No usable option leaves the picture unchanged, while valid
// options without colorize, as in size=2 alone, give a null image. Options are read from left to
// right up to the first malformed piece, so x before colorize loses the tint, but an empty piece
// after it does not. Text after a second question mark has no effect, so the red before it stands.
// Ids are case-sensitive, and a file path is not accepted as an id.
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
        // GoogleTest needs unique names made of letters, digits and underscores. The index keeps
        // names unique when different ids flatten to similar text: row 7 becomes
        // 7_buttonBackground_size_2, and the empty id in row 12 becomes 12_.
        std::string name = std::to_string(info.index) + "_";
        // The cast to unsigned char matters because std::isalnum is undefined for negative values
        // other than EOF, which a plain char can hold.
        for (const char* c = info.param.id; *c != '\0'; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

// Takes the expected tint from the channels that an invalid QColor reports instead of fixing them
// here. An unknown colour name must therefore still give a tinted picture, not a null or unchanged
// one.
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
    EXPECT_EQ(provider.pathOf(QStringLiteral("menuiconHideTitleBar")),
              provider.pathOf(QStringLiteral("menuiconHideTitlebar")));
    EXPECT_FALSE(request(provider, QStringLiteral("menuiconHideTitleBar")).isNull());
}

TEST(ThemeImageProvider, LogosAreReadFromTheSettingsOnceAtConstruction)
{
    // The order is the point of this test: write the keys, construct the provider, then change one
    // key. The topbar logo must still be the infinity picture afterwards, which shows that later
    // changes do not reach an existing provider.
    QSettings().setValue(QStringLiteral("appconfiguration/logo_topbar"),
                         QStringLiteral(":/data/themes/default/infinity.png"));
    QSettings().setValue(QStringLiteral("appconfiguration/logo_aboutwindow"), QStringLiteral(":/missing/logo.png"));
    ThemeImageProvider provider;
    QSettings().setValue(QStringLiteral("appconfiguration/logo_topbar"),
                         QStringLiteral(":/data/config/images/logo_topbar.png"));
    EXPECT_EQ(argb(request(provider, QStringLiteral("logoTopBar"))),
              argb(QImage(QStringLiteral(":/data/themes/default/infinity.png"))));
    EXPECT_TRUE(request(provider, QStringLiteral("logoAboutWindow")).isNull()) << "a missing file gives a null image";
    // Removing the group name removes the keys beneath it, so providers built by later tests do
    // not pick up these paths.
    QSettings().remove(QStringLiteral("appconfiguration"));
}

// Records the ids QML asks for, then answers as the real provider.
class RecordingThemeProvider : public ThemeImageProvider
{
  public:
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override
    {
        {
            // Qt may call an image provider from a loader thread while the test thread reads the
            // list. The lock covers only the append and is released before the base class loads
            // the image.
            QMutexLocker lock(&mutex);
            ids.append(id);
        }
        return ThemeImageProvider::requestImage(id, size, requestedSize);
    }
    // Returns a copy made under the lock, so the caller can inspect it while further requests
    // arrive. The list is not cleared.
    QStringList taken()
    {
        QMutexLocker lock(&mutex);
        return ids;
    }

  private:
    QMutex mutex;
    // Hides the ids() function of the base class inside this class.
    QStringList ids;
};

TEST(ThemeImageProviderInQml, ImageReachesTheProviderWithTheWholeIdAndShowsTheRedShade)
{
    kestro::test::QmlHarness harness;
    auto* recorder = new RecordingThemeProvider();
    harness.engine().removeImageProvider(QStringLiteral("theme"));
    // The engine takes ownership of the recorder, so the test must not delete it and may use the
    // pointer only while the harness lives.
    harness.engine().addImageProvider(QStringLiteral("theme"), recorder);
    auto object = harness.createFromText("import QtQuick\n"
                                         "Image { source: \"image://theme/buttonBackground?colorize=#ff0000\" }\n",
                                         QUrl(QStringLiteral("qrc:/data/components/common/ProviderProbe.qml")));
    ASSERT_NE(object, nullptr);
    auto* item = qobject_cast<QQuickItem*>(object.get());
    harness.settle(50);
    // Expects exactly one request, with the option text still attached to the id. A second load of
    // the same image would fail here too.
    EXPECT_EQ(recorder->taken(), QStringList{QStringLiteral("buttonBackground?colorize=#ff0000")});

    const QImage expected = tinted(kButton, QColor(255, 0, 0));
    // The QML sets no width, so the item takes its width from the loaded picture.
    EXPECT_EQ(item->width(), expected.width());
    const QImage shown = harness.grab(64, 64).convertToFormat(QImage::Format_ARGB32);
    // The same point is read in both images, which relies on the item being drawn unscaled at the
    // top left of the grab and on the point lying inside it. For a picture 20 wide, the column
    // would be 10.
    const QPoint middle(expected.width() / 2, expected.height() / 2);
    const QRgb want = expected.pixel(middle);
    const QRgb got = shown.pixel(middle);
    // A difference of up to 2 per channel is allowed for rounding while the scene is drawn.
    EXPECT_NEAR(qRed(got), qRed(want), 2);
    EXPECT_NEAR(qGreen(got), qGreen(want), 2);
    EXPECT_NEAR(qBlue(got), qBlue(want), 2);
    // These fixed limits do not depend on the colour class, so they still fail if the expected and
    // shown pictures are wrong in the same way.
    EXPECT_GT(qRed(got), 200) << "the middle of the button shows red";
    EXPECT_LT(qGreen(got), 60);
}
} // namespace
