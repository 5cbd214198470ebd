import QtQuick
import "../common"

// The VST plug-ins installed here, for the add-effects window, below its engine effects: a header with "Rescan" and
// a row per plug-in file, by name with its vendor. A plug-in the unit cannot take is greyed with its reason
// ("instrument", "crashed (SIGSEGV)", "timed out", the host's refusal, "crashed Kestro while loading"). Choosing an
// offered one puts it into the effects model's unit (EffectsModel.loadVstPlugin) and emits pluginChosen. The window
// that shows it gives it the list: "plugins: VstPluginModel {}".
Item {
    id: root

    property var plugins: null          // a VstPluginModel
    property var effectsModel: null     // the unit's EffectsModel
    property color accentColor: Skin.accent
    property int maximumRows: 8
    readonly property int count: list.count
    readonly property bool scanning: plugins !== null && plugins.scanning

    signal pluginChosen(string path, bool loaded)

    implicitWidth: 320
    implicitHeight: header.height + Math.max(1, Math.min(list.count, maximumRows)) * Skin.rowHeight + 2

    Item {
        id: header
        width: parent.width
        height: Skin.rowHeight

        SkinLabel {
            anchors.left: parent.left
            anchors.leftMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            role: "label"
            text: root.scanning ? qsTr("VST plug-ins (scanning...)") : qsTr("VST plug-ins")
        }
        SkinButton {
            id: rescan
            objectName: "vstRescan"
            anchors.right: parent.right
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Rescan")
            enabled: root.plugins !== null && !root.scanning
            onClicked: root.plugins.rescan()
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Skin.line
        }
    }

    ListView {
        id: list
        objectName: "vstPluginList"
        anchors.top: header.bottom
        anchors.topMargin: 2
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: scrollBar.visible ? scrollBar.width : 0
        clip: true
        model: root.plugins
        boundsBehavior: Flickable.StopAtBounds

        delegate: Item {
            id: row
            required property string name
            required property string vendor
            required property string path
            required property bool available
            required property string status

            width: ListView.view.width
            height: Skin.rowHeight

            Rectangle {
                anchors.fill: parent
                anchors.margins: 1
                radius: Skin.radius
                color: row.available && mouse.pressed ? Skin.raisedPressed
                     : row.available && mouse.containsMouse ? Skin.raisedHover : "transparent"
            }
            Rectangle {
                id: mark
                anchors.left: parent.left
                anchors.leftMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                width: 8
                height: 8
                radius: 4
                color: row.available ? root.accentColor : "transparent"
                border.width: 1
                border.color: row.available ? root.accentColor : Skin.textOff
            }
            Text {
                id: title
                anchors.left: mark.right
                anchors.leftMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, parent.width * 0.55)
                elide: Text.ElideRight
                text: row.name
                color: row.available ? Skin.text : Skin.textOff
                font.pixelSize: Skin.fontBody
            }
            Text {
                anchors.left: title.right
                anchors.leftMargin: 8
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                horizontalAlignment: Text.AlignRight
                elide: Text.ElideMiddle
                text: row.available ? row.vendor : row.status
                color: row.available ? Skin.textDim : Skin.textOff
                font.pixelSize: Skin.fontSmall
                font.italic: !row.available
            }
            MouseArea {
                id: mouse
                anchors.fill: parent
                hoverEnabled: true
                enabled: row.available
                cursorShape: row.available ? Qt.PointingHandCursor : Qt.ArrowCursor
                onClicked: {
                    const loaded = root.effectsModel !== null && root.effectsModel.loadVstPlugin(row.path)
                    root.pluginChosen(row.path, loaded)
                }
            }
        }
    }

    SkinLabel {
        anchors.top: header.bottom
        anchors.topMargin: 6
        anchors.left: parent.left
        anchors.leftMargin: 10
        visible: list.count === 0
        role: "label"
        text: root.scanning ? qsTr("Looking for plug-ins...") : qsTr("No VST plug-ins found")
    }

    SkinScrollBar {
        id: scrollBar
        anchors.top: list.top
        anchors.bottom: list.bottom
        anchors.right: parent.right
        flickable: list
        visible: list.contentHeight > list.height
    }
}
