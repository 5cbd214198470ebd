import QtQuick

// A push button: text and/or an icon on a raised face. Space, Return and Enter press it when it has keyboard
// focus. hovered, down and focusShown follow the mouse and the keyboard; a page may set them to show a state.
Item {
    id: root

    property string text: ""
    property string icon: ""           // a skin icon name (image://icons)
    property url iconSource: ""        // or any image address (a Theme URL)
    property bool primary: false       // the main action of a dialog: filled with the accent
    property color accentColor: Skin.accent
    property bool hovered: mouse.containsMouse
    property bool down: mouse.pressed || keyDown
    property bool focusShown: activeFocus
    property bool keyDown: false

    signal clicked()

    implicitWidth: Math.max(Skin.controlHeight, content.implicitWidth + (text !== "" ? 24 : 8))
    implicitHeight: Skin.controlHeight
    activeFocusOnTab: enabled

    readonly property color faceColor: !enabled ? Skin.panel
                                     : primary ? (down ? Qt.darker(accentColor, 1.25) : hovered ? Qt.lighter(accentColor, 1.15) : accentColor)
                                     : down ? Skin.raisedPressed : hovered ? Skin.raisedHover : Skin.raised
    readonly property color inkColor: !enabled ? Skin.textOff : primary ? Skin.textOn(accentColor) : Skin.text

    Rectangle {
        id: face
        anchors.fill: parent
        radius: Skin.radius
        color: root.faceColor
        border.width: 1
        border.color: !root.enabled ? Skin.line : root.primary ? Qt.darker(root.accentColor, 1.3)
                    : root.hovered ? Skin.lineStrong : Skin.line
        Behavior on color { ColorAnimation { duration: Skin.duration; easing.type: Skin.easing } }

        // A hint of light along the top edge of a raised face.
        Rectangle {
            x: 1; y: 1
            width: parent.width - 2
            height: 1
            radius: Skin.radius
            color: Qt.rgba(1, 1, 1, root.down || !root.enabled ? 0 : 0.06)
        }
    }

    Row {
        id: content
        anchors.centerIn: parent
        anchors.verticalCenterOffset: root.down ? 1 : 0
        spacing: 6

        SkinIcon {
            anchors.verticalCenter: parent.verticalCenter
            visible: root.icon !== "" || root.iconSource.toString() !== ""
            source: root.icon !== "" ? Skin.iconUrl(root.icon, root.inkColor) : root.iconSource
            size: 16
            opacity: root.enabled ? 1 : 0.4
        }
        SkinLabel {
            anchors.verticalCenter: parent.verticalCenter
            visible: root.text !== ""
            text: root.text
            color: root.inkColor
            font.bold: root.primary
        }
    }

    FocusRing { shown: root.focusShown }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        enabled: root.enabled
        cursorShape: Qt.PointingHandCursor
        onClicked: {
            root.forceActiveFocus(Qt.MouseFocusReason)
            root.clicked()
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
            root.clicked()
        }
    }
    onActiveFocusChanged: if (!activeFocus) keyDown = false
}
