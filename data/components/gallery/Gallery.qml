import QtQuick
import IXO 1.0
import "../common"

// Every building block of the skin in every state, two gear-coloured windows, a popup, a dialog and every theme
// image: the page a person looks at (tests/tools/kestro_gallery) to judge the skin as a whole.
Rectangle {
    id: gallery

    width: 1366
    height: 768
    color: Skin.ground

    readonly property var roles: ["play", "cue", "sync", "alert", "accent"]
    readonly property var roleGlyphs: ({ "play": "play", "cue": "cue", "sync": "sync", "alert": "record", "accent": "loop" })
    readonly property var roleTexts: ({ "play": "Play", "cue": "Cue", "sync": "Sync", "alert": "Rec", "accent": "Loop" })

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

    // ---- Top strip -------------------------------------------------------------------------------------------
    Rectangle {
        id: top
        width: parent.width
        height: 36
        color: Skin.panel
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Skin.line }

        Image {
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            source: typeof theme !== "undefined" && theme !== null ? theme.appLogoIcon : ""
            height: 24
            fillMode: Image.PreserveAspectFit
        }
        SkinLabel {
            x: 150
            anchors.verticalCenter: parent.verticalCenter
            role: "title"
            text: "Skin gallery"
        }
        SkinLabel {
            x: 262
            anchors.verticalCenter: parent.verticalCenter
            dim: true
            text: "Every building block in every state · windows, popup and dialog · every theme image"
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            SkinButton { icon: "layout"; width: 28 }
            SkinButton { icon: "gear"; width: 28 }
            SkinToggle { glyph: "midi-learn"; role: "cue"; width: 36; height: 24 }
            SkinToggle { glyph: "overview"; role: "sync"; checked: true; width: 36; height: 24 }
        }
    }

    // ---- Left column: the blocks in their states ---------------------------------------------------------------
    Column {
        id: left
        x: 16
        y: top.height + 12
        width: 560
        spacing: 14

        GallerySection {
            title: "Controls × states"
            width: parent.width

            Row {
                spacing: 4
                Item { width: 70; height: 14 }
                Repeater {
                    model: ["normal", "hover", "pressed", "checked", "disabled", "focus"]
                    SkinLabel { width: 78; height: 14; role: "label"; text: modelData; horizontalAlignment: Text.AlignHCenter }
                }
            }

            StateGrid {
                caption: "Button"
                cell: Component {
                    Item {
                        readonly property string s: parent ? parent.stateName : "normal"
                        SkinButton {
                            anchors.centerIn: parent
                            width: 76
                            text: "Load"
                            icon: "folder"
                            primary: s === "checked"
                            hovered: s === "hover"
                            down: s === "pressed"
                            enabled: s !== "disabled"
                            focusShown: s === "focus"
                        }
                    }
                }
            }

            Repeater {
                model: gallery.roles
                StateGrid {
                    required property string modelData
                    caption: "Toggle " + modelData
                    cell: Component {
                        Item {
                            readonly property string s: parent ? parent.stateName : "normal"
                            readonly property string role: parent && parent.parent ? parent.parent.roleName : "play"
                            SkinToggle {
                                anchors.centerIn: parent
                                width: 76
                                height: 26
                                role: parent.role
                                glyph: gallery.roleGlyphs[parent.role]
                                text: gallery.roleTexts[parent.role]
                                checked: s === "checked" || s === "pressed"
                                hovered: s === "hover"
                                down: s === "pressed"
                                enabled: s !== "disabled"
                                focusShown: s === "focus"
                            }
                        }
                    }
                    property string roleName: modelData
                }
            }

            StateGrid {
                caption: "CheckBox"
                cell: Component {
                    Item {
                        readonly property string s: parent ? parent.stateName : "normal"
                        SkinCheckBox {
                            anchors.verticalCenter: parent.verticalCenter
                            x: 6
                            text: "Key"
                            checked: s === "checked" || s === "focus"
                            hovered: s === "hover"
                            down: s === "pressed"
                            enabled: s !== "disabled"
                            focusShown: s === "focus"
                        }
                    }
                }
            }

            StateGrid {
                caption: "Radio"
                cell: Component {
                    Item {
                        readonly property string s: parent ? parent.stateName : "normal"
                        SkinRadio {
                            anchors.verticalCenter: parent.verticalCenter
                            x: 6
                            text: "Bars"
                            checked: s === "checked" || s === "focus"
                            hovered: s === "hover"
                            down: s === "pressed"
                            enabled: s !== "disabled"
                            focusShown: s === "focus"
                        }
                    }
                }
            }

            StateGrid {
                caption: "MenuRow"
                cell: Component {
                    Item {
                        readonly property string s: parent ? parent.stateName : "normal"
                        Rectangle { anchors.fill: parent; color: "#20242a"; radius: Skin.radius }
                        MenuRow {
                            anchors.fill: parent
                            text: "Tap"
                            icon: "tap"
                            checkable: s === "checked"
                            checked: s === "checked"
                            hovered: s === "hover"
                            down: s === "pressed"
                            enabled: s !== "disabled"
                            focusShown: s === "focus"
                        }
                    }
                }
            }
        }

        GallerySection {
            title: "Text fields · scroll bars"
            width: parent.width

            Row {
                spacing: 8
                SkinTextField { width: 132; placeholderText: "Search tracks"; icon: "search" }
                SkinTextField { width: 132; text: "Hover"; hovered: true }
                SkinTextField { width: 132; text: "Focused field"; focusShown: true }
                SkinTextField { width: 132; text: "Disabled"; enabled: false }
            }
        }

        GallerySection {
            title: "Labels · read-outs"
            width: parent.width

            Row {
                spacing: 22
                Column {
                    spacing: 2
                    SkinLabel { role: "title"; text: "Title 16 px" }
                    SkinLabel { text: "Body text 13 px" }
                    SkinLabel { role: "label"; text: "Label 11 px" }
                    SkinLabel { text: "Disabled text"; enabled: false }
                }
                SkinReadout { label: "Tempo"; value: "128.00"; unit: "BPM" }
                SkinReadout { label: "Remaining"; value: "-03:41.7"; color: Skin.cue }
                SkinReadout { label: "Pitch"; value: "+0.00"; unit: "%"; pixelSize: 22 }
                SkinReadout { label: "Key"; value: "8A"; color: Skin.sync; pixelSize: 22 }
            }
        }

        GallerySection {
            title: "Colours · hot cues · meter"
            width: parent.width

            Row {
                spacing: 6
                Repeater {
                    model: [["ground", Skin.ground], ["panel", Skin.panel], ["raised", Skin.raised], ["line", Skin.line],
                            ["text", Skin.text], ["dim", Skin.textDim], ["off", Skin.textOff], ["play", Skin.play],
                            ["cue", Skin.cue], ["sync", Skin.sync], ["alert", Skin.alert]]
                    Column {
                        spacing: 2
                        Rectangle { width: 44; height: 18; radius: Skin.radius; color: modelData[1]; border.width: 1; border.color: Skin.lineStrong }
                        SkinLabel { width: 44; role: "label"; text: modelData[0]; horizontalAlignment: Text.AlignHCenter; font.pixelSize: 9 }
                    }
                }
            }
            Row {
                spacing: 6
                Repeater {
                    model: Skin.hotCueColors
                    Rectangle {
                        width: 50
                        height: 26
                        radius: Skin.radius
                        color: Skin.raised
                        border.width: 1
                        border.color: modelData
                        Rectangle { x: 3; y: 3; width: 6; height: parent.height - 6; radius: 2; color: modelData }
                        SkinLabel { anchors.centerIn: parent; anchors.horizontalCenterOffset: 4; text: String(index + 1); font.bold: true; color: modelData }
                    }
                }
            }
            Item {
                width: parent.width
                height: 16
                Rectangle {
                    id: meter
                    width: 440
                    height: 8
                    anchors.verticalCenter: parent.verticalCenter
                    radius: 2
                    color: Skin.raised
                    // -48 dB .. +3 dB: green, amber from -6 dB, red from 0 dB; the level sits at -2 dB.
                    readonly property real span: 51
                    function at(db) { return width * (db + 48) / span }
                    Rectangle { x: 0; width: meter.at(-6); height: parent.height; radius: 2; color: Skin.meterLow }
                    Rectangle { x: meter.at(-6); width: meter.at(-2) - meter.at(-6); height: parent.height; color: Skin.meterMid }
                    Rectangle { x: meter.at(0) - Skin.meterPeakWidth; width: Skin.meterPeakWidth; height: parent.height; color: Skin.meterHigh }
                }
                SkinLabel { x: meter.width + 10; anchors.verticalCenter: parent.verticalCenter; role: "label"; text: "-2 dB · peak 0 dB" }
            }
        }

        GallerySection {
            title: "Type · shape · motion"
            width: parent.width
            SkinLabel {
                dim: true
                font.pixelSize: Skin.fontSmall
                text: Skin.fontFamily + " " + Skin.fontSmall + " / " + Skin.fontBody + " / " + Skin.fontTitle + " px  ·  "
                      + Skin.monoFamily + " " + Skin.fontReadout + " px  ·  radius " + Skin.radius + " / " + Skin.radiusLarge
                      + " px  ·  " + Skin.duration + " ms ease-out"
            }
        }
    }

    // ---- Middle column: windows and a dialog --------------------------------------------------------------------
    WindowFrame {
        id: deckWindow
        x: 596
        y: top.height + 12
        width: 416
        height: 204
        color: "#0d9aac"
        title: "Deck 1"
        gearWindow: true
        typeIndex: 0
        shapeText: "596,48 416x204"

        Column {
            x: 12
            y: 10
            spacing: 10
            Row {
                spacing: 18
                SkinReadout { label: "Elapsed"; value: "01:12.4" }
                SkinReadout { label: "Tempo"; value: "124.00"; unit: "BPM"; color: Skin.sync }
                SkinReadout { label: "Pitch"; value: "-1.20"; unit: "%"; pixelSize: 22 }
            }
            Row {
                spacing: 6
                SkinToggle { role: "cue"; glyph: "cue"; text: "Cue"; width: 70 }
                SkinToggle { role: "play"; glyph: "play"; text: "Play"; checked: true; width: 78 }
                SkinToggle { role: "sync"; glyph: "sync"; text: "Sync"; checked: true; width: 74 }
                SkinToggle { role: "accent"; accentColor: deckWindow.color; glyph: "keylock"; width: 40 }
                SkinToggle { role: "accent"; accentColor: deckWindow.color; glyph: "loop"; text: "4"; checked: true; width: 52 }
            }
            Row {
                spacing: 6
                Repeater {
                    model: 8
                    Rectangle {
                        width: 45
                        height: 28
                        radius: Skin.radius
                        color: index < 5 ? Skin.alpha(Skin.hotCueColors[index], 0.9) : Skin.raised
                        border.width: 1
                        border.color: index < 5 ? Qt.lighter(Skin.hotCueColors[index], 1.2) : Skin.line
                        SkinLabel { anchors.centerIn: parent; text: String(index + 1); font.bold: true; color: index < 5 ? Skin.ground : Skin.textOff }
                    }
                }
            }
        }
    }

    WindowFrame {
        id: optionsWindow
        x: 596
        y: deckWindow.y + deckWindow.height + 12
        width: 416
        height: 196
        color: "#b59200"
        title: "Mixer options"
        footerVisible: true
        state: "midilearn"

        Row {
            x: 12
            y: 10
            spacing: 14
            Column {
                spacing: 4
                SkinLabel { role: "label"; text: "Crossfader curve" }
                SkinRadio { text: "Smooth"; checked: true; accentColor: optionsWindow.color }
                SkinRadio { text: "Sharp"; accentColor: optionsWindow.color }
                SkinCheckBox { text: "Reverse"; checked: true; accentColor: optionsWindow.color }
            }
            Item {
                width: 230
                height: 118
                Rectangle { anchors.fill: parent; color: Skin.ground; radius: Skin.radius; border.width: 1; border.color: Skin.line }
                Flickable {
                    id: list
                    anchors.fill: parent
                    anchors.margins: 1
                    anchors.rightMargin: 12
                    clip: true
                    contentHeight: listColumn.height
                    contentY: 40
                    Column {
                        id: listColumn
                        width: list.width
                        Repeater {
                            model: ["Master", "Booth", "Headphones", "Deck 1 send", "Deck 2 send", "Deck 3 send", "Deck 4 send", "Record"]
                            MenuRow {
                                width: listColumn.width
                                text: modelData
                                icon: "menu-output"
                                checkable: true
                                checked: index === 2
                                accentColor: optionsWindow.color
                            }
                        }
                    }
                }
                SkinScrollBar {
                    anchors.right: parent.right
                    anchors.rightMargin: 1
                    anchors.top: parent.top
                    anchors.bottom: parent.bottom
                    anchors.margins: 1
                    flickable: list
                }
            }
        }
        footer: Row {
            x: 8
            height: 26
            spacing: 6
            SkinLabel { anchors.verticalCenter: parent.verticalCenter; role: "label"; text: "Output" }
            SkinLabel { anchors.verticalCenter: parent.verticalCenter; text: "Headphones 3/4"; font.pixelSize: Skin.fontSmall }
        }
    }

    Item {
        id: dialogArea
        x: 596
        y: optionsWindow.y + optionsWindow.height + 12
        width: 416
        height: gallery.height - y - 12
        clip: true

        // What the dialog veils: a strip of the workspace.
        Rectangle {
            anchors.fill: parent
            radius: Skin.radiusLarge
            color: Skin.panel
            border.width: 1
            border.color: Skin.line
            SkinLabel { x: 12; y: 8; role: "label"; text: "DialogFrame over the workspace" }
        }
        DialogFrame {
            panelWidth: 360
            title: "Switch layout?"
            infoText: "The new layout has fewer decks. Tracks on Deck 3 and Deck 4 stop and unload."
            confirmButtonText: "Switch"
            cancelButtonText: "Cancel"
            cancelButtonWidth: 90
            accentColor: Skin.accent
        }
    }

    // ---- Right column: theme images and a popup ----------------------------------------------------------------
    Column {
        x: 1028
        y: top.height + 12
        width: 322
        spacing: 14

        GallerySection {
            title: "Theme images · " + gallery.themeImages.length + " by property"
            width: parent.width
            Flow {
                width: parent.width
                spacing: 4
                Repeater {
                    model: gallery.themeImages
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
            title: "Provider \"theme\" · " + gallery.providerIds.length + " ids"
            width: parent.width
            Flow {
                width: parent.width
                spacing: 4
                Repeater {
                    model: gallery.providerIds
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
}
