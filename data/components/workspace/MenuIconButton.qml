import QtQuick
import "../common"

// A small square icon button inside a menu row (rename, remove, show, hide). `checked` lights it in the accent;
// `danger` turns its hover red. Disabled, it greys out and ignores the mouse.
Item {
    id: root

    property string icon: ""
    property bool checked: false
    property bool danger: false
    property color accentColor: Skin.accent
    readonly property bool hovered: mouse.containsMouse

    signal clicked()

    width: 24
    height: 24

    Rectangle {
        anchors.fill: parent
        radius: Skin.radius
        color: !root.enabled ? "transparent"
             : mouse.pressed ? Skin.raisedPressed
             : root.hovered ? (root.danger ? Skin.alpha(Skin.alert, 0.22) : Skin.raisedHover)
             : root.checked ? Skin.alpha(root.accentColor, 0.18) : "transparent"
    }
    SkinIcon {
        anchors.centerIn: parent
        size: 16
        name: root.icon
        color: !root.enabled ? Skin.textOff
             : root.danger && root.hovered ? Skin.alert
             : root.checked ? root.accentColor : Skin.textDim
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        enabled: root.enabled
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
}
