import QtQuick
import "../common"

// Offered once a library folder is chosen: Scan (or Return) sends ACTION_SCAN_LIBRARY, which scans `location` with
// the progress dialog; Later (or Escape) only closes the dialog, and the scan stays in the Library menu and in the
// empty track table. `location` is set by the main window.
//
// Offered too when a scan is asked for while no library folder is set (`proposed`): the main window proposes the
// user's music folder as `location` and puts its path in `confirmValue`, so that Scan makes it the library folder and
// scans it; "Choose another folder…" opens the folder dialog instead (ACTION_SELECT_LIBRARY_LOCATION "scan"), whose
// choice is scanned at once.
DialogFrame {
    id: dialog
    objectName: "scanLibraryOffer"

    property string location: ""
    property bool proposed: false

    title: proposed ? qsTr("Scan your music folder?") : qsTr("Scan the library folder?")
    infoText: proposed ? qsTr("No library folder is set yet. Use %1 as the library folder and scan it now?").arg(location)
                       : qsTr("Scan %1 now?").arg(location)
    confirmButtonText: qsTr("Scan")
    cancelButtonText: qsTr("Later")
    confirmAction: "ACTION_SCAN_LIBRARY"
    accentColor: Skin.play
    panelWidth: 420

    onCanceled: if (typeof windowManager !== "undefined" && windowManager) windowManager.closeModalDialog()

    SkinButton {
        objectName: "chooseFolderButton"
        visible: dialog.proposed
        height: visible ? 28 : 0
        text: qsTr("Choose another folder\u2026")
        icon: "folder"
        onClicked: dialog.actionPerformed("ACTION_SELECT_LIBRARY_LOCATION", "scan")
    }
}
