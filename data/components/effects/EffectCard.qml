import QtQuick
import IXO 1.0
import "../common"
import "../mixer"

// One effect of an effects unit's chain: a header with its place, its name, an on / off switch and the move and
// remove buttons, and a body with its controls: knobs with their value under them, sliders, option buttons, and
// text parameters shown as text. A bypassed effect is dimmed and its switch reads "off"; the selected effect (the one
// a controller's generic controls reach) is framed in the unit's colour and marked "selected".
//
// Set by the unit's window (EffectsWindow.qml): unit (the window's content, for values, learn and actions), effect
// (a MixerEffect), index, count and selected.
Item {
    id: card

    property var unit: null
    property var effect: null
    property int index: 0
    property int count: 1
    property bool selected: false
    readonly property bool bypassed: effect ? effect.bypass : true
    readonly property color accent: unit ? unit.color : Skin.accent
    readonly property bool learning: unit !== null && unit.midiLearn
    readonly property var familyNames: ["KNOB", "SLIDER", "BUTTON"]

    // The widget family of a parameter type: 0 knob, 1 slider, 2 button, -1 none (a text).
    function familyOf(type) {
        return type === 0 || type === 1 ? 0 : type === 2 || type === 3 ? 1 : type === 4 || type === 5 ? 2 : -1
    }
    // The n of "the n-th knob (slider, button) of this effect" for the parameter at `at`.
    function familyIndex(at) {
        if (!effect)
            return 0
        var list = effect.parameters
        var family = familyOf(list[at] ? list[at].type : -1)
        var n = 0
        for (var i = 0; i < at; ++i)
            if (list[i] && familyOf(list[i].type) === family)
                ++n
        return n
    }
    function learnIdOf(at, family) {
        return family < 0 ? "" : "MIDI_LEARN_EFFECTCONTROL" + index + "_" + familyNames[family] + "_" + familyIndex(at)
    }
    function learnStateOf(at, family) {
        if (!unit || family < 0)
            return ""
        return unit.learnStateOf("ACTION_EFFECT" + index + "_" + familyNames[family] + familyIndex(at))
    }
    // The value as a percentage, for values the engine has not labelled.
    function percentText(parameter) {
        var value = Number(unit ? unit.valueOf(parameter, 0) : 0)
        return isFinite(value) ? Math.round(value * 100) + "%" : ""
    }

    Rectangle {
        anchors.fill: parent
        radius: Skin.radiusLarge
        color: card.selected ? Skin.alpha(card.accent, 0.10) : Skin.raised
        border.width: card.selected ? 2 : 1
        border.color: card.selected ? card.accent : Skin.line
    }
    // A press anywhere on the card selects it.
    MouseArea {
        anchors.fill: parent
        onPressed: function(mouse) {
            mouse.accepted = false
            if (card.unit)
                card.unit.select(card.index)
        }
    }

    // The header.
    Item {
        id: header
        x: 6
        y: 5
        width: card.width - 12
        height: 22

        Rectangle {
            id: badge
            width: 18
            height: 18
            anchors.verticalCenter: parent.verticalCenter
            radius: 9
            color: card.selected ? card.accent : Skin.panel
            border.width: 1
            border.color: card.selected ? card.accent : Skin.line
            Text {
                anchors.centerIn: parent
                text: card.index + 1
                color: card.selected ? Skin.textOn(card.accent) : Skin.textDim
                font.family: Skin.monoFamily
                font.pixelSize: 10
                font.bold: true
            }
        }
        Text {
            objectName: "effectName"
            anchors.left: badge.right
            anchors.leftMargin: 6
            anchors.right: onSwitch.left
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            elide: Text.ElideRight
            text: card.effect ? card.effect.name : ""
            color: card.bypassed ? Skin.textDim : Skin.text
            font.family: Skin.fontFamily
            font.pixelSize: 12
            font.bold: true
        }
        // The on / off switch: a lit pill with its word, so the state reads without colour.
        Rectangle {
            id: onSwitch
            objectName: "onSwitch"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: 38
            height: 18
            radius: 9
            color: card.bypassed ? Skin.panel : card.accent
            border.width: 1
            border.color: card.bypassed ? Skin.lineStrong : Qt.lighter(card.accent, 1.2)
            Rectangle {
                x: card.bypassed ? 3 : parent.width - width - 3
                anchors.verticalCenter: parent.verticalCenter
                width: 12
                height: 12
                radius: 6
                color: card.bypassed ? Skin.textOff : Skin.textOn(card.accent)
            }
            Text {
                x: card.bypassed ? 17 : 5
                anchors.verticalCenter: parent.verticalCenter
                text: card.bypassed ? "off" : "on"
                color: card.bypassed ? Skin.textDim : Skin.textOn(card.accent)
                font.family: Skin.fontFamily
                font.pixelSize: 9
                font.bold: true
            }
            MouseArea {
                anchors.fill: parent
                anchors.margins: -3
                cursorShape: Qt.PointingHandCursor
                onClicked: if (card.effect) card.effect.bypass = !card.effect.bypass
            }
            LearnOverlay {
                mixer: card.unit
                learnId: "MIDI_LEARN_EFFECT_ENABLED_" + card.index
                learnState: card.unit ? card.unit.learnStateOf("ACTION_EFFECT_ENABLED_" + card.index) : ""
            }
        }
    }

    // Move, remove, and the selection mark.
    Row {
        id: tools
        x: 6
        y: header.y + header.height + 3
        height: 16
        spacing: 2
        Repeater {
            model: [["left", "moveLeft", -1], ["right", "moveRight", 1]]
            Rectangle {
                objectName: modelData[1]
                readonly property bool usable: card.index + modelData[2] >= 0 && card.index + modelData[2] < card.count
                width: 20
                height: 16
                radius: Skin.radius
                color: moveMouse.containsMouse && usable ? Skin.raisedHover : "transparent"
                SkinIcon {
                    anchors.centerIn: parent
                    name: modelData[0]
                    size: 12
                    color: parent.usable ? Skin.textDim : Skin.textOff
                }
                MouseArea {
                    id: moveMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    enabled: parent.usable
                    onClicked: if (card.unit) card.unit.moveEffect(card.index, card.index + modelData[2])
                }
            }
        }
    }
    Text {
        anchors.left: tools.right
        anchors.leftMargin: 6
        anchors.verticalCenter: tools.verticalCenter
        text: card.bypassed ? "bypassed" : card.selected ? "selected" : ""
        color: card.bypassed ? Skin.textOff : card.accent
        font.family: Skin.fontFamily
        font.pixelSize: 9
        font.bold: true
        font.capitalization: Font.AllUppercase
    }
    // A VST plug-in's own editor, in a window of its own (again after the user closed it).
    Rectangle {
        objectName: "editorButton"
        visible: card.effect !== null && card.effect.name === "VstWrapper"
        anchors.right: parent.right
        anchors.rightMargin: 30
        y: tools.y
        width: editorText.implicitWidth + 10
        height: 16
        radius: Skin.radius
        color: editorMouse.containsMouse ? Skin.raisedHover : Skin.raised
        border.width: 1
        border.color: Skin.line
        Text {
            id: editorText
            anchors.centerIn: parent
            text: "Editor"
            color: Skin.text
            font.family: Skin.fontFamily
            font.pixelSize: 10
        }
        MouseArea {
            id: editorMouse
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: if (card.unit && card.unit.model) card.unit.model.openVstEditor()
        }
    }
    Rectangle {
        objectName: "removeButton"
        anchors.right: parent.right
        anchors.rightMargin: 6
        y: tools.y
        width: 20
        height: 16
        radius: Skin.radius
        color: removeMouse.containsMouse ? Skin.alpha(Skin.alert, 0.25) : "transparent"
        SkinIcon {
            anchors.centerIn: parent
            name: "close"
            size: 11
            color: removeMouse.containsMouse ? Skin.alert : Skin.textDim
        }
        MouseArea {
            id: removeMouse
            anchors.fill: parent
            hoverEnabled: true
            onClicked: if (card.unit && card.effect) card.unit.actionPerformed("ACTION_TOGGLE_" + card.effect.name, true)
        }
    }

    // The controls: knobs side by side, then a row each for sliders, option groups and texts.
    Flickable {
        id: body
        x: 6
        y: tools.y + tools.height + 4
        width: card.width - 12
        height: Math.max(0, card.height - y - 6)
        contentHeight: controls.height
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        opacity: card.bypassed ? 0.6 : 1.0

        Flow {
            id: controls
            width: body.width
            spacing: 4
            Repeater {
                model: card.effect ? card.effect.parameters : []
                // The components live in the delegate, so that the loaded control sees its parameter.
                Item {
                    id: cell
                    readonly property var parameter: modelData
                    readonly property int at: index
                    readonly property int family: card.familyOf(modelData ? modelData.type : -1)
                    width: loader.width
                    height: loader.height
                    Loader {
                        id: loader
                        sourceComponent: cell.family === 0 ? knobCell : cell.family === 1 ? sliderRow
                                       : cell.family === 2 ? optionRow : textRow
                    }
                    // A value written for the screen elsewhere (another panel of the same description) is not
                    // announced to QML: the panel re-reads its values when one arrives.
                    Connections {
                        target: cell.parameter && cell.parameter.properties.length > 0 ? cell.parameter.properties[0]
                                                                                         : null
                        ignoreUnknownSignals: true
                        function onValueChanged() {
                            if (card.unit)
                                card.unit.revision = card.unit.revision + 1
                        }
                    }
                    Component { id: knobCell; KnobCell { host: card; parameter: cell.parameter; at: cell.at } }
                    Component { id: sliderRow; SliderRow { host: card; parameter: cell.parameter; at: cell.at } }
                    Component { id: optionRow; OptionRow { host: card; parameter: cell.parameter; at: cell.at } }
                    Component { id: textRow; TextRow { host: card; parameter: cell.parameter; at: cell.at } }
                }
            }
        }
    }

    // A control's value: the engine's text for it (property 1) while it belongs to the value shown; a value that came
    // since without a text (a controller's move) shows as a percentage.
    component ValueLabel: Text {
        property var host: null
        property var parameter: null
        readonly property var shown: host && host.unit ? host.unit.valueOf(parameter, 0) : undefined
        readonly property var engineText: host && host.unit ? host.unit.valueOf(parameter, 1) : undefined
        // The value the engine's text was written for, read when the text arrives (before the panel re-reads).
        property var labelledValue: undefined
        onEngineTextChanged: {
            var holder = parameter && parameter.properties[0] ? parameter.properties[0] : null
            labelledValue = holder && holder.values.length > 0 ? holder.values[0] : undefined
        }
        readonly property bool labelled: engineText !== undefined && engineText !== null && String(engineText) !== ""
                                         && labelledValue === shown
        text: labelled ? String(engineText) : host ? host.percentText(parameter) : ""
        color: Skin.text
        font.family: Skin.monoFamily
        font.pixelSize: 9
    }

    // The controls by widget family. `host` is the card, `parameter` the MixerEffectParameter, `at` its place.
    component KnobCell: Column {
        property var host: null
        property var parameter: null
        property int at: 0
        objectName: "control_" + (parameter ? parameter.name : "")
        width: 52
        MixerKnob {
            objectName: "knob"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 48
            mixer: host ? host.unit : null
            knobSize: 32
            centred: parameter !== null && parameter.type === 0
            value: host && host.unit ? Number(host.unit.valueOf(parameter, 0)) || 0 : 0
            ringColor: host ? host.accent : Skin.accent
            label: parameter ? parameter.name : ""
            learnId: host ? host.learnIdOf(at, 0) : ""
            learnState: host ? host.learnStateOf(at, 0) : ""
            onMoved: function(value) { if (host && host.unit) host.unit.setValue(parameter, value) }
        }
        ValueLabel {
            objectName: "valueLabel"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            host: parent.host
            parameter: parent.parameter
        }
    }
    component SliderRow: Item {
        property var host: null
        property var parameter: null
        property int at: 0
        objectName: "control_" + (parameter ? parameter.name : "")
        width: host ? host.width - 12 : 100
        height: 34
        Text {
            text: parameter ? parameter.name : ""
            color: Skin.textDim
            font.family: Skin.fontFamily
            font.pixelSize: 9
            font.bold: true
        }
        ValueLabel {
            objectName: "valueLabel"
            anchors.right: parent.right
            host: parent.host
            parameter: parent.parameter
        }
        KestroSlider {
            y: 12
            width: parent.width
            height: 20
            sliderColor: host ? host.accent : Skin.accent
            minimumValue: 0
            maximumValue: 1
            sliderValue: host && host.unit ? Number(host.unit.valueOf(parameter, 0)) || 0 : 0
            onSliderValueChangeSignal: if (host && host.unit) host.unit.setValue(parameter, sliderValue)
        }
        LearnOverlay {
            mixer: host ? host.unit : null
            learnId: host ? host.learnIdOf(at, 1) : ""
            learnState: host ? host.learnStateOf(at, 1) : ""
        }
    }
    component OptionRow: Item {
        id: optionItem
        property var host: null
        property var parameter: null
        property int at: 0
        readonly property var options: parameter ? parameter.range : []
        readonly property var current: host && host.unit ? host.unit.valueOf(parameter, 0) : undefined
        objectName: "control_" + (parameter ? parameter.name : "")
        width: host ? host.width - 12 : 100
        height: 36
        Text {
            text: optionItem.parameter ? optionItem.parameter.name : ""
            color: Skin.textDim
            font.family: Skin.fontFamily
            font.pixelSize: 9
            font.bold: true
        }
        Row {
            y: 13
            spacing: 3
            Repeater {
                // A button without options switches between off and on.
                model: optionItem.options.length > 0 ? optionItem.options : ["on"]
                MixerButton {
                    objectName: "option_" + modelData
                    readonly property bool plain: optionItem.options.length === 0
                    width: Math.max(34, implicitWidth)
                    height: 20
                    mixer: optionItem.host ? optionItem.host.unit : null
                    text: modelData
                    litColor: optionItem.host ? optionItem.host.accent : Skin.accent
                    on: plain ? optionItem.current === true || Number(optionItem.current) === 1
                              : String(optionItem.current) === String(modelData)
                    onToggled: function(state) {
                        if (optionItem.host && optionItem.host.unit)
                            optionItem.host.unit.setValue(optionItem.parameter, plain ? (state ? 1.0 : 0.0) : modelData)
                    }
                }
            }
        }
        LearnOverlay {
            mixer: optionItem.host ? optionItem.host.unit : null
            learnId: optionItem.host ? optionItem.host.learnIdOf(optionItem.at, 2) : ""
            learnState: optionItem.host ? optionItem.host.learnStateOf(optionItem.at, 2) : ""
        }
    }
    // A text parameter (a plug-in's path) is shown, never edited.
    component TextRow: Column {
        property var host: null
        property var parameter: null
        property int at: 0
        objectName: "control_" + (parameter ? parameter.name : "")
        width: host ? host.width - 12 : 100
        Text {
            text: parameter ? parameter.name : ""
            color: Skin.textDim
            font.family: Skin.fontFamily
            font.pixelSize: 9
            font.bold: true
        }
        Text {
            objectName: "textValue"
            width: parent.width
            elide: Text.ElideMiddle
            text: {
                var value = host && host.unit ? host.unit.valueOf(parameter, 0) : undefined
                return value === undefined || value === null ? "" : String(value)
            }
            color: Skin.text
            font.family: Skin.fontFamily
            font.pixelSize: Skin.fontSmall
        }
    }
}
