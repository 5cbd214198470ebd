import QtQuick
import "../common"

// Covers a mixer control while the window is in MIDI-learn mode: shows the control's learn state ("set": a learnt
// binding, a filled dot) and whether it waits for a controller (an amber frame), and turns clicks into learn
// commands: a left click selects the control (again: cancels), a right click opens the learn menu (the control's
// assignments, or clearing its binding).
MouseArea {
    id: overlay

    property var mixer: null
    property string learnId: ""
    property string learnState: ""
    readonly property bool active: mixer !== null && mixer.midiLearn
    readonly property bool waiting: active && mixer.learnSelected === learnId && learnId !== ""

    anchors.fill: parent
    anchors.margins: -2
    visible: active && learnId !== ""
    z: 50
    acceptedButtons: Qt.LeftButton | Qt.RightButton
    cursorShape: Qt.PointingHandCursor
    onClicked: function(mouse) {
        if (mixer === null)
            return
        if (mouse.button === Qt.RightButton)
            mixer.actionPerformed("CREATE_AND_SHOW_POPUP_FROM_FILE", {
                "file": "mapping/LearnMenu.qml",
                "container": overlay,
                "properties": { "learnId": learnId, "actionString": learnId }
            })
        else
            mixer.learnClick(learnId, false)
    }

    Rectangle {
        anchors.fill: parent
        radius: Skin.radius
        color: overlay.waiting ? Skin.alpha(Skin.cue, 0.25) : Skin.alpha(Skin.cue, 0.08)
        border.width: overlay.waiting ? 2 : 1
        border.color: overlay.waiting ? Skin.cue : Skin.alpha(Skin.cue, 0.5)
    }
    Rectangle {
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 2
        width: 7
        height: 7
        radius: 3.5
        objectName: "learnDot"
        color: overlay.learnState === "set" || overlay.learnState === "assigned" ? Skin.cue : "transparent"
        border.width: 1
        border.color: Skin.cue
    }
}
