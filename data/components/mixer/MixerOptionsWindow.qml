import QtQuick
import IXO 1.0
import "../common"

// The mixer's options: the crossfader curve (a picture of the two gain curves and a fader from smooth to sharp) and
// whether a controller's crossfader runs reversed. The mixer window sets "curveValue" and "crossMidiReverse" when it
// opens; each change goes back as "ACTION_CROSSOVER_CURVE" (a number 0..1) or "ACTION_CROSS_MIDI_REVERSE" (a flag).
WindowFrame {
    id: options

    property real curveValue: 0.5
    property bool crossMidiReverse: false

    title: "Mixer options"
    minWidth: 300
    minHeight: 290
    width: 300
    height: 290

    Column {
        x: 16
        y: 12
        width: options.width - 32
        spacing: 10

        SkinLabel { text: "Crossfader curve"; role: "label" }
        KestroCrossoverCurveWidget {
            objectName: "curvePicture"
            width: parent.width
            height: 110
            value: options.curveValue
        }
        Item {
            width: parent.width
            height: 30
            Text {
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                text: "Smooth"
                color: Skin.textDim
                font.family: Skin.fontFamily
                font.pixelSize: Skin.fontSmall
            }
            KestroSlider {
                id: curveSlider
                objectName: "curveSlider"
                x: 52
                width: parent.width - 104
                height: 26
                anchors.verticalCenter: parent.verticalCenter
                sliderColor: options.gearColor
                minimumValue: 0
                maximumValue: 1
                sliderValue: options.curveValue
                onSliderValueChangeSignal: {
                    options.curveValue = sliderValue
                    options.actionPerformed("ACTION_CROSSOVER_CURVE", sliderValue)
                }
            }
            Text {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: "Sharp"
                color: Skin.textDim
                font.family: Skin.fontFamily
                font.pixelSize: Skin.fontSmall
            }
        }
        Rectangle { width: parent.width; height: 1; color: Skin.line }
        SkinCheckBox {
            objectName: "reverseBox"
            width: parent.width
            text: "Reverse the controllers' crossfader"
            accentColor: options.gearColor
            checked: options.crossMidiReverse
            onToggled: function(checked) {
                options.crossMidiReverse = checked
                options.actionPerformed("ACTION_CROSS_MIDI_REVERSE", checked)
            }
        }
    }
}
