import QtQuick
import "../common"

// Asked before the program ends: Quit ends it through the main window, Cancel (or Escape) closes the dialog and
// everything goes on.
DialogFrame {
    id: dialog
    objectName: "confirmQuit"

    title: qsTr("Quit Kestro?")
    infoText: qsTr("Playback stops and every deck is unloaded. Your layouts and settings are kept.")
    confirmButtonText: qsTr("Quit")
    cancelButtonText: qsTr("Cancel")
    accentColor: Skin.alert
    panelWidth: 380

    onConfirmed: if (typeof mainWindow !== "undefined" && mainWindow) mainWindow.confirmQuit()
    onCanceled: if (typeof windowManager !== "undefined" && windowManager) windowManager.closeModalDialog()
}
