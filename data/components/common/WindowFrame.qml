import QtQuick

// The frame of a window on the workspace: a panel with a 30 px title strip in the window's colour whose rightmost
// 25 px hold one button: the window menu for gear windows (gearWindow: true), the close button for utility
// windows. The window drags by the rest of the strip (the window manager's hit test). Children go into the body.
//
// Contract with the window (written: color, gearColor, windowId, width, height, state, titlebarVisible,
// footerVisible, typeIndex, shapeText, reshaping; read: minWidth, minHeight; invoked: setMidiLearnEnabled,
// setButtonState; connected: actionPerformed).
Item {
    id: root

    property color color: Skin.accent
    property color gearColor: color
    property string windowId: ""
    property int minWidth: 120
    property int minHeight: 80
    property bool titlebarVisible: true
    property bool footerVisible: false
    // The footer strip's height while it is shown.
    property int footerHeight: 26
    property int typeIndex: -1
    property string shapeText: ""
    // True while the window manager moves or resizes the window: only then does the strip show shapeText.
    property bool reshaping: false
    property string title: ""
    property bool gearWindow: false
    // For gear windows: the menu file (relative to qrc:/data/components/) the menu button opens.
    property string windowMenuFile: ""
    readonly property bool midiLearn: state === "midilearn"
    // The last state each button was given through setButtonState, by action id.
    property var buttonStates: ({})
    default property alias content: body.data
    property alias footer: footerBar.data
    property alias titleContent: titleExtras.data

    signal actionPerformed(string action, var value)
    signal buttonStateChanged(string action, var value)
    signal menuButtonClicked()
    signal midiLearnToggled(bool on)

    function setMidiLearnEnabled(on) {
        state = on ? "midilearn" : "normal"
        midiLearnToggled(on === true)
    }
    function setButtonState(action, value) {
        var states = buttonStates
        states[action] = value
        buttonStates = states
        buttonStateChanged(action, value)
    }

    width: 360
    height: 240
    implicitWidth: minWidth
    implicitHeight: minHeight
    state: "normal"
    states: [
        State { name: "normal" },
        State { name: "midilearn" }
    ]

    // The shadow under a floating window: stacked rings, no effects needed.
    Repeater {
        model: 3
        Rectangle {
            x: -index - 1
            y: -index + 1
            width: root.width + 2 * (index + 1)
            height: root.height + 2 * (index + 1)
            radius: Skin.radiusLarge + index + 1
            color: "transparent"
            border.width: 1
            border.color: Qt.rgba(0, 0, 0, 0.22 - index * 0.06)
        }
    }

    Rectangle {
        id: panel
        anchors.fill: parent
        radius: Skin.radiusLarge
        color: Skin.panel
        border.width: 1
        border.color: root.midiLearn ? Skin.cue : Skin.line
        clip: true

        Rectangle {
            id: strip
            visible: root.titlebarVisible
            width: parent.width
            height: Skin.titleHeight
            radius: Skin.radiusLarge
            color: root.color

            // Square lower corners and a dark line under the strip.
            Rectangle {
                y: Skin.titleHeight - Skin.radiusLarge
                width: parent.width
                height: Skin.radiusLarge
                color: root.color
            }
            Rectangle {
                y: Skin.titleHeight - 1
                width: parent.width
                height: 1
                color: Qt.rgba(0, 0, 0, 0.35)
            }

            Row {
                x: 10
                height: Skin.titleHeight
                spacing: 8

                SkinLabel {
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.title
                    color: Skin.textOn(root.color)
                    font.pixelSize: Skin.fontBody
                    font.bold: true
                    width: Math.min(implicitWidth, root.width - 150)
                }
                Item {
                    id: titleExtras
                    height: parent.height
                    width: childrenRect.width
                }
            }

            Rectangle {
                // The MIDI-learn badge: the state in words as well as in colour.
                visible: root.midiLearn
                anchors.right: shape.visible ? shape.left : menuButton.left
                anchors.rightMargin: 8
                y: (Skin.titleHeight - height) / 2
                width: learnLabel.implicitWidth + 12
                height: 18
                radius: Skin.radius
                color: Skin.cue
                SkinLabel {
                    id: learnLabel
                    anchors.centerIn: parent
                    text: "MIDI learn"
                    color: Skin.ground
                    font.bold: true
                    font.pixelSize: Skin.fontSmall
                }
            }

            SkinLabel {
                id: shape
                objectName: "shapeLabel"
                visible: root.shapeText !== "" && root.reshaping
                anchors.right: menuButton.left
                anchors.rightMargin: 6
                height: Skin.titleHeight
                text: root.shapeText
                color: Skin.alpha(Skin.textOn(root.color), 0.7)
                font.family: Skin.monoFamily
                font.pixelSize: Skin.fontSmall
            }

            // The one button of the strip, in its rightmost 25 px.
            Item {
                id: menuButton
                objectName: "titleButton"
                anchors.right: parent.right
                width: Skin.titleButtonWidth
                height: Skin.titleHeight
                activeFocusOnTab: true
                readonly property bool hovered: buttonMouse.containsMouse
                readonly property color ink: Skin.textOn(root.color)

                Rectangle {
                    anchors.fill: parent
                    anchors.margins: 3
                    radius: Skin.radius
                    color: buttonMouse.pressed ? Qt.rgba(0, 0, 0, 0.3) : menuButton.hovered ? Qt.rgba(0, 0, 0, 0.18) : "transparent"
                    border.width: menuButton.activeFocus ? 1 : 0
                    border.color: menuButton.ink
                }
                SkinIcon {
                    anchors.centerIn: parent
                    name: root.gearWindow ? "menu" : "close"
                    color: menuButton.ink
                    size: 14
                }
                MouseArea {
                    id: buttonMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: root.titleButtonPressed()
                }
                Keys.onPressed: function(event) {
                    if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                        event.accepted = true
                        root.titleButtonPressed()
                    }
                }
            }
        }

        Item {
            id: body
            anchors.top: root.titlebarVisible ? strip.bottom : parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: footerBar.visible ? footerBar.top : parent.bottom
            anchors.margins: 1
            clip: true
        }

        Rectangle {
            id: footerBar
            visible: root.footerVisible
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 1
            height: root.footerHeight
            color: Skin.ground
            Rectangle { width: parent.width; height: 1; color: Skin.line }
        }
    }

    // The close button asks the owner to remove this utility window; the menu button opens the window menu.
    function titleButtonPressed() {
        if (gearWindow) {
            menuButtonClicked()
            if (windowMenuFile !== "")
                actionPerformed("CREATE_AND_SHOW_POPUP_FROM_FILE", { "file": windowMenuFile, "container": menuButton })
        } else {
            actionPerformed("ACTION_REMOVE_UTILITY_WINDOW", windowId)
        }
    }
}
