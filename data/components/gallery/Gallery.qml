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

    GalleryControls {
        id: left
        x: 16
        y: top.height + 12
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

    GalleryImages {
        x: 1028
        y: top.height + 12
    }
}
