import QtQuick
import "../common"

// A deck button: sends its action when pressed and, when momentary, "up" when released (cue buttons); lights while
// the gear says so (the frame's button state of the action); shows its learn state while the window learns, where a
// secondary click opens the learn menu (its assignments, clear).
//
// Set by the deck: action, text, glyph, role, momentary, lit, learnState ("", "selected", "assigned"), learning.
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
        border.width: root.learning ? 2 : 1
        border.color: root.learning ? (root.learnState === "selected" ? Skin.alert
                                       : root.learnState === "assigned" ? Skin.play : Skin.lineStrong)
                    : root.lit ? Qt.lighter(root.roleColor, 1.2)
                    : Skin.alpha(root.roleColor, root.hovered ? 0.8 : 0.45)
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
