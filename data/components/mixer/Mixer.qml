import QtQuick
import IXO 1.0
import "../common"
import "../gear"

// The mixer: a strip per channel in its deck's colour (name, then one row of each shown section) and a master column
// on the right. The sections are the model's effects, in its order, each a panel loaded from its qmlSource; the
// channels come from the model's signal model. Panels write values through setValue (with setFromUi, and only when
// they differ from the model's), so the model writes the engine; values from the engine and the controllers come
// back through the descriptions.
//
// Written by the window: model (the MixerModel, null when the gear lets go), and the frame's properties. Sends: the
// learn ids of its controls with "midilearn_selected", "midilearn_canceled" and "midilearn_cleared",
// "ACTION_TOGGLE_<section>" from the section menu, "ACTION_MIXER_OPTIONS".
GearWindowFrame {
    id: mixer

    property var model: null
    readonly property var effects: model ? model.effects : []
    readonly property var signalModel: model ? model.signalModel : null
    property int channelCount: 0
    property var channelNames: []
    property var channelColors: []
    // Counts the panel's own writes: a value written from the user interface is not announced by its description,
    // so the controls that read values re-read them on this count (a toggle shows its new state at once).
    property int revision: 0
    // The learn id waiting for a controller.
    property string learnSelected: ""
    readonly property int masterWidth: 66
    readonly property int headerHeight: 22
    readonly property real stripWidth: channelCount > 0 ? Math.max(0, (width - 2 - masterWidth) / channelCount) : 0
    // The sections that do not stretch, by type; the volume section takes the rest.
    readonly property var sectionHeights: [108, 40, 0, 36, 48, 92]
    readonly property real fixedHeight: {
        var sum = 0
        for (var i = 0; i < effects.length; ++i)
            if (effects[i])
                sum += sectionHeights[effects[i].getType()] || 0
        return sum
    }
    readonly property real bodyHeight: height - (titlebarVisible ? Skin.titleHeight : 6) - headerHeight - 4
    readonly property real stretchHeight: Math.max(90, bodyHeight - fixedHeight)
    readonly property var sectionNames: ["EQ", "Filter", "Volume & Gain", "Headphones", "Crossfader", "Frequency Mix"]

    iconName: "mixer"
    gearTitle: "Mixer"
    minWidth: 240
    minHeight: 240
    width: 330
    height: 360

    onSignalModelChanged: refreshChannels()
    onMidiLearnChanged: if (!midiLearn) learnSelected = ""

    Connections {
        target: mixer.signalModel
        ignoreUnknownSignals: true
        function onSignalCountChanged() { mixer.refreshChannels() }
        function onModelReset() { mixer.refreshChannels() }
        function onDataChanged() { mixer.refreshChannels() }
    }

    // Names and colours of the channels, from the signal model (a row without a window answers nothing).
    function refreshChannels() {
        var names = []
        var colors = []
        var count = signalModel ? signalModel.signalCount : 0
        for (var row = 0; row < count; ++row) {
            var name = signalModel.data(row, 33)
            var color = signalModel.data(row, 34)
            var number = signalModel.data(row, 37)
            var known = name !== undefined && name !== null && String(name) !== ""
            names.push(known ? String(name) + (number > 0 ? " " + number : "") : "Channel " + (row + 1))
            colors.push(color !== undefined && color !== null && String(color) !== "" ? String(color) : String(Skin.accent))
        }
        channelNames = names
        channelColors = colors
        channelCount = count
    }
    function channelColor(channel) {
        return channel >= 0 && channel < channelColors.length ? channelColors[channel] : Skin.accent
    }
    function effectOfType(type) {
        for (var i = 0; i < effects.length; ++i)
            if (effects[i] && effects[i].getType() === type)
                return effects[i]
        return null
    }
    function isShown(name) {
        for (var i = 0; i < effects.length; ++i)
            if (effects[i] && effects[i].name === name)
                return true
        return false
    }
    function parameterOf(effect, index) {
        if (!effect)
            return null
        var list = effect.parameters
        return index >= 0 && index < list.length ? list[index] : null
    }
    // A value as the panel shows it: property `property` (0 the control) of a parameter for a channel (global
    // parameters hold theirs at 0); undefined when there is none.
    function valueOf(effect, index, channel, property) {
        if (revision < 0)
            return undefined
        var parameter = parameterOf(effect, index)
        if (!parameter)
            return undefined
        var holders = parameter.properties
        var holder = holders[property === undefined ? 0 : property]
        if (!holder)
            return undefined
        var values = holder.values
        var at = parameter.scope === 1 ? 0 : channel
        return at >= 0 && at < values.length ? values[at] : undefined
    }
    function numberOf(effect, index, channel, property, fallback) {
        var value = Number(valueOf(effect, index, channel, property))
        return isFinite(value) ? value : fallback
    }
    function flagOf(effect, index, channel) {
        var value = valueOf(effect, index, channel, 0)
        return value === true || (typeof value === "number" && value !== 0)
    }
    function learnStateOf(effect, index, channel) {
        var parameter = parameterOf(effect, index)
        if (!parameter || !parameter.properties[0])
            return ""
        var states = parameter.properties[0].midiLearnStates
        var at = parameter.scope === 1 ? 0 : channel
        return at >= 0 && at < states.length ? String(states[at]) : ""
    }
    // Writes a control's value from the panel, only when it differs from the model's.
    function setValue(effect, index, channel, value) {
        var parameter = parameterOf(effect, index)
        if (!parameter || valueOf(effect, index, channel, 0) === value)
            return
        if (parameter.scope === 1)
            parameter.setGlobalPropertyValue(0, value, true)
        else
            parameter.setSignalPropertyValue(channel, 0, value, true)
        revision = revision + 1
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
    function openSectionMenu() {
        var shown = []
        for (var i = 0; i < sectionNames.length; ++i)
            shown.push(isShown(sectionNames[i]))
        actionPerformed("CREATE_AND_SHOW_POPUP_FROM_FILE", {
            "file": "mixer/MixerSectionMenu.qml",
            "container": sectionButton,
            "properties": { "shown": shown, "gearColor": mixer.color.toString() }
        })
    }

    // The strips' grounds: a column per channel tinted in its deck's colour, with the name on a bar of that colour.
    Repeater {
        model: mixer.channelCount
        Item {
            x: 1 + index * mixer.stripWidth
            width: mixer.stripWidth
            height: mixer.height - Skin.titleHeight - 1
            Rectangle {
                anchors.fill: parent
                anchors.margins: 2
                radius: Skin.radius
                color: Skin.alpha(mixer.channelColor(index), 0.07)
                border.width: 1
                border.color: Skin.alpha(mixer.channelColor(index), 0.25)
            }
            Rectangle {
                x: 2
                y: 2
                width: parent.width - 4
                height: mixer.headerHeight - 4
                radius: Skin.radius
                color: mixer.channelColor(index)
                Text {
                    anchors.fill: parent
                    anchors.leftMargin: 6
                    anchors.rightMargin: 6
                    verticalAlignment: Text.AlignVCenter
                    horizontalAlignment: Text.AlignHCenter
                    elide: Text.ElideRight
                    text: index < mixer.channelNames.length ? mixer.channelNames[index] : ""
                    color: Skin.textOn(mixer.channelColor(index))
                    font.family: Skin.fontFamily
                    font.pixelSize: Skin.fontSmall
                    font.bold: true
                }
            }
        }
    }
    // The master column: its title, the section menu and the options.
    Item {
        id: masterHead
        x: mixer.width - 1 - mixer.masterWidth
        width: mixer.masterWidth
        height: mixer.headerHeight
        Row {
            anchors.centerIn: parent
            spacing: 4
            Item {
                id: sectionButton
                objectName: "sectionMenuButton"
                width: 26
                height: 18
                Rectangle {
                    anchors.fill: parent
                    radius: Skin.radius
                    color: sectionMouse.pressed ? Skin.raisedPressed : sectionMouse.containsMouse ? Skin.raisedHover : Skin.raised
                    border.width: 1
                    border.color: Skin.line
                }
                SkinIcon { anchors.centerIn: parent; name: "menu"; size: 12; color: Skin.textDim }
                MouseArea {
                    id: sectionMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: mixer.openSectionMenu()
                }
            }
            Item {
                objectName: "optionsButton"
                width: 26
                height: 18
                Rectangle {
                    anchors.fill: parent
                    radius: Skin.radius
                    color: optionsMouse.pressed ? Skin.raisedPressed : optionsMouse.containsMouse ? Skin.raisedHover : Skin.raised
                    border.width: 1
                    border.color: Skin.line
                }
                SkinIcon { anchors.centerIn: parent; name: "options"; size: 12; color: Skin.textDim }
                MouseArea {
                    id: optionsMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: mixer.actionPerformed("ACTION_MIXER_OPTIONS", true)
                }
            }
        }
    }

    // The sections, in the model's order.
    Column {
        objectName: "sections"
        y: mixer.headerHeight
        width: mixer.width - 2
        x: 1
        Repeater {
            model: mixer.effects
            Loader {
                objectName: "section_" + (modelData ? modelData.name : "")
                width: mixer.width - 2
                height: modelData ? (modelData.getType() === 2 ? mixer.stretchHeight
                                                                : mixer.sectionHeights[modelData.getType()] || 0) : 0
                source: modelData ? modelData.qmlSource : ""
                onLoaded: {
                    item.mixer = mixer
                    item.effect = modelData
                }
            }
        }
    }

    // Without channels, a hint where the strips will be.
    SkinLabel {
        visible: mixer.model !== null && mixer.channelCount === 0
        x: 12
        y: mixer.headerHeight + 8
        width: mixer.width - mixer.masterWidth - 24
        wrapMode: Text.WordWrap
        role: "label"
        text: "Route a deck's output to the mixer to get a channel strip."
    }
}
