import QtQuick
import "../common"

// A toggle of a mixer panel (kill, auto gain, cue, crossfader side): a small face with its text; on, it is filled
// with its colour and shows a lit bar, so the state reads from shape as well as colour. A click reports the new
// state with toggled(on); the owner sets `on` from the model. In learn mode it shows its learn state instead.
Item {
    id: button

    property var mixer: null
    property bool on: false
    property string text: ""
    property string glyph: ""
    property color litColor: Skin.cue
    property string learnId: ""
    property string learnState: ""

    signal toggled(bool on)

    implicitWidth: 30
    implicitHeight: 18
    activeFocusOnTab: true

    Rectangle {
        anchors.fill: parent
        radius: Skin.radius
        color: button.on ? button.litColor : mouse.pressed ? Skin.raisedPressed
             : mouse.containsMouse ? Skin.raisedHover : Skin.raised
        border.width: button.activeFocus ? 1 : 1
        border.color: button.activeFocus ? Skin.focusRing : button.on ? Qt.lighter(button.litColor, 1.2) : Skin.line
    }
    // The lit bar along the bottom edge.
    Rectangle {
        visible: button.on
        x: 3
        width: button.width - 6
        height: 2
        y: button.height - 4
        radius: 1
        color: Skin.textOn(button.litColor)
        opacity: 0.7
    }
    Row {
        anchors.centerIn: parent
        anchors.verticalCenterOffset: button.on ? -1 : 0
        spacing: 3
        SkinIcon {
            visible: button.glyph !== ""
            anchors.verticalCenter: parent.verticalCenter
            name: button.glyph
            size: 12
            color: button.on ? Skin.textOn(button.litColor) : Skin.textDim
        }
        Text {
            visible: button.text !== ""
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            color: button.on ? Skin.textOn(button.litColor) : Skin.text
            font.family: Skin.fontFamily
            font.pixelSize: 9
            font.bold: true
        }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.toggled(!button.on)
    }
    Keys.onPressed: function(event) {
        if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            event.accepted = true
            button.toggled(!button.on)
        }
    }
    LearnOverlay {
        mixer: button.mixer
        learnId: button.learnId
        learnState: button.learnState
    }
}
