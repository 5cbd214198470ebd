import QtQuick
import "../common"

// A flat button of the top bar: its content (an icon, a label) sits on the bar and a face shows on hover, press,
// while its menu is open (`down`) and while `checked` (a lit line in `checkedColor` under it). Disabled, it ignores
// the mouse; Space, Return and Enter press it when it has the focus.
Item {
    id: root

    property bool checked: false
    property bool down: false
    property color checkedColor: Skin.accent
    readonly property bool hovered: mouse.containsMouse
    readonly property bool pressed: mouse.pressed
    default property alias content: body.data

    signal clicked()

    height: parent ? parent.height : Skin.titleHeight
    activeFocusOnTab: enabled

    Rectangle {
        anchors.fill: parent
        anchors.topMargin: 3
        anchors.bottomMargin: 3
        radius: Skin.radius
        color: !root.enabled ? "transparent"
             : root.pressed || root.down ? Skin.raisedPressed
             : root.hovered ? Skin.raisedHover
             : root.checked ? Skin.alpha(root.checkedColor, 0.14) : "transparent"
        border.width: root.down || root.checked || root.activeFocus ? 1 : 0
        border.color: root.activeFocus ? Skin.focusRing : root.checked ? Skin.alpha(root.checkedColor, 0.6) : Skin.line
        Behavior on color { ColorAnimation { duration: Skin.duration; easing.type: Skin.easing } }
    }
    Rectangle {
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 4
        anchors.horizontalCenter: parent.horizontalCenter
        width: parent.width - 12
        height: 2
        radius: 1
        visible: root.checked
        color: root.checkedColor
    }

    Item {
        id: body
        anchors.fill: parent
        opacity: root.enabled ? 1 : 0.45
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        enabled: root.enabled
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
    Keys.onPressed: function(event) {
        if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            event.accepted = true
            root.clicked()
        }
    }
}
