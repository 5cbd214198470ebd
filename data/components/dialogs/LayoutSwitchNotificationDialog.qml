import QtQuick
import "../common"

// Shown while the workspace rebuilds its windows for another layout: a title, a short note and a busy indicator,
// without buttons (the window manager hides it when the switch is done). Keys are taken and ignored meanwhile.
DialogFrame {
    id: dialog
    objectName: "layoutSwitchNotificationDialog"
    title: "Switching layout\u2026"
    message: "Arranging the windows of the chosen layout."
    panelWidth: 340

    Keys.onPressed: function(event) { event.accepted = true }

    Item {
        width: parent.width
        height: 44

        // Twelve spokes, the brightest one going round.
        Item {
            id: spinner
            objectName: "busyIndicator"
            readonly property bool running: dialog.visible
            width: 36
            height: 36
            anchors.centerIn: parent

            Repeater {
                model: 12
                Rectangle {
                    required property int index
                    x: spinner.width / 2 - width / 2
                    y: 0
                    width: 3
                    height: 10
                    radius: 1.5
                    color: dialog.accentColor
                    opacity: 0.15 + 0.85 * (index / 11)
                    transform: Rotation {
                        origin.x: 1.5
                        origin.y: spinner.height / 2
                        angle: index * 30
                    }
                }
            }

            RotationAnimation on rotation {
                running: spinner.running
                from: 0
                to: 360
                duration: 1000
                loops: Animation.Infinite
            }
        }
    }
}
