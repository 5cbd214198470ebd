import QtQuick
import "../common"

// Offered once a library folder is chosen: Scan (or Return) sends ACTION_SCAN_LIBRARY, which scans `location` with
// the progress dialog; Later (or Escape) only closes the dialog, and the scan stays in the Library menu and in the
// empty track table. `location` is set by the main window.
DialogFrame {
    id: dialog
    objectName: "scanLibraryOffer"

    property string location: ""

    title: qsTr("Scan the library folder?")
    infoText: qsTr("Scan %1 now?").arg(location)
    confirmButtonText: qsTr("Scan")
    cancelButtonText: qsTr("Later")
    confirmAction: "ACTION_SCAN_LIBRARY"
    accentColor: Skin.play
    panelWidth: 420

    onCanceled: if (typeof windowManager !== "undefined" && windowManager) windowManager.closeModalDialog()
}
