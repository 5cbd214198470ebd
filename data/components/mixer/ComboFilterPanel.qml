import QtQuick
import "../common"

// The filter section: per strip one knob, low-pass to the left of centre, high-pass to the right.
Item {
    id: panel

    property var mixer: null
    property var effect: null
    readonly property int count: mixer ? mixer.channelCount : 0

    implicitHeight: 40

    Repeater {
        model: panel.count
        MixerKnob {
            objectName: "filter" + index
            x: index * panel.mixer.stripWidth + Math.round((panel.mixer.stripWidth - width) / 2)
            y: 2
            mixer: panel.mixer
            knobSize: 26
            label: "FILTER"
            ringColor: panel.mixer.channelColor(index)
            value: panel.mixer.numberOf(panel.effect, 0, index, 0, 0.5)
            learnId: "MIDI_LEARN_KNOB_FILTER_" + index
            learnState: panel.mixer.learnStateOf(panel.effect, 0, index)
            onMoved: function(value) { panel.mixer.setValue(panel.effect, 0, index, value) }
        }
    }
}
