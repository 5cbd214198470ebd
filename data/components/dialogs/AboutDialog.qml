import QtQuick
import "../common"

// The about box: the logo, the program's name and version, its licence, links to the licence texts (sent to the main
// window as "ACTION_LICENCE_INFORMATION" and "ACTION_EULA", which open the local documents) and Close (Return and
// Escape close it too).
DialogFrame {
    id: dialog
    objectName: "aboutDialog"

    readonly property string versionText: typeof applicationVersion !== "undefined" && applicationVersion
        ? String(applicationVersion) : ""

    cancelButtonText: qsTr("Close")
    panelWidth: 400

    function close() {
        if (typeof windowManager !== "undefined" && windowManager)
            windowManager.closeModalDialog()
    }

    Keys.onReturnPressed: cancel()
    Keys.onEnterPressed: cancel()
    onCanceled: close()

    component Link: Item {
        id: link
        property string text: ""
        property string action: ""
        readonly property bool hovered: linkMouse.containsMouse
        implicitWidth: linkText.implicitWidth + 4
        implicitHeight: linkText.implicitHeight + 6
        activeFocusOnTab: true

        SkinLabel {
            id: linkText
            anchors.centerIn: parent
            text: link.text
            color: link.hovered || link.activeFocus ? Qt.lighter(Skin.sync, 1.25) : Skin.sync
            font.underline: link.hovered || link.activeFocus
        }
        MouseArea {
            id: linkMouse
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: dialog.actionPerformed(link.action, null)
        }
        Keys.onPressed: function(event) {
            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                event.accepted = true
                dialog.actionPerformed(link.action, null)
            }
        }
    }

    Column {
        width: parent.width
        spacing: 10

        Image {
            objectName: "logo"
            anchors.horizontalCenter: parent.horizontalCenter
            source: "image://theme/logoAboutWindow"
            width: 219
            height: 72
            fillMode: Image.PreserveAspectFit
            smooth: true
        }
        SkinLabel {
            objectName: "productName"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            role: "title"
            text: "Kestro"
        }
        SkinLabel {
            objectName: "versionText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            visible: dialog.versionText !== ""
            dim: true
            font.family: Skin.monoFamily
            font.pixelSize: Skin.fontSmall
            text: dialog.versionText
        }
        SkinLabel {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            dim: true
            lineHeight: 1.15
            text: qsTr("A DJ application.") + "\n" + qsTr("Free software under the GNU GPL, version 3 or later.")
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 16
            Link {
                objectName: "licenceLink"
                text: qsTr("Licences")
                action: "ACTION_LICENCE_INFORMATION"
            }
            Link {
                objectName: "eulaLink"
                text: qsTr("End-user licence")
                action: "ACTION_EULA"
            }
        }
    }
}
