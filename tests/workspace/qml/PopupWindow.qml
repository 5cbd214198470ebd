import QtQuick
import "qrc:/data/components/common"

// A window content that opens popups, for the workspace tests and the demo: its "Menu" button shows the popup it
// declares (a popup of this window), its "File" button asks for a popup built from a file beside the button. The
// holder is the declaring item: it learns the result through menuClosed and shows menuOpen.
WindowFrame {
    id: frame
    title: "Deck B"
    width: 320
    height: 120
    minWidth: 200
    minHeight: 100

    Row {
        x: 12
        y: 12
        spacing: 8

        SkinButton {
            id: menuButton
            objectName: "menuButton"
            text: "Menu"
            width: 90
            height: 28
            onClicked: {
                var p = menuButton.mapToItem(null, 0, 0)
                popup.anchor = p.x + ", " + p.y + ", " + menuButton.width + "x" + menuButton.height
                frame.actionPerformed("SHOW_POPUP", [popup])
            }
        }
        SkinButton {
            id: fileButton
            objectName: "fileButton"
            text: "File"
            width: 90
            height: 28
            onClicked: frame.actionPerformed("CREATE_AND_SHOW_POPUP_FROM_FILE",
                                             { file: "test/ScenePopup.qml", container: fileButton,
                                               properties: { menuId: "fromFile", rowCount: 2 } })
        }
    }

    Item {
        id: holder
        objectName: "holder"
        property bool menuOpen: false
        property var lastResult: undefined
        property int closedCount: 0
        function menuClosed(value) {
            lastResult = value
            closedCount = closedCount + 1
        }

        ScenePopup {
            id: popup
            objectName: "declaredPopup"
            visible: false
        }
    }
}
