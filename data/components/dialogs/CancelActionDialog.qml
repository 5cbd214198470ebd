import QtQuick
import "../common"

// Tells that an action could not be done: the text in infoText and one button (cancelButtonText) that closes the
// dialog; Return and Escape close it too.
DialogFrame {
    id: dialog
    objectName: "cancelActionDialog"

    infoText: ""
    cancelButtonText: qsTr("OK")
    accentColor: Skin.alert
    panelWidth: 340

    function close() {
        if (typeof windowManager !== "undefined" && windowManager)
            windowManager.closeModalDialog()
    }

    Keys.onReturnPressed: cancel()
    Keys.onEnterPressed: cancel()
    onCanceled: close()
}
