import QtQuick
import "../common"

// The crossfader section: per strip its side (A or B), then the crossfader across the strips.
Item {
    id: panel

    property var mixer: null
    property var effect: null
    readonly property int count: mixer ? mixer.channelCount : 0

    implicitHeight: 48

    Repeater {
        model: panel.count
        Row {
            id: sides
            readonly property int channel: index
            readonly property bool sideB: panel.mixer.numberOf(panel.effect, 0, index, 0, 0) === 1
            x: index * panel.mixer.stripWidth + Math.round((panel.mixer.stripWidth - width) / 2)
            y: 2
            spacing: 2
            MixerButton {
                objectName: "sideA" + sides.channel
                width: 22
                height: 16
                mixer: panel.mixer
                text: "A"
                litColor: panel.mixer.channelColor(sides.channel)
                on: !sides.sideB
                onToggled: panel.mixer.setValue(panel.effect, 0, sides.channel, 0)
            }
            MixerButton {
                objectName: "sideB" + sides.channel
                width: 22
                height: 16
                mixer: panel.mixer
                text: "B"
                litColor: panel.mixer.channelColor(sides.channel)
                on: sides.sideB
                onToggled: panel.mixer.setValue(panel.effect, 0, sides.channel, 1)
            }
        }
    }
    Text {
        x: 8
        y: 26
        text: "A"
        color: Skin.textDim
        font.family: Skin.fontFamily
        font.pixelSize: Skin.fontSmall
        font.bold: true
    }
    MixerFader {
        objectName: "crossfader"
        x: 22
        y: 22
        width: (panel.mixer ? panel.width - panel.mixer.masterWidth : panel.width) - 44
        height: 22
        mixer: panel.mixer
        trackColor: Skin.textDim
        value: panel.mixer ? panel.mixer.numberOf(panel.effect, 1, 0, 0, 0.5) : 0.5
        learnId: "MIDI_LEARN_SLIDER_CROSSFADER"
        learnState: panel.mixer ? panel.mixer.learnStateOf(panel.effect, 1, 0) : ""
        onMoved: function(value) { if (panel.mixer) panel.mixer.setValue(panel.effect, 1, 0, value) }
    }
    Text {
        x: (panel.mixer ? panel.width - panel.mixer.masterWidth : panel.width) - 16
        y: 26
        text: "B"
        color: Skin.textDim
        font.family: Skin.fontFamily
        font.pixelSize: Skin.fontSmall
        font.bold: true
    }
}
