import QtQuick
import "../common"

// The frame every gear window's content sits on (deck, mixer, effects, browser): a window frame whose title strip
// shows the gear's coloured icon, its title with its number ("Player 2"), a maximise button that follows
// setButtonState("ACTION_MAXIMIZE", ...) and, in its rightmost button, the gear menu (gear/GearMenu.qml). Without
// the title bar a slim grip in the gear colour stays at the top; a click on it opens the same menu.
//
// Set by the content: iconName ("player", "mixer", "library", "fx") and gearTitle ("Player", ...). Written by the
// window: color (the gear's colour, the accent of the strip), typeIndex, titlebarVisible, state.
WindowFrame {
    id: frame

    property string iconName: ""
    property string gearTitle: ""
    readonly property bool maximized: buttonStates["ACTION_MAXIMIZE"] === true
    readonly property url iconSource: iconName !== "" ? "image://geariconprovider/" + iconName + "_" + color : ""
    readonly property string numberedTitle: gearTitle + (typeIndex >= 0 ? " " + (typeIndex + 1) : "")

    gearWindow: true
    title: ""

    // The menu opens under the button (or the grip) with what it needs to show the window's state.
    function openGearMenu(container) {
        actionPerformed("CREATE_AND_SHOW_POPUP_FROM_FILE", {
            "file": "gear/GearMenu.qml",
            "container": container,
            "properties": {
                "gearColor": frame.color.toString(),
                "titlebarVisible": frame.titlebarVisible,
                "maximized": frame.maximized
            }
        })
    }
    function findItem(item, name) {
        if (item.objectName === name)
            return item
        for (var i = 0; i < item.children.length; ++i) {
            var found = findItem(item.children[i], name)
            if (found)
                return found
        }
        return null
    }
    onMenuButtonClicked: openGearMenu(findItem(frame, "titleButton"))

    titleContent: Item {
        width: Math.max(0, frame.width - 10 - Skin.titleButtonWidth - 4)
        height: Skin.titleHeight

        Image {
            id: gearIcon
            objectName: "gearIcon"
            anchors.verticalCenter: parent.verticalCenter
            // The strip's row skips its empty title label, so this item starts 10 px in.
            x: 3
            width: 18
            height: 18
            sourceSize: Qt.size(24, 24)
            smooth: true
            source: frame.iconSource
            visible: source.toString() !== ""
            // The strip is the gear's colour: the icon sits on a dark disc so that its own colour reads.
            Rectangle {
                z: -1
                anchors.centerIn: parent
                width: 24
                height: 24
                radius: 12
                color: Qt.rgba(0, 0, 0, 0.45)
            }
        }
        SkinLabel {
            objectName: "gearTitle"
            anchors.verticalCenter: parent.verticalCenter
            x: gearIcon.visible ? gearIcon.x + gearIcon.width + 10 : 0
            width: Math.max(0, maximizeButton.x - x - 8)
            elide: Text.ElideRight
            text: frame.numberedTitle
            color: Skin.textOn(frame.color)
            font.pixelSize: Skin.fontBody
            font.bold: true
        }
        Item {
            id: maximizeButton
            objectName: "maximizeButton"
            anchors.right: parent.right
            width: Skin.titleButtonWidth
            height: Skin.titleHeight
            visible: frame.shapeText === "" && !frame.midiLearn
            activeFocusOnTab: true
            readonly property color ink: Skin.textOn(frame.color)

            Rectangle {
                anchors.fill: parent
                anchors.margins: 3
                radius: Skin.radius
                color: maximizeMouse.pressed ? Qt.rgba(0, 0, 0, 0.3)
                     : frame.maximized ? Qt.rgba(0, 0, 0, 0.25)
                     : maximizeMouse.containsMouse ? Qt.rgba(0, 0, 0, 0.18) : "transparent"
                border.width: maximizeButton.activeFocus ? 1 : 0
                border.color: maximizeButton.ink
            }
            // Maximised shows two stacked frames (restore), otherwise one frame.
            Rectangle {
                x: 8; y: frame.maximized ? 8 : 9
                width: 10; height: 10
                color: "transparent"
                border.width: 1.5
                border.color: maximizeButton.ink
            }
            Rectangle {
                visible: frame.maximized
                x: 11; y: 11
                width: 10; height: 10
                color: "transparent"
                border.width: 1.5
                border.color: maximizeButton.ink
            }
            MouseArea {
                id: maximizeMouse
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: frame.actionPerformed("ACTION_MAXIMIZE", frame.maximized)
            }
            Keys.onPressed: function(event) {
                if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                    event.accepted = true
                    frame.actionPerformed("ACTION_MAXIMIZE", frame.maximized)
                }
            }
        }
    }

    // The slim grip that stays without the title bar.
    Rectangle {
        id: grip
        objectName: "gearGrip"
        visible: !frame.titlebarVisible
        z: 100
        width: parent ? parent.width : 0
        height: 6
        color: frame.color
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: frame.openGearMenu(grip)
        }
    }
}
