import QtQuick
import "../common"

// The equaliser section: per strip a HIGH, MID and LOW knob, each with its kill beside it.
Item {
    id: panel

    property var mixer: null
    property var effect: null
    readonly property int count: mixer ? mixer.channelCount : 0
    readonly property var bands: [
        { "label": "HIGH", "knob": 0, "kill": 3, "learn": "HIGH" },
        { "label": "MID", "knob": 1, "kill": 4, "learn": "MID" },
        { "label": "LOW", "knob": 2, "kill": 5, "learn": "LOW" }
    ]

    implicitHeight: 108

    Repeater {
        model: panel.count
        Column {
            id: strip
            readonly property int channel: index
            x: index * panel.mixer.stripWidth
            width: panel.mixer.stripWidth
            y: 2
            spacing: 2
            Repeater {
                model: panel.bands
                Item {
                    width: strip.width
                    height: 34
                    MixerKnob {
                        objectName: "eq" + modelData.label + strip.channel
                        x: Math.round(strip.width / 2 - width - 2)
                        mixer: panel.mixer
                        knobSize: 26
                        label: modelData.label
                        ringColor: panel.mixer.channelColor(strip.channel)
                        value: panel.mixer.numberOf(panel.effect, modelData.knob, strip.channel, 0, 0.5)
                        learnId: "MIDI_LEARN_KNOB_" + modelData.learn + "_" + strip.channel
                        learnState: panel.mixer.learnStateOf(panel.effect, modelData.knob, strip.channel)
                        onMoved: function(value) { panel.mixer.setValue(panel.effect, modelData.knob, strip.channel, value) }
                    }
                    MixerButton {
                        objectName: "kill" + modelData.label + strip.channel
                        x: Math.round(strip.width / 2 + 4)
                        y: 5
                        width: 28
                        mixer: panel.mixer
                        text: "KILL"
                        litColor: Skin.alert
                        on: panel.mixer.flagOf(panel.effect, modelData.kill, strip.channel)
                        learnId: "MIDI_LEARN_KNOB_FUNCTION_" + modelData.learn + "_" + strip.channel
                        learnState: panel.mixer.learnStateOf(panel.effect, modelData.kill, strip.channel)
                        onToggled: function(on) { panel.mixer.setValue(panel.effect, modelData.kill, strip.channel, on) }
                    }
                }
            }
        }
    }
    SkinLabel {
        visible: panel.mixer !== null
        x: panel.mixer ? panel.width - panel.mixer.masterWidth : 0
        width: panel.mixer ? panel.mixer.masterWidth : 0
        y: 4
        horizontalAlignment: Text.AlignHCenter
        role: "label"
        text: "EQ"
    }
}
