import QtQuick
import "../common"

// The deck's options: scratch feel, pitch bend, loop roll, jog mode and how the waveforms are drawn. The deck window
// fills it when it opens (the set* methods); every change goes back to the deck as an action.
WindowFrame {
    id: options

    property real scratchSensitivity: 0.3
    property real scratchSpin: 0.1
    property real scratchStartTime: 0.05
    property real pitchBendSensitivity: 0.2
    property bool loopRollOn: false
    property int jogMode: 0
    property string overviewWaveformMode: "Color"
    property string timelineWaveformMode: "Filled"
    property real waveformSaturation: 0.7
    readonly property var modeWords: ["Color", "Theme", "Filled"]

    title: "Deck options"
    minWidth: 340
    minHeight: 430
    width: 340
    height: 430

    function setScratchSensitivity(value) { scratchSensitivity = Number(value) }
    function setScratchSpin(value) { scratchSpin = Number(value) }
    function setScratchStartTime(value) { scratchStartTime = Number(value) }
    function setPitchBendSensitivity(value) { pitchBendSensitivity = Number(value) }
    function setLoopRollOn(value) { loopRollOn = value === true }
    function setJogMode(value) { jogMode = Number(value) }
    function setOverviewWaveformMode(value) { overviewWaveformMode = String(value) }
    function setTimelineWaveformMode(value) { timelineWaveformMode = String(value) }
    function setWaveformSaturation(value) { waveformSaturation = Number(value) }

    // A labelled 0..1 slider that sends its action with the new value when dragged or clicked.
    component Setting: Item {
        id: setting
        property string label: ""
        property string action: ""
        property real value: 0
        width: 300
        height: 40
        SkinLabel { text: setting.label; dim: true; font.pixelSize: Skin.fontSmall }
        Text {
            anchors.right: parent.right
            text: setting.value.toFixed(2)
            color: Skin.text
            font.family: Skin.monoFamily
            font.pixelSize: Skin.fontSmall
        }
        Rectangle {
            id: track
            y: 22
            width: parent.width
            height: 6
            radius: 3
            color: Skin.raised
            Rectangle { width: parent.width * Math.max(0, Math.min(1, setting.value)); height: 6; radius: 3; color: options.color }
            Rectangle {
                x: parent.width * Math.max(0, Math.min(1, setting.value)) - 7
                y: -4
                width: 14; height: 14; radius: 7
                color: Skin.text
            }
        }
        MouseArea {
            objectName: setting.action
            anchors.fill: track
            anchors.margins: -8
            function follow(x) {
                var v = Math.round(Math.max(0, Math.min(1, (x - 8) / track.width)) * 100) / 100
                options.actionPerformed(setting.action, v)
            }
            onPressed: function(mouse) { follow(mouse.x) }
            onPositionChanged: function(mouse) { follow(mouse.x) }
        }
    }
    // Three mode words as radio buttons.
    component ModeChoice: Column {
        id: choice
        property string label: ""
        property string action: ""
        property string mode: ""
        spacing: 4
        SkinLabel { text: choice.label; dim: true; font.pixelSize: Skin.fontSmall }
        Row {
            spacing: 12
            Repeater {
                model: options.modeWords
                SkinRadio {
                    objectName: choice.action + "_" + modelData
                    text: modelData
                    checked: choice.mode === modelData
                    accentColor: options.color
                    onSelected: options.actionPerformed(choice.action, modelData)
                }
            }
        }
    }

    Column {
        x: 20
        y: 14
        spacing: 10
        Setting { label: "Scratch sensitivity"; action: "ACTION_SCRATCH_SENSITIVITY_CHANGED"; value: options.scratchSensitivity }
        Setting { label: "Platter mass"; action: "ACTION_SCRATCH_SPIN_CHANGED"; value: options.scratchSpin }
        Setting { label: "Scratch start time"; action: "ACTION_SCRATCH_START_TIME_CHANGED"; value: options.scratchStartTime }
        Setting { label: "Pitch bend sensitivity"; action: "ACTION_PITCH_BEND_SENSITIVITY_CHANGED"; value: options.pitchBendSensitivity }
        Row {
            spacing: 16
            SkinCheckBox {
                objectName: "ACTION_SET_LOOP_ROLL"
                text: "Loop roll"
                checked: options.loopRollOn
                accentColor: options.color
                onToggled: function(on) { options.actionPerformed("ACTION_SET_LOOP_ROLL", on) }
            }
            SkinCheckBox {
                objectName: "ACTION_JOG_MODE_CHANGE"
                text: "Jog wheel scratches"
                checked: options.jogMode === 1
                accentColor: options.color
                onToggled: function(on) { options.actionPerformed("ACTION_JOG_MODE_CHANGE", on) }
            }
        }
        ModeChoice { label: "Overview waveform"; action: "ACTION_SET_OVERVIEW_WAVEFORM_MODE"; mode: options.overviewWaveformMode }
        ModeChoice { label: "Timeline waveform"; action: "ACTION_SET_TIMELINE_WAVEFORM_MODE"; mode: options.timelineWaveformMode }
        Setting { label: "Waveform saturation"; action: "ACTION_SET_WAVEFORM_SATURATION"; value: options.waveformSaturation }
    }
}
