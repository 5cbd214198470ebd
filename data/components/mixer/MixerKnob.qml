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

    // The knob draws its 32 px cap and the ring round it at its own size; it is scaled to the size asked for.
    KestroKnob {
        id: dial
        objectName: "dial"
        readonly property int nativeSize: 44
        x: Math.round((knob.width - nativeSize) / 2)
        y: Math.round((knob.knobSize - nativeSize) / 2)
        width: nativeSize
        height: nativeSize
        scale: knob.knobSize / nativeSize
        knobType: knob.centred ? 0 : 1
        knobValue: knob.value
        knobColor: knob.ringColor
        knobIndicatorCurveThickness: 5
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
