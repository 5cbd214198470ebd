import QtQuick
import "../common"

// The gear menu of a gear window, opened under the window's menu button: the output, controller and option
// windows, the gear colour, the title bar, maximise and remove. Each choice is sent to the window as its action;
// the menu then closes.
PopupFrame {
    id: menu

    // Written by the window's frame when it opens the menu.
    property string gearColor: ""
    property bool titlebarVisible: true
    property bool maximized: false
    // The colours offered: the deck colours the application publishes, else a short list of its own.
    property var colors: (typeof playerColors !== "undefined" && playerColors)
                         ? playerColors
                         : ["#0d9aac", "#b59200", "#70a900", "#c10051", "#b36300", "#b2b600", "#c33d11", "#00b69a"]
    readonly property int rowWidth: 212

    menuId: "gearMenu"

    function choose(action, value) {
        actionPerformed(action, value)
        closeMenu(null)
    }

    Column {
        width: menu.rowWidth

        MenuRow {
            objectName: "outputRow"
            width: menu.rowWidth
            text: "Output…"
            icon: "menu-output"
            onTriggered: menu.choose("ACTION_OUTPUT", null)
        }
        MenuRow {
            objectName: "controlRow"
            width: menu.rowWidth
            text: "Controllers…"
            icon: "menu-control"
            onTriggered: menu.choose("ACTION_CONTROL", null)
        }
        MenuRow {
            objectName: "optionsRow"
            width: menu.rowWidth
            text: "Options…"
            icon: "options"
            onTriggered: menu.choose("ACTION_OPTIONS", null)
        }

        Rectangle { width: menu.rowWidth; height: 1; color: Skin.line }

        SkinLabel {
            x: 10
            height: 22
            verticalAlignment: Text.AlignVCenter
            text: "Colour"
            role: "label"
            dim: true
        }
        Flow {
            objectName: "colorSwatches"
            x: 10
            width: menu.rowWidth - 20
            spacing: 4
            bottomPadding: 6
            Repeater {
                model: menu.colors
                Rectangle {
                    id: swatch
                    objectName: "swatch_" + modelData
                    readonly property bool current: modelData.toLowerCase() === menu.gearColor.toLowerCase()
                    width: 20
                    height: 20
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
                        size: 12
                        color: Skin.textOn(swatch.color)
                    }
                    MouseArea {
                        id: swatchMouse
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: menu.choose("ACTION_CHANGE_GEAR_COLOR", modelData)
                    }
                    Keys.onPressed: function(event) {
                        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                            event.accepted = true
                            menu.choose("ACTION_CHANGE_GEAR_COLOR", modelData)
                        }
                    }
                }
            }
        }

        Rectangle { width: menu.rowWidth; height: 1; color: Skin.line }

        MenuRow {
            objectName: "titlebarRow"
            width: menu.rowWidth
            text: "Title bar"
            icon: menu.titlebarVisible ? "menu-hide-titlebar" : "menu-show-titlebar"
            checkable: true
            checked: menu.titlebarVisible
            onTriggered: menu.choose("ACTION_SET_TITLEBAR_VISIBLE", !menu.titlebarVisible)
        }
        MenuRow {
            objectName: "maximizeRow"
            width: menu.rowWidth
            text: "Maximise"
            icon: "fullscreen"
            checkable: true
            checked: menu.maximized
            onTriggered: menu.choose("ACTION_MAXIMIZE", null)
        }

        Rectangle { width: menu.rowWidth; height: 1; color: Skin.line }

        MenuRow {
            objectName: "removeRow"
            width: menu.rowWidth
            text: "Remove"
            icon: "delete"
            accentColor: Skin.alert
            onTriggered: menu.choose("ACTION_REMOVEGEAR", null)
        }
    }
}
