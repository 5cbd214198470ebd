import QtQuick

// A one-line text field. Return or Enter emits accepted; leaving it emits editingFinished; Escape gives the
// focus back without accepting.
Item {
    id: root

    property alias text: input.text
    property string placeholderText: ""
    property alias readOnly: input.readOnly
    property alias validator: input.validator
    property alias echoMode: input.echoMode
    property alias maximumLength: input.maximumLength
    property string icon: ""            // a skin icon name shown before the text (such as "search")
    property color accentColor: Skin.accent
    property bool hovered: mouse.containsMouse
    property bool focusShown: input.activeFocus

    signal accepted()
    signal editingFinished()

    implicitWidth: 160
    implicitHeight: Skin.controlHeight
    activeFocusOnTab: enabled
    onActiveFocusChanged: if (activeFocus) input.forceActiveFocus()

    function selectAll() { input.selectAll() }

    Rectangle {
        anchors.fill: parent
        radius: Skin.radius
        color: !root.enabled ? Skin.panel : root.focusShown ? Skin.ground : root.hovered ? Skin.raisedHover : Skin.raised
        border.width: 1
        border.color: !root.enabled ? Skin.line : root.focusShown ? root.accentColor : root.hovered ? Skin.lineStrong : Skin.line
        Behavior on border.color { ColorAnimation { duration: Skin.duration; easing.type: Skin.easing } }
    }

    SkinIcon {
        id: leading
        x: 6
        anchors.verticalCenter: parent.verticalCenter
        visible: root.icon !== ""
        name: root.icon
        size: 14
        color: root.enabled ? Skin.textDim : Skin.textOff
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.IBeamCursor
        acceptedButtons: Qt.NoButton
    }

    TextInput {
        id: input
        anchors.left: leading.visible ? leading.right : parent.left
        anchors.right: parent.right
        anchors.leftMargin: leading.visible ? 6 : 8
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        clip: true
        color: root.enabled ? Skin.text : Skin.textOff
        selectionColor: Skin.alpha(root.accentColor, 0.6)
        selectedTextColor: Skin.text
        font.family: Skin.fontFamily
        font.pixelSize: Skin.fontBody
        selectByMouse: true
        onAccepted: root.accepted()
        onEditingFinished: root.editingFinished()
        Keys.onEscapePressed: focus = false

        SkinLabel {
            anchors.fill: parent
            text: root.placeholderText
            color: Skin.textOff
            visible: input.text === "" && !input.inputMethodComposing
        }
    }
}
