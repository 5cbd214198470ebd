import QtQuick
import "../common"

// A gear's options window: the gear's colour, picked from the sixteen deck colours ("playerColors"). The current
// colour is marked with a check glyph as well as a ring; a choice goes to the gear window as
// "ACTION_CHANGE_GEAR_COLOR" with the colour's name, and the gear window recolours itself and this window.
//
// The window writes "gearColor" when it opens; when the gear's colour changes later the window writes "color", and
// the mark follows it.
WindowFrame {
    id: root

    readonly property var colors: (typeof playerColors !== "undefined" && playerColors && playerColors.length > 0)
        ? playerColors
        : ["#0d9aac", "#b59200", "#70a900", "#c10051", "#b36300", "#b2b600", "#c33d11", "#00b69a",
           "#9d795a", "#6b998f", "#76899a", "#ad6b82", "#7a7a7a", "#676767", "#505050", "#2e2e2e"]
    readonly property string currentColor: String(gearColor).toLowerCase()
    readonly property int swatchSize: 36
    readonly property int columns: 8

    function choose(name) {
        actionPerformed("ACTION_CHANGE_GEAR_COLOR", name)
    }

    onColorChanged: gearColor = color

    title: "Options"
    minWidth: 24 + columns * (swatchSize + 8)
    minHeight: 160
    width: minWidth
    height: Math.max(minHeight, Skin.titleHeight + 2 + content.implicitHeight + 16)

    Column {
        id: content
        x: 12
        y: 10
        width: root.width - 24
        spacing: 8

        Item {
            width: parent.width
            height: 22
            SkinLabel {
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                text: "Gear colour"
                font.bold: true
            }
            Row {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 12
                    height: 12
                    radius: 2
                    color: root.gearColor
                    border.width: 1
                    border.color: Skin.lineStrong
                }
                SkinLabel {
                    objectName: "currentColorText"
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.currentColor
                    role: "label"
                    font.family: Skin.monoFamily
                }
            }
        }

        Grid {
            objectName: "colorSwatches"
            columns: root.columns
            spacing: 8
            Repeater {
                model: root.colors
                Item {
                    id: swatch
                    objectName: "swatch_" + modelData
                    readonly property bool current: String(modelData).toLowerCase() === root.currentColor
                    readonly property bool hovered: swatchMouse.containsMouse
                    width: root.swatchSize
                    height: root.swatchSize
                    activeFocusOnTab: true

                    // The ring: the current colour's in text colour, a hovered one's dimmer.
                    Rectangle {
                        anchors.fill: parent
                        radius: Skin.radius + 3
                        color: "transparent"
                        border.width: 2
                        border.color: swatch.current ? Skin.text : swatch.hovered ? Skin.textDim : "transparent"
                    }
                    Rectangle {
                        anchors.fill: parent
                        anchors.margins: swatchMouse.pressed ? 5 : 4
                        radius: Skin.radius
                        color: modelData
                        border.width: 1
                        border.color: Qt.rgba(0, 0, 0, 0.35)
                        // The chosen colour is marked by a glyph, not by the ring alone.
                        SkinIcon {
                            anchors.centerIn: parent
                            visible: swatch.current
                            name: "check"
                            size: 16
                            color: Skin.textOn(parent.color)
                        }
                    }
                    FocusRing { shown: swatch.activeFocus; baseRadius: Skin.radius + 3 }
                    MouseArea {
                        id: swatchMouse
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: {
                            swatch.forceActiveFocus(Qt.MouseFocusReason)
                            root.choose(modelData)
                        }
                    }
                    Keys.onPressed: function(event) {
                        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                            event.accepted = true
                            root.choose(modelData)
                        }
                    }
                }
            }
        }

        SkinLabel {
            width: parent.width
            text: "The colour tints the gear's window, its icon and its utility windows."
            dim: true
            font.pixelSize: Skin.fontSmall
            wrapMode: Text.WordWrap
        }
    }
}
