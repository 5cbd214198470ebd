import QtQuick
import "../common"

// Shown instead of the workspace's layout when the configuration package could not be put in place: the default
// layouts, mappings and settings may be missing. Quit ends the program; Continue goes on with what is there.
DialogFrame {
    id: root

    property string confirmQuestion: ""
    property string logPath: ""

    title: confirmQuestion
    message: qsTr("Kestro could not put its configuration package in place, so default layouts, controller mappings "
                  + "and settings may be missing. Reinstalling Kestro usually mends this.")
             + (logPath !== "" ? "\n\n" + qsTr("Details are in the log: %1").arg(logPath) : "")
    accentColor: Skin.alert
    panelWidth: 460
    confirmButtonText: qsTr("Quit")
    cancelButtonText: qsTr("Continue")

    onConfirmed: {
        if (typeof mainWindow !== "undefined" && mainWindow !== null)
            mainWindow.confirmQuit()
        else
            Qt.quit()
    }
    onCanceled: {
        if (typeof windowManager !== "undefined" && windowManager !== null)
            windowManager.closeModalDialog()
    }
}
