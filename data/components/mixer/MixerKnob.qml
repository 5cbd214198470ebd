import QtQuick
import IXO 1.0
import "../common"

// A knob of a mixer panel: the skin's knob with its value ring lit in the strip's colour and a caption under it. It
// shows `value` (0..1) and reports a turn with moved(value); in learn mode it shows its learn state instead.
Item {
    id: knob

    property var mixer: null
    property real value: 0
    property bool centred: true
    property color ringColor: Skin.accent
    property string label: ""
    property string learnId: ""
    property string learnState: ""
    property int knobSize: 28

    signal moved(real value)

    implicitWidth: Math.max(knobSize, caption.implicitWidth)
    implicitHeight: knobSize + (label !== "" ? 12 : 0)

    KestroKnob {
        id: dial
        objectName: "dial"
        anchors.horizontalCenter: parent.horizontalCenter
        width: knob.knobSize
        height: knob.knobSize
        knobType: knob.centred ? 0 : 1
        knobValue: knob.value
        knobColor: knob.ringColor
        knobIndicatorCurveThickness: 4
        onKnobValueChanged: knob.moved(knobValue)
    }
    Text {
        id: caption
        anchors.horizontalCenter: parent.horizontalCenter
        y: knob.knobSize - 1
        visible: knob.label !== ""
        text: knob.label
        color: Skin.textDim
        font.family: Skin.fontFamily
        font.pixelSize: 9
        font.bold: true
    }
    LearnOverlay {
        mixer: knob.mixer
        learnId: knob.learnId
        learnState: knob.learnState
    }
}
