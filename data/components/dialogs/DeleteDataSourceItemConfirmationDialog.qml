import QtQuick
import "../common"

// Asked after Delete in the browser's tree: the tree has marked the selected items and names the collections that
// go in `message`. Delete removes them with the collections inside them (their tracks stay in the library); Cancel
// (or Escape) forgets the marks. When nothing selected can be deleted it says so and only closes.
DialogFrame {
    id: dialog
    objectName: "deleteDataSourceItemConfirmation"

    readonly property bool hasItems: message !== "" && message !== infoText

    title: hasItems ? qsTr("Delete collections?") : qsTr("Nothing to delete")
    infoText: qsTr("Only collections can be deleted. Select one in the tree, then press Delete.")
    confirmButtonText: hasItems ? qsTr("Delete") : ""
    cancelButtonText: hasItems ? qsTr("Cancel") : qsTr("Close")
    accentColor: hasItems ? Skin.alert : Skin.accent
    panelWidth: 440

    function close() {
        if (typeof windowManager !== "undefined" && windowManager)
            windowManager.closeModalDialog()
    }

    onConfirmed: {
        if (typeof library !== "undefined" && library)
            library.purgeDataSourceItemDeletionList()
        close()
    }
    onCanceled: {
        if (typeof library !== "undefined" && library)
            library.clearDataSourceItemDeletionList()
        close()
    }
}
