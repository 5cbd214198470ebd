import QtQuick
import "../common"

// Asked after Delete in the track table: the table has marked the selected tracks and names them in `message`.
// Delete purges them (from the library and every collection, or from the collection shown); Cancel (or Escape)
// forgets the marks. With nothing selected it says so and only closes.
DialogFrame {
    id: dialog
    objectName: "deleteTracksConfirmation"

    readonly property bool hasTracks: message !== "" && message !== infoText

    title: hasTracks ? qsTr("Delete tracks?") : qsTr("No tracks selected")
    infoText: qsTr("Select the tracks to delete in the table, then press Delete.")
    confirmButtonText: hasTracks ? qsTr("Delete") : ""
    cancelButtonText: hasTracks ? qsTr("Cancel") : qsTr("Close")
    accentColor: hasTracks ? Skin.alert : Skin.accent
    panelWidth: 440

    function close() {
        if (typeof windowManager !== "undefined" && windowManager)
            windowManager.closeModalDialog()
    }

    onConfirmed: {
        if (typeof library !== "undefined" && library)
            library.purgeTrackDeletionList()
        close()
    }
    onCanceled: {
        if (typeof library !== "undefined" && library)
            library.clearTrackDeletionList()
        close()
    }
}
