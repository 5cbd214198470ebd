import QtQuick

// A check box with its text. A click or Space toggles it and emits toggled.
Item {
    id: root

    property bool checked: false
    property string text: ""
    property color accentColor: Skin.accent
    property bool hovered: mouse.containsMouse
    property bool down: mouse.pressed
    property bool focusShown: activeFocus

    signal toggled(bool checked)

    implicitWidth: box.width + (text !== "" ? 8 + label.implicitWidth : 0)
    implicitHeight: Skin.controlHeight
    activeFocusOnTab: enabled

    function toggle() {
        checked = !checked
        toggled(checked)
    }

    Rectangle {
        id: box
        anchors.verticalCenter: parent.verticalCenter
        width: 16
        height: 16
        radius: Skin.radius
        color: !root.enabled ? Skin.panel : root.checked ? root.accentColor
             : root.down ? Skin.raisedPressed : root.hovered ? Skin.raisedHover : Skin.raised
        border.width: 1
        border.color: !root.enabled ? Skin.line : root.checked ? Qt.lighter(root.accentColor, 1.2)
                    : root.hovered ? Skin.textDim : Skin.lineStrong
        Behavior on color { ColorAnimation { duration: Skin.duration; easing.type: Skin.easing } }

        SkinIcon {
            anchors.centerIn: parent
            name: "check"
            size: 14
            color: root.enabled ? Skin.textOn(root.accentColor) : Skin.textOff
            visible: root.checked
        }
        FocusRing { shown: root.focusShown }
    }

    SkinLabel {
        id: label
        anchors.left: box.right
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
            root.toggle()
        }
    }

    Keys.onSpacePressed: function(event) {
        if (!event.isAutoRepeat)
            root.toggle()
    }
}
