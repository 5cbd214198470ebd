/*
 * Checks the text properties of the theme object against one table that holds, for each property,
 * its position, its name, a file and the rule that turns the file into text. The table drives the
 * check of the meta-object, the check of the text under two base URLs and the check that the named
 * images load. The fixture hands each test a theme with the default base URL. It also clears the
 * stored logo setting before and after, because that setting lives outside the theme object and
 * would carry over into the next test.
 */
#include "skin/Theme.h"

#include <QImage>
#include <QMetaProperty>
#include <QSettings>

#include <gtest/gtest.h>

#include <set>

namespace
{
// The rule by which a property's text follows from its table row; expectedValue turns it into the
// text to compare with.
enum class Kind
{
    Based, // the base URL followed by the file
    Empty, // the empty text
    Plain, // the file alone, without the base URL
    Logo,  // the setting "appconfiguration/logo_topbar"
};

struct PropertyCase
{
    // Counted from the first property after those of QObject, so row 0 is not meta-object index 0;
    // the meta-object test adds the offset.
    int index;
    const char* name;
    // Left empty for Kind::Empty and Kind::Logo, whose expected text does not use it.
    const char* file;
    Kind kind;
};

// Every property in meta-object order with the text it gives.
const PropertyCase kProperties[] = {
    {0, "midiLearnClearButtonBackground", "button_midilearn_clear.png", Kind::Based},
    {1, "midiLearnLearnButtonBackground", "button_midilearn_learn.png", Kind::Based},
    {2, "midiLearnSetButtonBackground", "button_midilearn_set.png", Kind::Based},
    {3, "buttonBackground", "button_push_background.png", Kind::Based},
    {4, "buttonBackgroundHilight", "button_push_hilight.png", Kind::Based},
    {5, "buttonUpBackground", "button_toggle_background_inactive.png", Kind::Based},
    {6, "buttonDownBackground", "button_toggle_background_active.png", Kind::Based},
    {7, "buttonIcon", "", Kind::Empty},
    {8, "playButtonUpBackground", "button_toggle_background_inactive.png", Kind::Based},
    {9, "playButtonDownBackground", "button_toggle_background_active.png", Kind::Based},
    {10, "playButtonIcon", "player/button_icon_play.png", Kind::Based},
    {11, "cueButtonUpBackground", "button_toggle_background_inactive.png", Kind::Based},
    {12, "cueButtonDownBackground", "button_toggle_background_active.png", Kind::Based},
    {13, "cueButtonIcon", "player/button_icon_cue.png", Kind::Based},
    {14, "loopButtonUpBackground", "button_toggle_background_inactive.png", Kind::Based},
    {15, "loopButtonDownBackground", "button_toggle_background_active.png", Kind::Based},
    {16, "loopButtonIcon", "player/button_icon_loop.png", Kind::Based},
    {17, "keylockButtonUpBackground", "button_toggle_background_inactive.png", Kind::Based},
    {18, "keylockButtonDownBackground", "button_toggle_background_active.png", Kind::Based},
    {19, "keylockButtonIcon", "player/button_icon_keylock.png", Kind::Based},
    {20, "tapButtonUpBackground", "button_toggle_background_inactive.png", Kind::Based},
    {21, "tapButtonDownBackground", "button_toggle_background_active.png", Kind::Based},
    {22, "tapButtonIcon", "player/button_icon_tap.png", Kind::Based},
    {23, "snaptogridButtonUpBackground", "button_toggle_background_inactive.png", Kind::Based},
    {24, "snaptogridButtonDownBackground", "button_toggle_background_active.png", Kind::Based},
    {25, "snaptogridButtonIcon", "player/button_icon_snaptogrid.png", Kind::Based},
    {26, "optionsButtonUpBackground", "", Kind::Empty},
    {27, "optionsButtonDownBackground", "", Kind::Empty},
    {28, "optionsButtonIcon", "player/button_icon_options.png", Kind::Based},
    {29, "fullscreenButtonUpBackground", "", Kind::Empty},
    {30, "fullscreenButtonDownBackground", "", Kind::Empty},
    {31, "fullscreenButtonIcon", "player/button_icon_fullscreen.png", Kind::Based},
    {32, "activeFullscreenButtonIcon", "player/button_icon_fullscreen.png", Kind::Based},
    {33, "editButtonUpBackground", "button_toggle_background_inactive.png", Kind::Plain},
    {34, "editButtonDownBackground", "button_toggle_background_active.png", Kind::Plain},
    {35, "editButtonIcon", "player/button_icon_edit.png", Kind::Based},
    {36, "buttonIconLeft", "player/button_icon_left.png", Kind::Based},
    {37, "buttonIconRight", "player/button_icon_right.png", Kind::Based},
    {38, "buttonIconBendLeft", "player/button_icon_bend_left.png", Kind::Based},
    {39, "buttonIconBendRight", "player/button_icon_bend_right.png", Kind::Based},
    {40, "controllerIconDualdeck", "output/icon_controller_dualdeck.png", Kind::Based},
    {41, "controllerIconGeneric", "output/icon_controller_generic.png", Kind::Based},
    {42, "controllerIconMixer", "output/icon_controller_mixer.png", Kind::Based},
    {43, "controllerIconBrix", "output/icon_controller_brix.png", Kind::Based},
    {44, "appLogoIcon", "", Kind::Logo},
    {45, "layoutsIcon", "topbar/icon_layout.png", Kind::Based},
    {46, "lockedLayoutsIcon", "topbar/icon_layout_locked.png", Kind::Based},
    {47, "gearIcon", "topbar/icon_gear.png", Kind::Based},
    {48, "midimapIconUp", "topbar/icon_midilearn.png", Kind::Based},
    {49, "midimapIconDown", "topbar/icon_midilearn_active.png", Kind::Based},
    {50, "overviewIconUp", "topbar/icon_overview.png", Kind::Based},
    {51, "overviewIconDown", "topbar/icon_overview_active.png", Kind::Based},
    {52, "mainBackground", "background_main.png", Kind::Based},
    {53, "appBackground", "background.png", Kind::Based},
    {54, "spotmenuBackgroundDark", "spotmenu_background_dark.png", Kind::Based},
    {55, "spotmenuArrowLeftDark", "spotmenu_arrow_dark_left.png", Kind::Based},
    {56, "spotmenuArrowUpDark", "spotmenu_arrow_dark_up.png", Kind::Based},
    {57, "spotmenuArrowRightDark", "spotmenu_arrow_dark_right.png", Kind::Based},
    {58, "spotmenuArrowDownDark", "spotmenu_arrow_dark_down.png", Kind::Based},
    {59, "spotmenuBackgroundLight", "spotmenu_background_light.png", Kind::Based},
    {60, "spotmenuArrowLeftLight", "spotmenu_arrow_light_left.png", Kind::Based},
    {61, "spotmenuArrowUpLight", "spotmenu_arrow_light_up.png", Kind::Based},
    {62, "spotmenuArrowRightLight", "spotmenu_arrow_light_right.png", Kind::Based},
    {63, "spotmenuArrowDownLight", "spotmenu_arrow_light_down.png", Kind::Based},
    {64, "menuiconControl", "menuicon_control.png", Kind::Based},
    {65, "menuiconOutput", "menuicon_output.png", Kind::Based},
    {66, "menuiconOptions", "menuicon_options.png", Kind::Based},
    {67, "menuiconHud", "menuicon_hud.png", Kind::Based},
    {68, "menuiconSave", "menuicon_save.png", Kind::Based},
    {69, "menuiconClose", "menuicon_close.png", Kind::Based},
    {70, "midiArrow", "midisliderknob.png", Kind::Based},
};

// Works out the text by the row's kind, apart from the theme's own code. With the default base,
// row 47 gives "qrc:/data/themes/default/topbar/icon_gear.png", while row 33 stays
// "button_toggle_background_inactive.png" under either base. The base must end in a slash, since
// the two parts are joined as they are.
QString expectedValue(const PropertyCase& c, const QString& base)
{
    switch (c.kind) {
    case Kind::Based:
        return base + QLatin1String(c.file);
    case Kind::Empty:
        return QString();
    case Kind::Plain:
        return QLatin1String(c.file);
    case Kind::Logo:
        // The text given while the setting is absent, which holds because SetUp removes it; a test
        // that stores a logo must compare with its own text instead.
        return QStringLiteral("qrc:/data/config/images/logo_topbar.png");
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // that warns about unhandled enumerators can point out a new Kind here.
    return QString();
}

class ThemeTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // A run that was killed before its TearDown may have left the setting in the store, and
        // the logo rows expect it to be absent.
        QSettings().remove(QStringLiteral("appconfiguration/logo_topbar"));
        theme.setName(QStringLiteral("default"));
        theme.setBaseUrl(QStringLiteral("qrc:/data/themes/default/"));
    }
    void TearDown() override { QSettings().remove(QStringLiteral("appconfiguration/logo_topbar")); }

    Theme theme;
};

TEST_F(ThemeTest, MetaObjectHas71ConstantTextPropertiesAndNothingElse)
{
    const QMetaObject* meta = theme.metaObject();
    // Property indexes in a meta-object begin with the inherited ones, so QObject's count is where
    // the table's index 0 lies.
    const int offset = QObject::staticMetaObject.propertyCount();
    // Fatal, because the loop below relies on the table and the meta-object having the same
    // length; a property added at the end would otherwise go unnoticed.
    ASSERT_EQ(meta->propertyCount() - offset, 71);
    // Both counts include inherited methods, so they are equal only if nothing below QObject adds
    // one. A NOTIFY signal for a property would already break this.
    EXPECT_EQ(meta->methodCount(), QObject::staticMetaObject.methodCount()) << "no signals, slots or invokables";
    for (const PropertyCase& c : kProperties) {
        const QMetaProperty property = meta->property(offset + c.index);
        EXPECT_STREQ(property.name(), c.name) << "at index " << c.index;
        EXPECT_EQ(property.metaType(), QMetaType::fromType<QString>()) << c.name;
        EXPECT_TRUE(property.isReadable()) << c.name;
        EXPECT_TRUE(property.isConstant()) << c.name;
        EXPECT_FALSE(property.isWritable()) << c.name;
    }
    // The cast looks the base class up by the text of its name, so renaming the class or its
    // namespace gives null here without any compile error.
    EXPECT_NE(theme.qt_metacast("os::patterns::Singleton<Theme>"), nullptr);
}

TEST_F(ThemeTest, EveryPropertyGivesItsAddressUnderTheBaseUrl)
{
    // With a second base, a property that had the default folder built in, or kept the text of its
    // first read, would fail.
    for (const QString& base :
         {QStringLiteral("qrc:/data/themes/default/"), QStringLiteral("qrc:/data/themes/night/")}) {
        // Set on the same object between the reads, so the properties have to follow a later
        // change of the base URL.
        theme.setBaseUrl(base);
        for (const PropertyCase& c : kProperties)
            EXPECT_EQ(theme.property(c.name).toString(), expectedValue(c, base))
                << c.name << " with " << base.toStdString();
    }
}

TEST_F(ThemeTest, NameAndBaseUrlAreEmptyUntilSet)
{
    // A separate object, because SetUp has already given the fixture's theme its name and base
    // URL.
    const Theme fresh;
    EXPECT_TRUE(fresh.name().isEmpty());
    EXPECT_TRUE(fresh.baseUrl().isEmpty());
    // With an empty base URL only the file is left, with no slash or scheme put before it.
    EXPECT_EQ(fresh.playButtonIcon(), QStringLiteral("player/button_icon_play.png"));
}

TEST_F(ThemeTest, AppLogoIconFollowsItsSettingAtEveryRead)
{
    EXPECT_EQ(theme.appLogoIcon(), QStringLiteral("qrc:/data/config/images/logo_topbar.png"));
    // Only the store changes between the reads and the theme is not told, so a logo path kept from
    // the first read would fail the next check.
    QSettings().setValue(QStringLiteral("appconfiguration/logo_topbar"),
                         QStringLiteral(":/data/themes/default/infinity.png"));
    // A resource path starting with ":/" gets "qrc" put before it, which makes it a URL:
    // ":/data/x.png" would read as "qrc:/data/x.png". This read goes through the meta-object, the
    // others call the getter.
    EXPECT_EQ(theme.property("appLogoIcon").toString(), QStringLiteral("qrc:/data/themes/default/infinity.png"));
    // A file path or URL that is not a resource path stays as it is.
    QSettings().setValue(QStringLiteral("appconfiguration/logo_topbar"), QStringLiteral("file:///opt/logo.png"));
    EXPECT_EQ(theme.appLogoIcon(), QStringLiteral("file:///opt/logo.png"));
}

// The images themselves: every address a property gives names a loadable image in the UI resources (the two
// relative names resolve against the theme folder, as a component in that folder would resolve them).
TEST_F(ThemeTest, EveryAddressLoadsAnImage)
{
    // A set, because several properties share an image and the count at the end is of distinct
    // paths.
    std::set<QString> seen;
    for (const PropertyCase& c : kProperties) {
        QString address = theme.property(c.name).toString();
        if (c.kind == Kind::Empty)
            continue;
        // Joined with the base URL by hand, as the property itself gives no folder; without this
        // the check for "qrc:/" would stop the test at row 33.
        if (c.kind == Kind::Plain)
            address = theme.baseUrl() + address;
        ASSERT_TRUE(address.startsWith(QLatin1String("qrc:/"))) << c.name;
        // QImage opens resources by their ":/" path and not by URL, so the three letters "qrc" are
        // cut off: "qrc:/data/a.png" becomes ":/data/a.png".
        const QString path = address.mid(3);
        seen.insert(path);
        EXPECT_FALSE(QImage(path).isNull()) << c.name << ": " << path.toStdString();
    }
    // Of the 71 rows 5 are empty, which leaves 66 addresses. The inactive and the active toggle
    // background are each named 8 times and the fullscreen icon twice, so 7 + 7 + 1 repeats drop
    // out and 51 remain. Pointing a property at another image can change this number.
    EXPECT_EQ(seen.size(), 51u) << "distinct images named by the theme";
}
} // namespace
