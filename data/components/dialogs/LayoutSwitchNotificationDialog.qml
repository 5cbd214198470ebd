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

        BusySpinner {
            id: spinner
            objectName: "busyIndicator"
            running: dialog.visible
            color: dialog.accentColor
            width: 36
            height: 36
            anchors.centerIn: parent
        }
    }
}
