import QtQuick
import "../common"

// The gallery's right column: every theme image, by property and by provider id, tinted images and a popup.
Column {
    id: images

    width: 322
    spacing: 14

    // Theme images by property of the theme (the player, controller, top bar, background and menu images).
    readonly property var themeImages: [
        "playButtonIcon", "cueButtonIcon", "loopButtonIcon", "keylockButtonIcon", "tapButtonIcon",
        "snaptogridButtonIcon", "optionsButtonIcon", "fullscreenButtonIcon", "editButtonIcon", "buttonIconLeft",
        "buttonIconRight", "buttonIconBendLeft", "buttonIconBendRight", "controllerIconDualdeck",
        "controllerIconGeneric", "controllerIconMixer", "controllerIconBrix", "layoutsIcon", "lockedLayoutsIcon",
        "gearIcon", "midimapIconUp", "midimapIconDown", "overviewIconUp", "overviewIconDown", "mainBackground",
        "appBackground", "spotmenuBackgroundDark", "spotmenuArrowLeftDark", "spotmenuArrowUpDark",
        "spotmenuArrowRightDark", "spotmenuArrowDownDark", "spotmenuBackgroundLight", "spotmenuArrowLeftLight",
        "spotmenuArrowUpLight", "spotmenuArrowRightLight", "spotmenuArrowDownLight", "midiArrow"
    ]
    // Every id of the image provider "theme".
    readonly property var providerIds: [
        "buttonBackground", "buttonBackgroundHilight", "buttonUpBackground", "buttonDownBackground",
        "buttonCloseSmall", "buttonCloseSmallInverted", "midiAssignmentDelete", "midiLearnClearButtonBackground",
        "midiLearnLearnButtonBackground", "midiLearnSetButtonBackground", "buttonMidiOut", "cueSelectorButton",
        "folderIcon", "timelineEffectEnabledIcon", "arrowRightActive", "arrowDownActive", "arrowRightActiveInverted",
        "arrowDownActiveInverted", "radioButtonSelectedItem", "checkboxTickMark", "checkboxTickMarkLight",
        "menuiconControl", "menuiconOutput", "menuiconOptions", "menuiconPitchBpmOverlay", "menuiconSaveTimeline",
        "menuiconClose", "menuiconHideTitleBar", "menuiconAbout", "menuiconHideTitlebar", "menuiconHidePreview",
        "menuiconManageFolders", "menuiconManual", "menuiconSave", "menuiconShowTitlebar", "menuiconAddEffects",
        "menuiconInitialSetup", "infinity", "logoAboutWindow", "logoTopBar"
    ]


    GallerySection {
        title: "Theme images · " + images.themeImages.length + " by property"
        width: parent.width
        Flow {
            width: parent.width
            spacing: 4
            Repeater {
                model: images.themeImages
                Rectangle {
                    width: 29
                    height: 29
                    radius: Skin.radius
                    color: modelData.indexOf("Light") >= 0 ? Skin.textOff : Skin.raised
                    Image {
                        anchors.centerIn: parent
                        width: Math.min(24, implicitWidth)
                        height: Math.min(24, implicitHeight)
                        fillMode: Image.PreserveAspectFit
                        source: typeof theme !== "undefined" && theme !== null ? theme[modelData] : ""
                    }
                }
            }
        }
    }

    GallerySection {
        title: "Provider \"theme\" · " + images.providerIds.length + " ids"
        width: parent.width
        Flow {
            width: parent.width
            spacing: 4
            Repeater {
                model: images.providerIds
                Rectangle {
                    width: modelData.indexOf("logo") === 0 ? 66 : 29
                    height: 29
                    radius: Skin.radius
                    color: modelData.indexOf("Inverted") >= 0 || modelData.indexOf("Light") >= 0 ? Skin.textDim : Skin.raised
                    Image {
                        anchors.centerIn: parent
                        width: Math.min(parent.width - 4, implicitWidth)
                        height: Math.min(24, implicitHeight)
                        fillMode: Image.PreserveAspectFit
                        source: "image://theme/" + modelData
                    }
                }
            }
        }
    }

    GallerySection {
        title: "Tinted: colorize and icons in role colours"
        width: parent.width
        Row {
            spacing: 4
            Repeater {
                model: [Skin.play, Skin.cue, Skin.sync, Skin.alert, "#0d9aac", "#b59200"]
                Image {
                    width: 29
                    height: 29
                    source: "image://theme/buttonDownBackground?colorize=" + String(modelData)
                    SkinIcon { anchors.centerIn: parent; name: "play"; color: Skin.ground; size: 16 }
                }
            }
            Repeater {
                model: [Skin.play, Skin.cue, Skin.sync, Skin.alert]
                SkinIcon { anchors.verticalCenter: parent.verticalCenter; name: "headphones"; color: modelData; size: 20 }
            }
        }
    }

    Item {
        width: parent.width
        height: 200

        SkinButton {
            id: popupAnchor
            x: 8
            y: 4
            width: 36
            icon: "menu"
            hovered: true
        }
        PopupFrame {
            x: popupAnchor.x + popupAnchor.width / 2 - 20
            y: popupAnchor.y + popupAnchor.height + 2
            arrowType: 1
            arrowPosition: 0
            menuId: "galleryMenu"
            Column {
                width: 196
                MenuRow { width: parent.width; text: "Output…"; icon: "menu-output" }
                MenuRow { width: parent.width; text: "Controller"; icon: "menu-control"; hasSubmenu: true; hovered: true }
                MenuRow { width: parent.width; text: "Show title bar"; icon: "menu-show-titlebar"; checkable: true; checked: true }
                MenuRow { width: parent.width; text: "Save timeline"; icon: "menu-save"; detail: "Ctrl+S" }
                Rectangle { width: parent.width; height: 1; color: Skin.line }
                MenuRow { width: parent.width; text: "Remove gear"; icon: "close"; enabled: false }
            }
        }
    }
}
