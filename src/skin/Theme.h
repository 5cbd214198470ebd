/*
 * Holds the address of a theme's folder and forms image addresses from it on demand. A property
 * read from QML calls its getter, and the getter typically hands a fixed relative file name to
 * based(), which puts the folder in front. Addresses are not cached, so C++ callers get a new base
 * URL at their next call, but QML bindings are not told of it, because the properties are CONSTANT
 * and have no change signal. The base URL must therefore be set before QML first reads an address.
 * No getter checks that its file exists.
 */
#pragma once

#include "os/patterns/Singleton.h"

#include <QObject>
#include <QString>

// The skin's image addresses: each read-only property gives the address of one image inside the current theme's
// folder (the base URL, such as "qrc:/data/themes/default/"). Published to QML as the context property "theme".
//
// GUI thread only. The start routine sets the name and the base URL once; every property is constant afterwards,
// except appLogoIcon, which reads its setting anew at every read.
class Theme : public QObject, public os::patterns::Singleton<Theme>
{
    Q_OBJECT
    Q_PROPERTY(QString midiLearnClearButtonBackground READ midiLearnClearButtonBackground CONSTANT)
    Q_PROPERTY(QString midiLearnLearnButtonBackground READ midiLearnLearnButtonBackground CONSTANT)
    Q_PROPERTY(QString midiLearnSetButtonBackground READ midiLearnSetButtonBackground CONSTANT)
    Q_PROPERTY(QString buttonBackground READ buttonBackground CONSTANT)
    Q_PROPERTY(QString buttonBackgroundHilight READ buttonBackgroundHilight CONSTANT)
    Q_PROPERTY(QString buttonUpBackground READ buttonUpBackground CONSTANT)
    Q_PROPERTY(QString buttonDownBackground READ buttonDownBackground CONSTANT)
    Q_PROPERTY(QString buttonIcon READ buttonIcon CONSTANT)
    Q_PROPERTY(QString playButtonUpBackground READ playButtonUpBackground CONSTANT)
    Q_PROPERTY(QString playButtonDownBackground READ playButtonDownBackground CONSTANT)
    Q_PROPERTY(QString playButtonIcon READ playButtonIcon CONSTANT)
    Q_PROPERTY(QString cueButtonUpBackground READ cueButtonUpBackground CONSTANT)
    Q_PROPERTY(QString cueButtonDownBackground READ cueButtonDownBackground CONSTANT)
    Q_PROPERTY(QString cueButtonIcon READ cueButtonIcon CONSTANT)
    Q_PROPERTY(QString loopButtonUpBackground READ loopButtonUpBackground CONSTANT)
    Q_PROPERTY(QString loopButtonDownBackground READ loopButtonDownBackground CONSTANT)
    Q_PROPERTY(QString loopButtonIcon READ loopButtonIcon CONSTANT)
    Q_PROPERTY(QString keylockButtonUpBackground READ keylockButtonUpBackground CONSTANT)
    Q_PROPERTY(QString keylockButtonDownBackground READ keylockButtonDownBackground CONSTANT)
    Q_PROPERTY(QString keylockButtonIcon READ keylockButtonIcon CONSTANT)
    Q_PROPERTY(QString tapButtonUpBackground READ tapButtonUpBackground CONSTANT)
    Q_PROPERTY(QString tapButtonDownBackground READ tapButtonDownBackground CONSTANT)
    Q_PROPERTY(QString tapButtonIcon READ tapButtonIcon CONSTANT)
    Q_PROPERTY(QString snaptogridButtonUpBackground READ snaptogridButtonUpBackground CONSTANT)
    Q_PROPERTY(QString snaptogridButtonDownBackground READ snaptogridButtonDownBackground CONSTANT)
    Q_PROPERTY(QString snaptogridButtonIcon READ snaptogridButtonIcon CONSTANT)
    Q_PROPERTY(QString optionsButtonUpBackground READ optionsButtonUpBackground CONSTANT)
    Q_PROPERTY(QString optionsButtonDownBackground READ optionsButtonDownBackground CONSTANT)
    Q_PROPERTY(QString optionsButtonIcon READ optionsButtonIcon CONSTANT)
    Q_PROPERTY(QString fullscreenButtonUpBackground READ fullscreenButtonUpBackground CONSTANT)
    Q_PROPERTY(QString fullscreenButtonDownBackground READ fullscreenButtonDownBackground CONSTANT)
    Q_PROPERTY(QString fullscreenButtonIcon READ fullscreenButtonIcon CONSTANT)
    Q_PROPERTY(QString activeFullscreenButtonIcon READ activeFullscreenButtonIcon CONSTANT)
    Q_PROPERTY(QString editButtonUpBackground READ editButtonUpBackground CONSTANT)
    Q_PROPERTY(QString editButtonDownBackground READ editButtonDownBackground CONSTANT)
    Q_PROPERTY(QString editButtonIcon READ editButtonIcon CONSTANT)
    Q_PROPERTY(QString buttonIconLeft READ buttonIconLeft CONSTANT)
    Q_PROPERTY(QString buttonIconRight READ buttonIconRight CONSTANT)
    Q_PROPERTY(QString buttonIconBendLeft READ buttonIconBendLeft CONSTANT)
    Q_PROPERTY(QString buttonIconBendRight READ buttonIconBendRight CONSTANT)
    Q_PROPERTY(QString controllerIconDualdeck READ controllerIconDualdeck CONSTANT)
    Q_PROPERTY(QString controllerIconGeneric READ controllerIconGeneric CONSTANT)
    Q_PROPERTY(QString controllerIconMixer READ controllerIconMixer CONSTANT)
    Q_PROPERTY(QString controllerIconBrix READ controllerIconBrix CONSTANT)
    Q_PROPERTY(QString appLogoIcon READ appLogoIcon CONSTANT)
    Q_PROPERTY(QString layoutsIcon READ layoutsIcon CONSTANT)
    Q_PROPERTY(QString lockedLayoutsIcon READ lockedLayoutsIcon CONSTANT)
    Q_PROPERTY(QString gearIcon READ gearIcon CONSTANT)
    Q_PROPERTY(QString midimapIconUp READ midimapIconUp CONSTANT)
    Q_PROPERTY(QString midimapIconDown READ midimapIconDown CONSTANT)
    Q_PROPERTY(QString overviewIconUp READ overviewIconUp CONSTANT)
    Q_PROPERTY(QString overviewIconDown READ overviewIconDown CONSTANT)
    Q_PROPERTY(QString mainBackground READ mainBackground CONSTANT)
    Q_PROPERTY(QString appBackground READ appBackground CONSTANT)
    Q_PROPERTY(QString spotmenuBackgroundDark READ spotmenuBackgroundDark CONSTANT)
    Q_PROPERTY(QString spotmenuArrowLeftDark READ spotmenuArrowLeftDark CONSTANT)
    Q_PROPERTY(QString spotmenuArrowUpDark READ spotmenuArrowUpDark CONSTANT)
    Q_PROPERTY(QString spotmenuArrowRightDark READ spotmenuArrowRightDark CONSTANT)
    Q_PROPERTY(QString spotmenuArrowDownDark READ spotmenuArrowDownDark CONSTANT)
    Q_PROPERTY(QString spotmenuBackgroundLight READ spotmenuBackgroundLight CONSTANT)
    Q_PROPERTY(QString spotmenuArrowLeftLight READ spotmenuArrowLeftLight CONSTANT)
    Q_PROPERTY(QString spotmenuArrowUpLight READ spotmenuArrowUpLight CONSTANT)
    Q_PROPERTY(QString spotmenuArrowRightLight READ spotmenuArrowRightLight CONSTANT)
    Q_PROPERTY(QString spotmenuArrowDownLight READ spotmenuArrowDownLight CONSTANT)
    Q_PROPERTY(QString menuiconControl READ menuiconControl CONSTANT)
    Q_PROPERTY(QString menuiconOutput READ menuiconOutput CONSTANT)
    Q_PROPERTY(QString menuiconOptions READ menuiconOptions CONSTANT)
    Q_PROPERTY(QString menuiconHud READ menuiconHud CONSTANT)
    Q_PROPERTY(QString menuiconSave READ menuiconSave CONSTANT)
    Q_PROPERTY(QString menuiconClose READ menuiconClose CONSTANT)
    Q_PROPERTY(QString midiArrow READ midiArrow CONSTANT)

  public:
    // Theme::instance() is the one object; tests may build their own.
    Theme() = default;

    // The reference points into this object: it shows later setName() calls and must not be used
    // after the theme is gone. Copy the string to keep a value.
    [[nodiscard]] const QString& name() const { return name_; }
    // Only stores the name. No address here is built from it, so changing to another theme's
    // images takes a setBaseUrl() call as well.
    void setName(const QString& name) { name_ = name; }
    // The address of the theme's folder, ending in "/".
    [[nodiscard]] const QString& baseUrl() const { return baseUrl_; }
    // Stores the text as given and adds no slash: with "qrc:/data/themes/default" the main
    // background would become "qrc:/data/themes/defaultbackground_main.png". No signal is emitted,
    // so a QML binding that has already read an address keeps the old one.
    void setBaseUrl(const QString& baseUrl) { baseUrl_ = baseUrl; }

    // The image addresses, in meta-object order.
    [[nodiscard]] QString midiLearnClearButtonBackground() const { return based("button_midilearn_clear.png"); }
    // The three MIDI learn buttons have a background file each, unlike the toggle buttons below,
    // which share theirs.
    [[nodiscard]] QString midiLearnLearnButtonBackground() const { return based("button_midilearn_learn.png"); }
    [[nodiscard]] QString midiLearnSetButtonBackground() const { return based("button_midilearn_set.png"); }
    // The push background and its highlight are separate images. Nothing here combines them or
    // knows when the highlight applies; that is up to the caller.
    [[nodiscard]] QString buttonBackground() const { return based("button_push_background.png"); }
    [[nodiscard]] QString buttonBackgroundHilight() const { return based("button_push_hilight.png"); }
    // Up stands for the inactive file and Down for the active one. With the base URL
    // "qrc:/data/themes/default/" this gives
    // "qrc:/data/themes/default/button_toggle_background_inactive.png".
    [[nodiscard]] QString buttonUpBackground() const { return based("button_toggle_background_inactive.png"); }
    [[nodiscard]] QString buttonDownBackground() const { return based("button_toggle_background_active.png"); }
    // Bypasses based(), so the result holds no folder address and does not change with the base
    // URL.
    [[nodiscard]] QString buttonIcon() const { return QString(); }
    // Names the same file as buttonUpBackground(), but under a property of its own: giving the
    // play button other artwork takes a change here, while QML that reads the property stays as it
    // is.
    [[nodiscard]] QString playButtonUpBackground() const { return based("button_toggle_background_inactive.png"); }
    [[nodiscard]] QString playButtonDownBackground() const { return based("button_toggle_background_active.png"); }
    // Player icons lie in the subfolder "player/" of the theme's folder, whereas the button
    // backgrounds lie directly in it. The subfolder is part of the literal, since based() adds
    // nothing between folder and file.
    [[nodiscard]] QString playButtonIcon() const { return based("player/button_icon_play.png"); }
    // This file also serves the generic, play, loop, keylock, tap and snaptogrid buttons, so
    // editing the image itself changes all of them together.
    [[nodiscard]] QString cueButtonUpBackground() const { return based("button_toggle_background_inactive.png"); }
    [[nodiscard]] QString cueButtonDownBackground() const { return based("button_toggle_background_active.png"); }
    [[nodiscard]] QString cueButtonIcon() const { return based("player/button_icon_cue.png"); }
    [[nodiscard]] QString loopButtonUpBackground() const { return based("button_toggle_background_inactive.png"); }
    [[nodiscard]] QString loopButtonDownBackground() const { return based("button_toggle_background_active.png"); }
    // The icon is an image apart from the two backgrounds, which is what lets buttons with
    // different icons share one pair of backgrounds.
    [[nodiscard]] QString loopButtonIcon() const { return based("player/button_icon_loop.png"); }
    [[nodiscard]] QString keylockButtonUpBackground() const { return based("button_toggle_background_inactive.png"); }
    [[nodiscard]] QString keylockButtonDownBackground() const { return based("button_toggle_background_active.png"); }
    [[nodiscard]] QString keylockButtonIcon() const { return based("player/button_icon_keylock.png"); }
    // Up and Down are two properties because the theme does not know a button's state; the caller
    // reads both addresses and picks one.
    [[nodiscard]] QString tapButtonUpBackground() const { return based("button_toggle_background_inactive.png"); }
    [[nodiscard]] QString tapButtonDownBackground() const { return based("button_toggle_background_active.png"); }
    [[nodiscard]] QString tapButtonIcon() const { return based("player/button_icon_tap.png"); }
    // Builds a new string at each call, so a result kept by the caller does not follow a later
    // setBaseUrl().
    [[nodiscard]] QString snaptogridButtonUpBackground() const
    {
        return based("button_toggle_background_inactive.png");
    }
    [[nodiscard]] QString snaptogridButtonDownBackground() const
    {
        return based("button_toggle_background_active.png");
    }
    [[nodiscard]] QString snaptogridButtonIcon() const { return based("player/button_icon_snaptogrid.png"); }
    // Neither background of the options button goes through based(), so a theme's folder cannot
    // supply one; only the button's icon comes from the theme.
    [[nodiscard]] QString optionsButtonUpBackground() const { return QString(); }
    [[nodiscard]] QString optionsButtonDownBackground() const { return QString(); }
    [[nodiscard]] QString optionsButtonIcon() const { return based("player/button_icon_options.png"); }
    // As with the options button, the theme's folder supplies the icon but neither background.
    [[nodiscard]] QString fullscreenButtonUpBackground() const { return QString(); }
    [[nodiscard]] QString fullscreenButtonDownBackground() const { return QString(); }
    [[nodiscard]] QString fullscreenButtonIcon() const { return based("player/button_icon_fullscreen.png"); }
    // Names the same file as fullscreenButtonIcon(), so replacing that image changes both
    // properties.
    [[nodiscard]] QString activeFullscreenButtonIcon() const { return based("player/button_icon_fullscreen.png"); }
    [[nodiscard]] QString editButtonUpBackground() const
    {
        return QStringLiteral("button_toggle_background_inactive.png");
    }
    [[nodiscard]] QString editButtonDownBackground() const
    {
        return QStringLiteral("button_toggle_background_active.png");
    }
    [[nodiscard]] QString editButtonIcon() const { return based("player/button_icon_edit.png"); }
    // Left and right are two files, not one image mirrored, so a theme has to supply both.
    [[nodiscard]] QString buttonIconLeft() const { return based("player/button_icon_left.png"); }
    [[nodiscard]] QString buttonIconRight() const { return based("player/button_icon_right.png"); }
    // The bend icons are separate from the plain left and right icons above; the file names differ
    // only by "bend_".
    [[nodiscard]] QString buttonIconBendLeft() const { return based("player/button_icon_bend_left.png"); }
    [[nodiscard]] QString buttonIconBendRight() const { return based("player/button_icon_bend_right.png"); }
    // Nothing here maps a device to one of the controller pictures or falls back to the generic
    // one when a file is missing; the caller makes that choice.
    [[nodiscard]] QString controllerIconDualdeck() const { return based("output/icon_controller_dualdeck.png"); }
    [[nodiscard]] QString controllerIconGeneric() const { return based("output/icon_controller_generic.png"); }
    [[nodiscard]] QString controllerIconMixer() const { return based("output/icon_controller_mixer.png"); }
    [[nodiscard]] QString controllerIconBrix() const { return based("output/icon_controller_brix.png"); }
    // The setting "appconfiguration/logo_topbar" (default ":/data/config/images/logo_topbar.png") as a URL QML can
    // load: a resource path ":/..." is given as "qrc:/...".
    [[nodiscard]] QString appLogoIcon() const;
    // The icons from here to the overview pair lie in the subfolder "topbar/".
    [[nodiscard]] QString layoutsIcon() const { return based("topbar/icon_layout.png"); }
    // The locked state has a complete icon of its own, not an overlay, and the caller chooses
    // between it and layoutsIcon().
    [[nodiscard]] QString lockedLayoutsIcon() const { return based("topbar/icon_layout_locked.png"); }
    [[nodiscard]] QString gearIcon() const { return based("topbar/icon_gear.png"); }
    // Here Up is the plain file name and Down the one with "_active", while the toggle backgrounds
    // use "_inactive" and "_active". One naming rule therefore does not cover all the pairs, and
    // each name is written out.
    [[nodiscard]] QString midimapIconUp() const { return based("topbar/icon_midilearn.png"); }
    [[nodiscard]] QString midimapIconDown() const { return based("topbar/icon_midilearn_active.png"); }
    [[nodiscard]] QString overviewIconUp() const { return based("topbar/icon_overview.png"); }
    [[nodiscard]] QString overviewIconDown() const { return based("topbar/icon_overview_active.png"); }
    // Easily confused with appBackground(): this one is "background_main.png", the other plain
    // "background.png".
    [[nodiscard]] QString mainBackground() const { return based("background_main.png"); }
    [[nodiscard]] QString appBackground() const { return based("background.png"); }
    // The dark and light sets have five files each, a background and four arrows. The variant is
    // part of the property name and not a setting of the theme, so both sets can be in use at
    // once.
    [[nodiscard]] QString spotmenuBackgroundDark() const { return based("spotmenu_background_dark.png"); }
    // The file name puts the variant before the direction ("dark_left"), the property name the
    // other way round ("LeftDark").
    [[nodiscard]] QString spotmenuArrowLeftDark() const { return based("spotmenu_arrow_dark_left.png"); }
    [[nodiscard]] QString spotmenuArrowUpDark() const { return based("spotmenu_arrow_dark_up.png"); }
    [[nodiscard]] QString spotmenuArrowRightDark() const { return based("spotmenu_arrow_dark_right.png"); }
    [[nodiscard]] QString spotmenuArrowDownDark() const { return based("spotmenu_arrow_dark_down.png"); }
    // Matches the dark set name for name; a part added to one set needs its counterpart here, and
    // each needs a Q_PROPERTY line to be visible as a property in QML.
    [[nodiscard]] QString spotmenuBackgroundLight() const { return based("spotmenu_background_light.png"); }
    [[nodiscard]] QString spotmenuArrowLeftLight() const { return based("spotmenu_arrow_light_left.png"); }
    [[nodiscard]] QString spotmenuArrowUpLight() const { return based("spotmenu_arrow_light_up.png"); }
    [[nodiscard]] QString spotmenuArrowRightLight() const { return based("spotmenu_arrow_light_right.png"); }
    [[nodiscard]] QString spotmenuArrowDownLight() const { return based("spotmenu_arrow_light_down.png"); }
    // The menu icons lie directly in the theme's folder, grouped by the prefix "menuicon_" and not
    // by a subfolder.
    [[nodiscard]] QString menuiconControl() const { return based("menuicon_control.png"); }
    [[nodiscard]] QString menuiconOutput() const { return based("menuicon_output.png"); }
    [[nodiscard]] QString menuiconOptions() const { return based("menuicon_options.png"); }
    [[nodiscard]] QString menuiconHud() const { return based("menuicon_hud.png"); }
    [[nodiscard]] QString menuiconSave() const { return based("menuicon_save.png"); }
    [[nodiscard]] QString menuiconClose() const { return based("menuicon_close.png"); }
    // The file is not named after the property: look for "midisliderknob.png" when replacing this
    // image.
    [[nodiscard]] QString midiArrow() const { return based("midisliderknob.png"); }

  private:
    // Joins folder and file by plain concatenation, so the base URL must end in "/" and the file
    // name must not begin with one. QLatin1String takes each byte as one Latin-1 character; a
    // UTF-8 name with an accented letter would come out garbled, so keep the names ASCII. Until
    // setBaseUrl() has been called the result is just the relative file name.
    [[nodiscard]] QString based(const char* file) const { return baseUrl_ + QLatin1String(file); }

    // Independent of baseUrl_: neither setter touches the other's field, so the caller has to keep
    // the two in step.
    QString name_;
    // Read afresh by based() at each call, so no stored address needs updating when it changes.
    QString baseUrl_;
};
