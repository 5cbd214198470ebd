import QtQuick
import "../common"

// The gallery's left column: every control in every state, text fields, labels and read-outs, the colours.
Column {
    id: controls

    width: 560
    spacing: 14

    readonly property var roles: ["play", "cue", "sync", "alert", "accent"]
    readonly property var roleGlyphs: ({ "play": "play", "cue": "cue", "sync": "sync", "alert": "record", "accent": "loop" })
    readonly property var roleTexts: ({ "play": "Play", "cue": "Cue", "sync": "Sync", "alert": "Rec", "accent": "Loop" })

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
            model: controls.roles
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
                            glyph: controls.roleGlyphs[parent.role]
                            text: controls.roleTexts[parent.role]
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
