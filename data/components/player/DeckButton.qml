import QtQuick
import "../common"

// A deck button: sends its action when pressed and, when momentary, "up" when released (cue buttons); lights while
// the gear says so (the frame's button state of the action); shows its learn state while the window learns, where a
// secondary click opens the learn menu (its assignments, clear).
//
// Set by the deck: action, text, glyph, role, momentary, lit, learnState ("", "selected" while it waits for a
// controller, "set" or "assigned" once learnt), learning. While learning it wears the mixer's learn marks: an amber
// frame (stronger while it waits) and a dot, filled once learnt.
Item {
    id: root

    property string action: ""
    property string text: ""
    property string glyph: ""
    property string role: "accent"
    property color accentColor: Skin.accent
    property bool momentary: false
    property bool lit: false
    property bool learning: false
    property string learnState: ""
    property bool hovered: mouse.containsMouse
    property bool down: mouse.pressed

    readonly property bool waiting: learning && learnState === "selected"
    readonly property bool learnt: learnState === "set" || learnState === "assigned"
    readonly property color roleColor: Skin.roleColor(role, accentColor)
    readonly property color inkColor: !enabled ? Skin.textOff : lit ? Skin.textOn(roleColor) : roleColor

    // The button's action and its value: true on press, "up" on release, or a learn answer.
    signal triggered(string action, var value)

    implicitWidth: Math.max(30, (text !== "" ? label.implicitWidth : 0) + (glyph !== "" ? 20 : 0) + 14)
    implicitHeight: 28

    Rectangle {
        anchors.fill: parent
        radius: Skin.radius
        color: !root.enabled ? Skin.panel
             : root.lit ? (root.down ? Qt.darker(root.roleColor, 1.2) : root.roleColor)
             : root.down ? Skin.raisedPressed : root.hovered ? Skin.raisedHover : Skin.raised
        border.width: 1
        border.color: root.lit ? Qt.lighter(root.roleColor, 1.2) : Skin.alpha(root.roleColor, root.hovered ? 0.8 : 0.45)
    }
    // The learn marks, as the mixer's controls show them.
    Rectangle {
        objectName: "learnFrame"
        visible: root.learning
        anchors.fill: parent
        anchors.margins: -2
        radius: Skin.radius
        color: root.waiting ? Skin.alpha(Skin.cue, 0.25) : Skin.alpha(Skin.cue, 0.08)
        border.width: root.waiting ? 2 : 1
        border.color: root.waiting ? Skin.cue : Skin.alpha(Skin.cue, 0.5)
        z: 1
    }
    Rectangle {
        objectName: "learnDot"
        visible: root.learning
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 1
        width: 7
        height: 7
        radius: 3.5
        color: root.learnt ? Skin.cue : "transparent"
        border.width: 1
        border.color: Skin.cue
        z: 1
    }
    Row {
        anchors.centerIn: parent
        anchors.verticalCenterOffset: root.down ? 1 : 0
        spacing: 4
        SkinIcon {
            anchors.verticalCenter: parent.verticalCenter
            visible: root.glyph !== ""
            name: root.glyph
            color: root.inkColor
            size: 16
        }
        SkinLabel {
            id: label
            anchors.verticalCenter: parent.verticalCenter
            visible: root.text !== ""
            text: root.text
            color: root.inkColor
            font.bold: true
            font.pixelSize: Skin.fontSmall
            font.capitalization: Font.AllUppercase
        }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        acceptedButtons: root.learning ? Qt.LeftButton | Qt.RightButton : Qt.LeftButton
        onPressed: function(mouse) {
            if (root.learning && mouse.button === Qt.RightButton)
                root.triggered("CREATE_AND_SHOW_POPUP_FROM_FILE", {
                    "file": "mapping/LearnMenu.qml",
                    "container": root,
                    "properties": { "learnId": root.action, "actionString": root.action }
                })
            else if (root.learning)
                root.triggered(root.action, "midilearn_selected")
            else
                root.triggered(root.action, true)
        }
        onReleased: function(mouse) {
            if (!root.learning && root.momentary)
                root.triggered(root.action, "up")
        }
    }
}
