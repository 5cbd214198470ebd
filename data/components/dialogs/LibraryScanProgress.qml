import QtQuick
import "../common"

// The library's folder scan at work: a busy indicator and the number of files scanned so far ("scannedTracks", set
// to 0 by the main window when the dialog opens and counted up as each file is read). Hide (Return, Escape) closes
// the dialog; the scan goes on.
DialogFrame {
    id: dialog
    objectName: "libraryScanProgress"

    property int scannedTracks: 0

    title: qsTr("Scanning library folders")
    message: qsTr("New audio files are added to the library as they are found. You can go on playing meanwhile.")
    cancelButtonText: qsTr("Hide")
    panelWidth: 420

    function hide() {
        if (typeof windowManager !== "undefined" && windowManager)
            windowManager.closeModalDialog()
    }

    Keys.onReturnPressed: cancel()
    Keys.onEnterPressed: cancel()
    onCanceled: hide()

    Item {
        width: parent.width
        height: 44

        BusySpinner {
            id: spinner
            objectName: "busyIndicator"
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            width: 32
            height: 32
            running: dialog.visible
            color: dialog.accentColor
        }
        SkinReadout {
            objectName: "scannedCount"
            anchors.left: spinner.right
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            value: dialog.scannedTracks
            unit: dialog.scannedTracks === 1 ? qsTr("file scanned") : qsTr("files scanned")
            pixelSize: Skin.fontReadout
        }
    }
}
