import QtQuick

// The keyboard-focus mark of a control: a 1 px ring 2 px outside its edge. Put it inside the control.
Rectangle {
    property bool shown: false
    property real baseRadius: Skin.radius

    anchors.fill: parent
    anchors.margins: -2
    radius: baseRadius + 2
    color: "transparent"
    border.width: 1
    border.color: Skin.focusRing
    opacity: shown ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: Skin.duration; easing.type: Skin.easing } }
}
