import QtQuick
import "../common"

// A device channel picker of the output window: a side letter ("L" or "R"), the channel counted from 1 and two arrow
// buttons that step it within 1 .. count. The wheel and the Left / Right (Down / Up) keys step it as well. It does
// not keep the value: `chosen(channel)` asks the owner, which writes the model, and the model's answer comes back
// through `channel`.
Item {
    id: root

    property string side: "L"
    property int channel: 1
    property int count: 2
    property bool hovered: mouse.containsMouse || lower.containsMouse || higher.containsMouse
    property bool focusShown: activeFocus

    signal chosen(int channel)

    implicitWidth: 74
    implicitHeight: Skin.controlHeight
    activeFocusOnTab: enabled

    function step(by) {
        var next = Math.max(1, Math.min(count, channel + by))
        if (enabled && next !== channel)
            chosen(next)
    }

    Rectangle {
        anchors.fill: parent
        radius: Skin.radius
        color: !root.enabled ? Skin.panel : root.hovered ? Skin.raisedHover : Skin.raised
        border.width: 1
        border.color: !root.enabled ? Skin.line : root.hovered ? Skin.lineStrong : Skin.line
        FocusRing { shown: root.focusShown }
    }

    // The side letter and the channel number.
    Row {
        anchors.centerIn: parent
        spacing: 4
        SkinLabel {
            anchors.verticalCenter: parent.verticalCenter
            text: root.side
            role: "label"
            font.bold: true
            color: root.enabled ? Skin.textDim : Skin.textOff
        }
        SkinLabel {
            objectName: "channelText"
            anchors.verticalCenter: parent.verticalCenter
            text: root.channel
            font.family: Skin.monoFamily
            color: root.enabled ? Skin.text : Skin.textOff
        }
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onWheel: function(wheel) { root.step(wheel.angleDelta.y > 0 ? 1 : -1) }
    }

    component StepButton: Item {
        id: button
        property bool up: true
        readonly property bool possible: root.enabled && (up ? root.channel < root.count : root.channel > 1)
        readonly property bool containsMouse: area.containsMouse
        width: 18
        height: root.height
        Rectangle {
            anchors.fill: parent
            anchors.margins: 2
            radius: Skin.radius
            color: area.pressed && button.possible ? Skin.raisedPressed
                 : area.containsMouse && button.possible ? Skin.alpha(Skin.text, 0.12) : "transparent"
        }
        SkinIcon {
            anchors.centerIn: parent
            name: button.up ? "right" : "left"
            size: 12
            color: button.possible ? (area.containsMouse ? Skin.text : Skin.textDim) : Skin.textOff
        }
        MouseArea {
            id: area
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: button.possible ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: {
                root.forceActiveFocus(Qt.MouseFocusReason)
                root.step(button.up ? 1 : -1)
            }
        }
    }

    StepButton { id: lower; objectName: "lowerButton"; up: false; anchors.left: parent.left }
    StepButton { id: higher; objectName: "higherButton"; up: true; anchors.right: parent.right }

    Keys.onPressed: function(event) {
        if (event.key === Qt.Key_Right || event.key === Qt.Key_Up) {
            event.accepted = true
            root.step(1)
        } else if (event.key === Qt.Key_Left || event.key === Qt.Key_Down) {
            event.accepted = true
            root.step(-1)
        }
    }
}
