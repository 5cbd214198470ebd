import QtQuick
import "../common"

// The library's folder scan at work: a busy indicator and the number of files scanned so far ("scannedTracks", set
// to 0 by the main window when the dialog opens and counted up as each file is read). Hide (Return, Escape) closes
// the dialog; the scan goes on. A scan that could not add every file it found sets "failure" to what went wrong; a
// scan that went through but left files out (not audio, unreadable) sets "notice" to what it left out: the dialog
// then says so in place of its message, stops its indicator and offers Close.
DialogFrame {
    id: dialog
    objectName: "libraryScanProgress"

    property int scannedTracks: 0
    property string failure: ""
    property string notice: ""
    readonly property bool ended: failure !== "" || notice !== ""

    title: failure !== "" ? qsTr("Library scan stopped")
                          : notice !== "" ? qsTr("Library scan finished") : qsTr("Scanning library folders")
    message: failure !== "" ? failure
                            : notice !== "" ? notice
                                            : qsTr("New audio files are added to the library as they are found. You can go on playing meanwhile.")
    cancelButtonText: ended ? qsTr("Close") : qsTr("Hide")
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
            running: dialog.visible && !dialog.ended
            visible: !dialog.ended
            color: dialog.accentColor
        }
        SkinReadout {
            objectName: "scannedCount"
            anchors.left: spinner.visible ? spinner.right : parent.left
            anchors.leftMargin: spinner.visible ? 16 : 0
            anchors.verticalCenter: parent.verticalCenter
            value: dialog.scannedTracks
            unit: dialog.scannedTracks === 1 ? qsTr("file scanned") : qsTr("files scanned")
            pixelSize: Skin.fontReadout
        }
    }
}
