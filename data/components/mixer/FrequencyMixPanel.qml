import QtQuick
import "../common"

// The frequency mix: per strip its side (A or B), then a fader per band (high, mid, low) that crossfades that band
// from side A to side B.
Item {
    id: panel

    property var mixer: null
    property var effect: null
    readonly property int count: mixer ? mixer.channelCount : 0
    readonly property var bands: [
        { "label": "HIGH", "parameter": 1 },
        { "label": "MID", "parameter": 2 },
        { "label": "LOW", "parameter": 3 }
    ]

    implicitHeight: 92

    Repeater {
        model: panel.count
        Row {
            id: sides
            readonly property int channel: index
            readonly property bool sideB: String(panel.mixer.valueOf(panel.effect, 0, index, 0)) === "right"
            x: index * panel.mixer.stripWidth + Math.round((panel.mixer.stripWidth - width) / 2)
            y: 2
            spacing: 2
            MixerButton {
                width: 22
                height: 16
                mixer: panel.mixer
                text: "A"
                litColor: panel.mixer.channelColor(sides.channel)
                on: !sides.sideB
                onToggled: panel.mixer.setValue(panel.effect, 0, sides.channel, "left")
            }
            MixerButton {
                width: 22
                height: 16
                mixer: panel.mixer
                text: "B"
                litColor: panel.mixer.channelColor(sides.channel)
                on: sides.sideB
                onToggled: panel.mixer.setValue(panel.effect, 0, sides.channel, "right")
            }
        }
    }
    Column {
        y: 22
        spacing: 2
        Repeater {
            model: panel.bands
            Item {
                width: panel.mixer ? panel.width - panel.mixer.masterWidth : panel.width
                height: 22
                Text {
                    x: 6
                    anchors.verticalCenter: parent.verticalCenter
                    text: modelData.label
                    color: Skin.textDim
                    font.family: Skin.fontFamily
                    font.pixelSize: 9
                    font.bold: true
                }
                MixerFader {
                    objectName: "band" + modelData.label
                    x: 40
                    width: parent.width - 50
                    height: 20
                    mixer: panel.mixer
                    trackColor: Skin.textDim
                    value: panel.mixer ? panel.mixer.numberOf(panel.effect, modelData.parameter, 0, 0, 0.5) : 0.5
                    learnId: "MIDI_LEARN_CROSS_MIX" + (index + 1)
                    learnState: panel.mixer ? panel.mixer.learnStateOf(panel.effect, modelData.parameter, 0) : ""
                    onMoved: function(value) { if (panel.mixer) panel.mixer.setValue(panel.effect, modelData.parameter, 0, value) }
                }
            }
        }
    }
}
