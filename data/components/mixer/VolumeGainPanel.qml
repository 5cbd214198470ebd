import QtQuick
import "../common"

// The volume and gain section: per strip the GAIN knob with AUTO, then the channel fader beside its stereo meter;
// in the master column the MASTER knob over the master meters.
Item {
    id: panel

    property var mixer: null
    property var effect: null
    readonly property int count: mixer ? mixer.channelCount : 0
    // Parameters: 0 Volume (fader, meters 1..4), 1 GAIN, 2 AUTO, 3 MASTER, 4 the master meters.
    readonly property int faderTop: 46

    implicitHeight: 160

    Repeater {
        model: panel.count
        Item {
            id: strip
            readonly property int channel: index
            x: index * panel.mixer.stripWidth
            width: panel.mixer.stripWidth
            height: panel.height
            MixerKnob {
                objectName: "gain" + strip.channel
                x: Math.round(strip.width / 2 - width - 2)
                y: 2
                mixer: panel.mixer
                knobSize: 26
                centred: false
                label: "GAIN"
                ringColor: panel.mixer.channelColor(strip.channel)
                value: panel.mixer.numberOf(panel.effect, 1, strip.channel, 0, 0.5)
                learnId: "MIDI_LEARN_KNOB_GAIN_" + strip.channel
                learnState: panel.mixer.learnStateOf(panel.effect, 1, strip.channel)
                onMoved: function(value) { panel.mixer.setValue(panel.effect, 1, strip.channel, value) }
            }
            MixerButton {
                objectName: "auto" + strip.channel
                x: Math.round(strip.width / 2 + 4)
                y: 6
                width: 30
                mixer: panel.mixer
                text: "AUTO"
                litColor: Skin.sync
                on: panel.mixer.flagOf(panel.effect, 2, strip.channel)
                learnId: "MIDI_LEARN_BUTTON_AUTOGAIN_" + strip.channel
                learnState: panel.mixer.learnStateOf(panel.effect, 2, strip.channel)
                onToggled: function(on) { panel.mixer.setValue(panel.effect, 2, strip.channel, on) }
            }
            MixerFader {
                objectName: "volume" + strip.channel
                x: Math.round(strip.width / 2 - width - 4)
                y: panel.faderTop
                width: 26
                height: Math.max(30, panel.height - panel.faderTop - 6)
                mixer: panel.mixer
                trackColor: panel.mixer.channelColor(strip.channel)
                value: panel.mixer.numberOf(panel.effect, 0, strip.channel, 0, 1)
                learnId: "MIDI_LEARN_SLIDER_Volume_" + strip.channel
                learnState: panel.mixer.learnStateOf(panel.effect, 0, strip.channel)
                onMoved: function(value) { panel.mixer.setValue(panel.effect, 0, strip.channel, value) }
            }
            Row {
                objectName: "meter" + strip.channel
                x: Math.round(strip.width / 2 + 6)
                y: panel.faderTop
                spacing: 2
                LevelMeter {
                    width: 6
                    height: Math.max(30, panel.height - panel.faderTop - 6)
                    level: panel.mixer.numberOf(panel.effect, 0, strip.channel, 1, 0)
                    peak: panel.mixer.numberOf(panel.effect, 0, strip.channel, 3, 0)
                }
                LevelMeter {
                    width: 6
                    height: Math.max(30, panel.height - panel.faderTop - 6)
                    level: panel.mixer.numberOf(panel.effect, 0, strip.channel, 2, 0)
                    peak: panel.mixer.numberOf(panel.effect, 0, strip.channel, 4, 0)
                }
            }
        }
    }
    // The master column.
    Item {
        visible: panel.mixer !== null
        x: panel.mixer ? panel.width - panel.mixer.masterWidth : 0
        width: panel.mixer ? panel.mixer.masterWidth : 0
        height: panel.height
        MixerKnob {
            objectName: "master"
            anchors.horizontalCenter: parent.horizontalCenter
            y: 2
            mixer: panel.mixer
            knobSize: 26
            centred: false
            label: "MASTER"
            ringColor: Skin.sync
            value: panel.mixer ? panel.mixer.numberOf(panel.effect, 3, 0, 0, 0.5) : 0.5
            learnId: "MIDI_LEARN_SLIDER_MASTERVOLUME"
            learnState: panel.mixer ? panel.mixer.learnStateOf(panel.effect, 3, 0) : ""
            onMoved: function(value) { if (panel.mixer) panel.mixer.setValue(panel.effect, 3, 0, value) }
        }
        Row {
            objectName: "masterMeter"
            anchors.horizontalCenter: parent.horizontalCenter
            y: panel.faderTop
            spacing: 3
            LevelMeter {
                width: 9
                height: Math.max(30, panel.height - panel.faderTop - 20)
                level: panel.mixer ? panel.mixer.numberOf(panel.effect, 4, 0, 1, 0) : 0
                peak: panel.mixer ? panel.mixer.numberOf(panel.effect, 4, 0, 3, 0) : 0
            }
            LevelMeter {
                width: 9
                height: Math.max(30, panel.height - panel.faderTop - 20)
                level: panel.mixer ? panel.mixer.numberOf(panel.effect, 4, 0, 2, 0) : 0
                peak: panel.mixer ? panel.mixer.numberOf(panel.effect, 4, 0, 4, 0) : 0
            }
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            y: panel.height - 16
            text: "L  R"
            color: Skin.textDim
            font.family: Skin.fontFamily
            font.pixelSize: 9
            font.bold: true
        }
    }
}
