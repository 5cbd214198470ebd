import QtQuick
import "../common"

// The application menu under the logo: options, the first-run setup, the library location, the manual, about, the
// licence texts and Quit. Each row sends its action and closes the menu; Quit asks the engine to quit, which the
// main window turns into its quit confirmation.
PopupFrame {
    id: menu
    objectName: "appMenu"
    menuId: "topbarAppMenu"
    visible: false

    function pick(action, value) {
        menu.actionPerformed(action, value)
        menu.closeMenu(null)
    }

    Column {
        width: 236

        MenuRow {
            objectName: "ACTION_APPLICATION_OPTIONS"
            width: parent.width
            icon: "options"
            text: qsTr("Options…")
            onTriggered: menu.pick("ACTION_APPLICATION_OPTIONS", undefined)
        }
        MenuRow {
            objectName: "ACTION_INITIAL_SETUP"
            width: parent.width
            icon: "menu-output"
            text: qsTr("Sound and controller setup…")
            onTriggered: menu.pick("ACTION_INITIAL_SETUP", "INITIATED_FROM_MENU")
        }
        MenuRow {
            objectName: "ACTION_SELECT_LIBRARY_LOCATION"
            width: parent.width
            icon: "folder"
            text: qsTr("Library location…")
            onTriggered: menu.pick("ACTION_SELECT_LIBRARY_LOCATION", undefined)
        }

        MenuSeparator { width: parent.width }

        MenuRow {
            objectName: "ACTION_USERMANUAL"
            width: parent.width
            icon: "menu-manual"
            text: qsTr("Manual")
            onTriggered: menu.pick("ACTION_USERMANUAL", undefined)
        }
        MenuRow {
            objectName: "ACTION_ABOUT"
            width: parent.width
            icon: "menu-about"
            text: qsTr("About Kestro")
            onTriggered: menu.pick("ACTION_ABOUT", undefined)
        }
        MenuRow {
            objectName: "ACTION_LICENCE_INFORMATION"
            width: parent.width
            icon: "document"
            text: qsTr("Licences")
            onTriggered: menu.pick("ACTION_LICENCE_INFORMATION", undefined)
        }
        MenuRow {
            objectName: "ACTION_EULA"
            width: parent.width
            icon: "document"
            text: qsTr("End-user licence")
            onTriggered: menu.pick("ACTION_EULA", undefined)
        }

        MenuSeparator { width: parent.width }

        MenuRow {
            objectName: "quit"
            width: parent.width
            icon: "close"
            text: qsTr("Quit")
            onTriggered: {
                menu.closeMenu(null)
                // After this handler: the quit confirmation closes every menu, this one too.
                Qt.callLater(Qt.quit)
            }
        }
    }
}
