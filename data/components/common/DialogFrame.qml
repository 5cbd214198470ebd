import QtQuick

// The frame of a modal dialog: it fills its parent (the scene), veils it, and centres a panel with a title, a
// message, optional content and up to two buttons. The buttons show when their text is set; their widths follow
// confirmButtonWidth and cancelButtonWidth when those are above 0. Return confirms, Escape cancels. Each button
// sends actionPerformed with its action id (confirmAction, cancelAction) when one is set, and emits confirmed or
// canceled.
FocusScope {
    id: root

    property string title: ""
    property string infoText: ""
    property string message: infoText
    property string confirmButtonText: ""
    property string cancelButtonText: ""
    property int confirmButtonWidth: 0
    property int cancelButtonWidth: 0
    property string confirmAction: ""
    property var confirmValue: null
    property string cancelAction: ""
    property var cancelValue: null
    property color accentColor: Skin.accent
    property int panelWidth: 420
    default property alias content: body.data

    signal actionPerformed(string action, var value)
    signal confirmed()
    signal canceled()

    anchors.fill: parent
    focus: true

    function confirm() {
        if (confirmAction !== "")
            actionPerformed(confirmAction, confirmValue)
        confirmed()
    }
    function cancel() {
        if (cancelAction !== "")
            actionPerformed(cancelAction, cancelValue)
        canceled()
    }

    Keys.onReturnPressed: if (confirmButtonText !== "") confirm()
    Keys.onEnterPressed: if (confirmButtonText !== "") confirm()
    Keys.onEscapePressed: if (cancelButtonText !== "") cancel()

    Rectangle {
        anchors.fill: parent
        color: Skin.alpha(Skin.ground, 0.78)
        // The veil takes every press and wheel turn meant for what lies below.
        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.AllButtons
            onWheel: function(wheel) { wheel.accepted = true }
        }
    }

    Item {
        id: shadowed
        anchors.centerIn: parent
        width: Math.min(root.panelWidth, root.width - 32)
        height: column.implicitHeight + 40

        Repeater {
            model: 5
            Rectangle {
                x: -index - 1
                y: -index + 3
                width: shadowed.width + 2 * (index + 1)
                height: shadowed.height + 2 * (index + 1)
                radius: Skin.radiusLarge + index + 1
                color: "transparent"
                border.width: 1
                border.color: Qt.rgba(0, 0, 0, 0.3 - index * 0.05)
            }
        }

        Rectangle {
            anchors.fill: parent
            radius: Skin.radiusLarge
            color: Skin.panel
            border.width: 1
            border.color: Skin.lineStrong

            Rectangle {
                width: parent.width
                height: 3
                radius: Skin.radiusLarge
                color: root.accentColor
            }
        }

        Column {
            id: column
            x: 20
            y: 20
            width: parent.width - 40
            spacing: 12

            SkinLabel {
                width: parent.width
                visible: root.title !== ""
                role: "title"
                text: root.title
            }
            Text {
                width: parent.width
                visible: root.message !== ""
                text: root.message
                color: Skin.textDim
                font.family: Skin.fontFamily
                font.pixelSize: Skin.fontBody
                wrapMode: Text.Wrap
                lineHeight: 1.15
                textFormat: Text.PlainText
            }
            Item {
                id: body
                width: parent.width
                height: childrenRect.height
                visible: children.length > 0
            }
            Item {
                width: parent.width
                height: buttons.height + 4
                visible: root.confirmButtonText !== "" || root.cancelButtonText !== ""

                Row {
                    id: buttons
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    spacing: 8

                    SkinButton {
                        objectName: "cancelButton"
                        visible: root.cancelButtonText !== ""
                        text: root.cancelButtonText
                        width: root.cancelButtonWidth > 0 ? root.cancelButtonWidth : Math.max(80, implicitWidth)
                        height: 28
                        onClicked: root.cancel()
                    }
                    SkinButton {
                        objectName: "confirmButton"
                        visible: root.confirmButtonText !== ""
                        text: root.confirmButtonText
                        primary: true
                        accentColor: root.accentColor
                        width: root.confirmButtonWidth > 0 ? root.confirmButtonWidth : Math.max(80, implicitWidth)
                        height: 28
                        onClicked: root.confirm()
                    }
                }
            }
        }
    }
}
