import QtQuick
import "../common"

// The workspace ground under every window: the skin's ground colour with a faint grid every 48 px, so that the
// empty workspace reads as a surface. A click on the bare ground emits backgroundClicked (the main window closes the
// open menus with it). The main window sizes it to the whole window.
Item {
    id: root
    objectName: "workspaceGround"

    signal backgroundClicked()

    width: parent ? parent.width : 0
    height: parent ? parent.height : 0

    Rectangle {
        anchors.fill: parent
        color: Skin.ground
    }

    // The grid: thin lines a shade lighter than the ground.
    Repeater {
        model: Math.ceil(root.width / 48)
        Rectangle {
            required property int index
            x: (index + 1) * 48
            width: 1
            height: root.height
            color: Qt.rgba(1, 1, 1, 0.022)
        }
    }
    Repeater {
        model: Math.ceil(root.height / 48)
        Rectangle {
            required property int index
            y: Skin.titleHeight + (index + 1) * 48
            width: root.width
            height: 1
            color: Qt.rgba(1, 1, 1, 0.022)
        }
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: root.backgroundClicked()
    }
}
