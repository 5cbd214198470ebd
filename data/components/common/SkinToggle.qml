import QtQuick

// A lit toggle in a role colour: "play", "cue", "sync", "alert" or "accent" (accentColor). Off: a raised face
// with the glyph and an outline in the role colour. On: filled with the colour, the glyph dark, and a lit bar,
// so the state reads from shape as well as colour. A click toggles `checked` (unless checkable is false, when the
// owner sets `checked` from the model) and emits toggled; Space, Return and Enter do the same.
Item {
    id: root

    property bool checked: false
    property bool checkable: true
    property string role: "accent"
    property color accentColor: Skin.accent
    property string glyph: ""           // a skin icon name
    property string text: ""
    property bool hovered: mouse.containsMouse
    property bool down: mouse.pressed || keyDown
    property bool focusShown: activeFocus
    property bool keyDown: false

    readonly property color roleColor: Skin.roleColor(role, accentColor)

    signal clicked()
    signal toggled(bool checked)

    implicitWidth: Math.max(36, row.implicitWidth + (text !== "" ? 20 : 12))
    implicitHeight: Skin.rowHeight
    activeFocusOnTab: enabled

    readonly property color inkColor: !enabled ? Skin.textOff : checked ? Skin.textOn(roleColor) : roleColor

    function activate() {
        if (checkable) {
            checked = !checked
            toggled(checked)
        }
        clicked()
    }

    Rectangle {
        id: face
        anchors.fill: parent
        radius: Skin.radius
        color: !root.enabled ? Skin.panel
             : root.checked ? (root.down ? Qt.darker(root.roleColor, 1.2) : root.hovered ? Qt.lighter(root.roleColor, 1.1) : root.roleColor)
             : root.down ? Skin.raisedPressed : root.hovered ? Skin.raisedHover : Skin.raised
        border.width: 1
        border.color: !root.enabled ? Skin.line
                    : root.checked ? Qt.lighter(root.roleColor, 1.2)
                    : Skin.alpha(root.roleColor, root.hovered ? 0.8 : 0.45)
        Behavior on color { ColorAnimation { duration: Skin.duration; easing.type: Skin.easing } }

        // The lit bar of an active toggle.
        Rectangle {
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 3
            anchors.horizontalCenter: parent.horizontalCenter
            width: parent.width - 12
            height: 2
            radius: 1
            color: Skin.textOn(root.roleColor)
            opacity: root.checked && root.enabled ? 0.55 : 0
        }
    }

    Row {
        id: row
        anchors.centerIn: parent
        anchors.verticalCenterOffset: root.down ? 0 : -1
        spacing: 5

        SkinIcon {
            anchors.verticalCenter: parent.verticalCenter
            visible: root.glyph !== ""
            name: root.glyph
            color: root.inkColor
            size: 16
        }
        SkinLabel {
            anchors.verticalCenter: parent.verticalCenter
            visible: root.text !== ""
            text: root.text
            color: root.inkColor
            font.bold: true
            font.pixelSize: Skin.fontSmall
            font.capitalization: Font.AllUppercase
        }
    }

    FocusRing { shown: root.focusShown }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: {
            root.forceActiveFocus(Qt.MouseFocusReason)
            root.activate()
        }
    }

    Keys.onPressed: function(event) {
        if (!event.isAutoRepeat && (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter)) {
            root.keyDown = true
            event.accepted = true
        }
    }
    Keys.onReleased: function(event) {
        if (!event.isAutoRepeat && root.keyDown && (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter)) {
            root.keyDown = false
            event.accepted = true
            root.activate()
        }
    }
    onActiveFocusChanged: if (!activeFocus) keyDown = false
}
