import QtQuick
import IXO 1.0
import "../common"
import "../gear"
import "../mixer"

// An effects unit: its chain as a row of effect cards, in chain order, the selected one marked in the unit's colour.
// Each card has its name, an on / off switch, move and remove buttons and its knobs, sliders and option buttons with
// their values. Controls write values through setValue (with setFromUi, and only when they differ from the model's),
// so the unit writes the engine; values from the engine and the controllers come back through the descriptions.
//
// Written by the window: model (the EffectsModel, null when the gear lets go), midiLearnModel (the learn model), and
// the frame's properties. Invoked: setMidiLearnEnabled, setMidiLearnClearRange, setMidiLearnButtonState,
// changeComponentValue. Sends: "ACTION_ADDEFFECTS", "ACTION_EFFECTS_OPTIONS", "ACTION_TOGGLE_<name>" (a card's
// remove button), "ACTION_MOVE_EFFECT" ([from, to]), and learn ids with "midilearn_selected", "midilearn_canceled"
// and "midilearn_cleared".
GearWindowFrame {
    id: fx

    property var model: null
    property var midiLearnModel: null
    readonly property var effects: model ? model.effects : []
    readonly property int selectedIndex: model ? model.selectedEffectIndex : -1
    // Counts the panel's own writes: a value written from the user interface is not announced by its description,
    // so the controls re-read their values on this count.
    property int revision: 0
    // The learn id waiting for a controller, and the learn states by action name.
    property string learnSelected: ""
    property var learnStates: ({})
    readonly property int cardWidth: 176
    readonly property int toolbarHeight: 30

    iconName: "fx"
    gearTitle: "Effects"
    minWidth: 260
    minHeight: 240
    width: 560
    height: 250

    onMidiLearnChanged: if (!midiLearn) learnSelected = ""

    // The learn display: a control shows "set" once a controller is bound to its action.
    function setMidiLearnButtonState(button, state) {
        var states = learnStates
        states[String(button)] = String(state)
        learnStates = states
    }
    function setMidiLearnClearRange(first, last) {
        learnStates = {}
    }
    function learnStateOf(action) {
        var state = learnStates[action]
        return state === undefined ? "" : state
    }
    // A named control of the panel takes a value.
    function changeComponentValue(name, value) {
        var item = findItem(fx, String(name))
        if (item && item.value !== undefined)
            item.value = value
    }
    // A selection control's learn state: the learn model keeps it, the window's display as well.
    function selectionLearnState(learnId) {
        var action = learnId === "MIDI_LEARN_EFFECT_ENABLED_SELECTED" ? "ACTION_EFFECT_ENABLED_SELECTED" : learnId
        var shown = learnStateOf(action)
        if (shown !== "" || !midiLearnModel)
            return shown
        var holder = action === "ACTION_EFFECT_SELECTION_DEC" ? midiLearnModel.effectSelectionDecMidiLearnState
                   : action === "ACTION_EFFECT_SELECTION_INC" ? midiLearnModel.effectSelectionIncMidiLearnState
                   : action === "ACTION_EFFECT_SELECTION_WHEEL" ? midiLearnModel.effectSelectionWheelMidiLearnState
                   : midiLearnModel.effectEnabledSelectedMidiLearnState
        return holder ? holder.state : ""
    }
    // The learn state of the selected effect's n-th generic knob, slider or button (learn model rows 0, 2, 4).
    function genericLearnState(row, n) {
        if (!midiLearnModel)
            return ""
        var holder = midiLearnModel.getMidiLearnState(n, row)
        return holder ? holder.state : ""
    }
    function learnClick(learnId, clear) {
        if (learnId === "")
            return
        if (clear) {
            actionPerformed(learnId, "midilearn_cleared")
        } else if (learnSelected === learnId) {
            learnSelected = ""
            actionPerformed(learnId, "midilearn_canceled")
        } else {
            learnSelected = learnId
            actionPerformed(learnId, "midilearn_selected")
        }
    }
    // Property `property` (0 the control, 1 its value text) of a parameter; undefined when there is none.
    function valueOf(parameter, property) {
        if (revision < 0 || !parameter)
            return undefined
        var holder = parameter.properties[property === undefined ? 0 : property]
        if (!holder)
            return undefined
        var values = holder.values
        return values.length > 0 ? values[0] : undefined
    }
    // Writes a control's value from the panel, only when it differs from the model's (no echo of engine values).
    function setValue(parameter, value) {
        if (!parameter || valueOf(parameter, 0) === value)
            return
        parameter.setGlobalPropertyValue(0, value, true)
        revision = revision + 1
    }
    function select(index) {
        if (model && index !== selectedIndex)
            model.selectedEffectIndex = index
    }
    function moveEffect(from, to) {
        if (to >= 0 && to < effects.length && from !== to)
            actionPerformed("ACTION_MOVE_EFFECT", [from, to])
    }

    // The tool strip: add effects on the left, the learn strip of the selection controls and the options on the right.
    Item {
        id: toolbar
        x: 8
        y: (fx.titlebarVisible ? 0 : 6) + 6
        width: fx.width - 16
        height: fx.toolbarHeight - 6

        SkinButton {
            id: addButton
            objectName: "addEffectsButton"
            height: parent.height
            text: "Add effects…"
            icon: "plus"
            accentColor: fx.color
            onClicked: fx.actionPerformed("ACTION_ADDEFFECTS", true)
        }
        Text {
            anchors.left: addButton.right
            anchors.leftMargin: 10
            anchors.right: selectionRow.left
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            elide: Text.ElideRight
            text: fx.effects.length === 0 ? "" : fx.effects.length === 1 ? "1 effect" : fx.effects.length + " effects"
            color: Skin.textDim
            font.family: Skin.fontFamily
            font.pixelSize: Skin.fontSmall
        }
        Row {
            id: selectionRow
            anchors.right: optionsButton.left
            anchors.rightMargin: 6
            height: parent.height
            spacing: 4
            visible: fx.midiLearn
            Repeater {
                model: [["ACTION_EFFECT_SELECTION_DEC", "Prev"], ["ACTION_EFFECT_SELECTION_INC", "Next"],
                        ["ACTION_EFFECT_SELECTION_WHEEL", "Select"], ["MIDI_LEARN_EFFECT_ENABLED_SELECTED", "On/off"]]
                Rectangle {
                    readonly property string learnId: modelData[0]
                    width: 52
                    height: parent.height
                    radius: Skin.radius
                    color: Skin.raised
                    border.width: 1
                    border.color: Skin.line
                    Text {
                        anchors.centerIn: parent
                        text: modelData[1]
                        color: Skin.text
                        font.family: Skin.fontFamily
                        font.pixelSize: Skin.fontSmall
                    }
                    LearnOverlay {
                        mixer: fx
                        learnId: parent.learnId
                        learnState: fx.selectionLearnState(parent.learnId)
                    }
                }
            }
        }
        SkinButton {
            id: optionsButton
            objectName: "effectsOptionsButton"
            anchors.right: parent.right
            height: parent.height
            width: height + 6
            icon: "options"
            accentColor: fx.color
            onClicked: fx.actionPerformed("ACTION_EFFECTS_OPTIONS", true)
        }
    }

    // The chain.
    Flickable {
        id: chain
        objectName: "chain"
        x: 6
        y: toolbar.y + toolbar.height + 6
        width: fx.width - 12
        height: Math.max(0, parent.height - y - 6 - (learnStrip.visible ? learnStrip.height + 4 : 0))
        contentWidth: cards.width
        contentHeight: height
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Row {
            id: cards
            height: chain.height
            spacing: 6
            Repeater {
                model: fx.effects
                EffectCard {
                    objectName: "effect_" + (modelData ? modelData.name : "")
                    unit: fx
                    effect: modelData
                    index: model.index
                    count: fx.effects.length
                    selected: model.index === fx.selectedIndex
                    width: fx.cardWidth
                    height: cards.height
                }
            }
        }
    }
    SkinScrollBar {
        flickable: chain
        orientation: Qt.Horizontal
    }

    // In learn mode: the controls a controller's generic knobs, sliders and buttons give the selected effect.
    Row {
        id: learnStrip
        objectName: "selectedLearnStrip"
        visible: fx.midiLearn
        x: 8
        y: chain.y + chain.height + 4
        height: 22
        spacing: 3
        Text {
            anchors.verticalCenter: parent.verticalCenter
            width: 62
            text: "Selected"
            color: Skin.cue
            font.family: Skin.fontFamily
            font.pixelSize: Skin.fontSmall
            font.bold: true
        }
        Repeater {
            // [family word, learn model row, count, short name]
            model: [["KNOB", 0, 8, "K"], ["SLIDER", 2, 4, "S"], ["BUTTON", 4, 4, "B"]]
            Row {
                id: groupRow
                readonly property var group: modelData
                spacing: 3
                Repeater {
                    model: groupRow.group[2]
                    Rectangle {
                        readonly property string learnId: "MIDI_LEARN_" + groupRow.group[0] + "_SELECTED_" + index
                        objectName: "learn_" + learnId
                        width: 26
                        height: 22
                        radius: Skin.radius
                        color: Skin.raised
                        border.width: 1
                        border.color: Skin.line
                        Text {
                            anchors.centerIn: parent
                            text: groupRow.group[3] + (index + 1)
                            color: Skin.text
                            font.family: Skin.monoFamily
                            font.pixelSize: 10
                        }
                        LearnOverlay {
                            objectName: "padOverlay"
                            mixer: fx
                            learnId: parent.learnId
                            learnState: fx.genericLearnState(groupRow.group[1], index)
                        }
                    }
                }
            }
        }
    }

    // An empty unit says how to fill it.
    Column {
        visible: fx.effects.length === 0
        anchors.horizontalCenter: chain.horizontalCenter
        y: chain.y + Math.max(0, (chain.height - height) / 2)
        spacing: 6
        SkinLabel {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "No effects in this unit"
            role: "title"
            dim: true
        }
        SkinLabel {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Route a deck here and add effects to its chain."
            dim: true
            font.pixelSize: Skin.fontSmall
        }
    }
}
