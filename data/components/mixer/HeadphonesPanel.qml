import QtQuick
import "../common"

// The headphones section: per strip the CUE button (pre-listen on the headphones output); in the master column the
// cue/master MIX and the headphone VOLUME.
Item {
    id: panel

    property var mixer: null
    property var effect: null
    readonly property int count: mixer ? mixer.channelCount : 0

    implicitHeight: 36

    Repeater {
        model: panel.count
        MixerButton {
            objectName: "cue" + index
            x: index * panel.mixer.stripWidth + Math.round((panel.mixer.stripWidth - width) / 2)
            y: 6
            width: Math.min(64, panel.mixer.stripWidth - 12)
            height: 22
            mixer: panel.mixer
            text: "CUE"
            glyph: "headphones"
            litColor: Skin.cue
            on: panel.mixer.flagOf(panel.effect, 0, index)
            learnId: "MIDI_LEARN_KNOB_HEADPHONE_CUE_" + index
            learnState: panel.mixer.learnStateOf(panel.effect, 0, index)
            onToggled: function(on) { panel.mixer.setValue(panel.effect, 0, index, on) }
        }
    }
    Row {
        visible: panel.mixer !== null
        x: panel.mixer ? panel.width - panel.mixer.masterWidth + 2 : 0
        y: 1
        spacing: 2
        MixerKnob {
            objectName: "headphoneMix"
            mixer: panel.mixer
            knobSize: 22
            label: "MIX"
            ringColor: Skin.cue
            value: panel.mixer ? panel.mixer.numberOf(panel.effect, 1, 0, 0, 0.5) : 0.5
            learnId: "MIDI_LEARN_KNOB_HEADPHONE_MIX"
            learnState: panel.mixer ? panel.mixer.learnStateOf(panel.effect, 1, 0) : ""
            onMoved: function(value) { if (panel.mixer) panel.mixer.setValue(panel.effect, 1, 0, value) }
        }
        MixerKnob {
            objectName: "headphoneVolume"
            mixer: panel.mixer
            knobSize: 22
            centred: false
            label: "VOL"
            ringColor: Skin.cue
            value: panel.mixer ? panel.mixer.numberOf(panel.effect, 2, 0, 0, 0.5) : 0.5
            learnId: "MIDI_LEARN_KNOB_HEADPHONE_VOLUME"
            learnState: panel.mixer ? panel.mixer.learnStateOf(panel.effect, 2, 0) : ""
            onMoved: function(value) { if (panel.mixer) panel.mixer.setValue(panel.effect, 2, 0, value) }
        }
    }
}
