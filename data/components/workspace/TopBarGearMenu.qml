import QtQuick
import "../common"

// The gear menu under the gear button: add a deck, a mixer, an effects unit or a browser, then every gear of
// "gearModel" with its icon and name (dim while its window is hidden), and buttons that show or hide its title bar,
// show or hide its window, and remove it.
PopupFrame {
    id: menu
    objectName: "gearMenu"
    menuId: "topbarGearMenu"
    visible: false

    function pick(action, value) {
        menu.actionPerformed(action, value)
        menu.closeMenu(null)
    }

    Column {
        width: 268

        MenuSeparator {
            width: parent.width
            heading: qsTr("Add")
            showLine: false
        }
        Repeater {
            // Gear types: 1 deck, 2 mixer, 4 effects, 3 browser.
            model: [
                { "type": 1, "icon": "gear-player", "text": qsTr("Deck") },
                { "type": 2, "icon": "gear-mixer", "text": qsTr("Mixer") },
                { "type": 4, "icon": "gear-fx", "text": qsTr("Effects unit") },
                { "type": 3, "icon": "gear-library", "text": qsTr("Browser") }
            ]
            delegate: MenuRow {
                required property var modelData
                objectName: "addGear_" + modelData.type
                width: parent ? parent.width : 0
                icon: modelData.icon
                text: modelData.text
                onTriggered: menu.pick("ACTION_REQUEST_GEAR", modelData.type)
            }
        }

        MenuSeparator {
            width: parent.width
            heading: qsTr("Gears")
            visible: gears.count > 0
        }
        Repeater {
            id: gears
            model: typeof gearModel !== "undefined" ? gearModel : null
            delegate: Item {
                id: entry
                required property var model
                required property int index
                width: parent ? parent.width : 0
                height: Skin.rowHeight

                Image {
                    x: 8
                    anchors.verticalCenter: parent.verticalCenter
                    width: 16
                    height: 16
                    sourceSize: Qt.size(24, 24)
                    smooth: true
                    source: entry.model.icon
                }
                SkinLabel {
                    objectName: "gear_" + entry.index
                    x: 30
                    anchors.verticalCenter: parent.verticalCenter
                    width: tools.x - x - 8
                    elide: Text.ElideRight
                    // Numbered as its window's title: "Player 2".
                    text: entry.model.name + (entry.model.typeIndex >= 0 ? " " + (entry.model.typeIndex + 1) : "")
                    dim: !entry.model.gearWindowVisible
                }
                Row {
                    id: tools
                    anchors.right: parent.right
                    anchors.rightMargin: 4
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2

                    MenuIconButton {
                        objectName: "toggleTitlebar_" + entry.index
                        icon: entry.model.titlebarVisible ? "menu-hide-titlebar" : "menu-show-titlebar"
                        onClicked: menu.pick("ACTION_TOGGLE_TITLEBAR", entry.index)
                    }
                    MenuIconButton {
                        objectName: "toggleVisibility_" + entry.index
                        icon: "eye"
                        checked: entry.model.gearWindowVisible
                        onClicked: menu.pick("ACTION_TOGGLE_GEAR_VISIBILITY", entry.index)
                    }
                    MenuIconButton {
                        objectName: "removeGear_" + entry.index
                        icon: "delete"
                        danger: true
                        onClicked: menu.pick("ACTION_REMOVE_GEAR", entry.index)
                    }
                }
            }
        }
    }
}
