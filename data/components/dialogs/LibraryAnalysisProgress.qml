import QtQuick
import "../common"

// How far the library's analysis has come: a bar and "n of m" over the tracks that were waiting when the dialog
// opened ("totalTracks", written by the main window) and those analysed since ("analyzedTracks", counted up by the
// main window as each track is done). Hide (Return, Escape) closes the dialog; the analysis goes on.
DialogFrame {
    id: dialog
    objectName: "libraryAnalysisProgress"

    property int totalTracks: 0
    property int analyzedTracks: 0
    // More tracks may be done than were waiting at the start (new ones join the queue).
    readonly property int shownTotal: Math.max(totalTracks, analyzedTracks)
    readonly property real fraction: shownTotal > 0 ? Math.min(1, analyzedTracks / shownTotal) : 0

    title: qsTr("Analysing tracks")
    message: qsTr("Kestro works out the beat grid and waveform of each new track. You can go on playing meanwhile.")
    cancelButtonText: qsTr("Hide")
    panelWidth: 420

    function hide() {
        if (typeof windowManager !== "undefined" && windowManager)
            windowManager.closeModalDialog()
    }

    Keys.onReturnPressed: cancel()
    Keys.onEnterPressed: cancel()
    onCanceled: hide()

    Column {
        width: parent.width
        spacing: 8

        Rectangle {
            objectName: "progressBar"
            width: parent.width
            height: 10
            radius: 5
            color: Skin.ground
            border.width: 1
            border.color: Skin.line

            Rectangle {
                objectName: "progressFill"
                x: 1
                y: 1
                height: parent.height - 2
                width: (parent.width - 2) * dialog.fraction
                radius: 4
                color: dialog.accentColor
                visible: width > 0
                Behavior on width { NumberAnimation { duration: Skin.duration; easing.type: Skin.easing } }
            }
        }
        Item {
            width: parent.width
            height: countText.implicitHeight

            SkinLabel {
                objectName: "countText"
                id: countText
                anchors.left: parent.left
                font.family: Skin.monoFamily
                text: dialog.shownTotal > 0
                      ? qsTr("%1 of %2").arg(dialog.analyzedTracks).arg(dialog.shownTotal)
                      : qsTr("No tracks waiting")
            }
            SkinLabel {
                anchors.right: parent.right
                visible: dialog.shownTotal > 0
                dim: true
                font.family: Skin.monoFamily
                text: Math.round(dialog.fraction * 100) + " %"
            }
        }
    }
}
