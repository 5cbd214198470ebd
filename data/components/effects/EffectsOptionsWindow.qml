import QtQuick
import "../common"

// The options of an effects unit: its colour. By default the unit takes the colour of the deck that feeds it (grey
// with none or several); a swatch fixes a colour of its own ("ACTION_SET_OVERRIDE_COLOR" with the colour), which
// stays when the unit's sources change, until "Follow the source" clears it ("ACTION_CLEAR_COLOR").
//
// Written by the window: gearColor (the unit's colour when the window opened), color, windowId.
WindowFrame {
    id: options

    property var colors: (typeof playerColors !== "undefined" && playerColors)
                         ? playerColors
                         : ["#0d9aac", "#b59200", "#70a900", "#c10051", "#b36300", "#b2b600", "#c33d11", "#00b69a"]
    // The colour shown as chosen: the one last picked here, else the unit's.
    property string chosen: ""
    readonly property string shownColor: chosen !== "" ? chosen : String(gearColor)

    title: "Effects options"
    minWidth: 280
    minHeight: 190
    width: 280
    height: 190

    function pick(colour) {
        chosen = String(colour)
        actionPerformed("ACTION_SET_OVERRIDE_COLOR", String(colour))
    }

    Column {
        x: 16
        y: 12
        width: options.width - 32
        spacing: 10

        SkinLabel { text: "Unit colour"; role: "label" }
        Flow {
            objectName: "colorSwatches"
            width: parent.width
            spacing: 6
            Repeater {
                model: options.colors
                Rectangle {
                    id: swatch
                    objectName: "swatch_" + modelData
                    readonly property bool current: String(modelData).toLowerCase() === options.shownColor.toLowerCase()
                    width: 24
                    height: 24
                    radius: Skin.radius
                    color: modelData
                    border.width: current || swatchMouse.containsMouse || activeFocus ? 2 : 1
                    border.color: current || activeFocus ? Skin.text : swatchMouse.containsMouse ? Skin.textDim : Skin.line
                    activeFocusOnTab: true
                    // The chosen colour is marked by a glyph, not by the colour alone.
                    SkinIcon {
                        anchors.centerIn: parent
                        visible: swatch.current
                        name: "check"
                        size: 14
                        color: Skin.textOn(swatch.color)
                    }
                    MouseArea {
                        id: swatchMouse
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: options.pick(modelData)
                    }
                    Keys.onPressed: function(event) {
                        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                            event.accepted = true
                            options.pick(modelData)
                        }
                    }
                }
            }
        }
        Rectangle { width: parent.width; height: 1; color: Skin.line }
        SkinButton {
            objectName: "clearColorButton"
            text: "Follow the source"
            accentColor: options.gearColor
            onClicked: {
                options.chosen = ""
                options.actionPerformed("ACTION_CLEAR_COLOR", true)
            }
        }
        SkinLabel {
            width: parent.width
            wrapMode: Text.WordWrap
            text: "Without a colour of its own the unit takes the colour of the deck routed into it."
            dim: true
            font.pixelSize: Skin.fontSmall
        }
    }
}
