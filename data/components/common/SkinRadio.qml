import QtQuick

// One choice of several. A click or Space selects it (checked becomes true and `selected` is emitted); the owner
// clears the others, usually by binding checked to its current choice.
Item {
    id: root

    property bool checked: false
    property string text: ""
    property color accentColor: Skin.accent
    property bool hovered: mouse.containsMouse
    property bool down: mouse.pressed
    property bool focusShown: activeFocus

    signal selected()

    implicitWidth: ring.width + (text !== "" ? 8 + label.implicitWidth : 0)
    implicitHeight: Skin.controlHeight
    activeFocusOnTab: enabled

    function select() {
        checked = true
        selected()
    }

    Rectangle {
        id: ring
        anchors.verticalCenter: parent.verticalCenter
        width: 16
        height: 16
        radius: 8
        color: !root.enabled ? Skin.panel : root.down ? Skin.raisedPressed : root.hovered ? Skin.raisedHover : Skin.raised
        border.width: 1
        border.color: !root.enabled ? Skin.line : root.checked ? root.accentColor
                    : root.hovered ? Skin.textDim : Skin.lineStrong

        Rectangle {
            anchors.centerIn: parent
            width: 8
            height: 8
            radius: 4
            color: root.enabled ? root.accentColor : Skin.textOff
            scale: root.checked ? 1 : 0
            Behavior on scale { NumberAnimation { duration: Skin.duration; easing.type: Skin.easing } }
        }
        FocusRing { shown: root.focusShown; baseRadius: 8 }
    }

    SkinLabel {
        id: label
        anchors.left: ring.right
        anchors.leftMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: root.text
        visible: root.text !== ""
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: {
            root.forceActiveFocus(Qt.MouseFocusReason)
            root.select()
        }
    }

    Keys.onSpacePressed: function(event) {
        if (!event.isAutoRepeat)
            root.select()
    }
}
