import QtQuick
import IXO 1.0
import "../common"

// A fader of a mixer panel: the skin's fader (vertical while it is taller than wide) in the strip's colour. It shows
// `value` (0..1) and reports a move with moved(value); in learn mode it shows its learn state instead.
Item {
    id: fader

    property var mixer: null
    property real value: 0
    property color trackColor: Skin.accent
    property string learnId: ""
    property string learnState: ""

    signal moved(real value)

    implicitWidth: 24
    implicitHeight: 80

    KestroSlider {
        id: slider
        objectName: "slider"
        anchors.fill: parent
        sliderValue: fader.value
        sliderColor: fader.trackColor
        minimumValue: 0
        maximumValue: 1
        onSliderValueChangeSignal: fader.moved(sliderValue)
    }
    LearnOverlay {
        mixer: fader.mixer
        learnId: fader.learnId
        learnState: fader.learnState
    }
}
