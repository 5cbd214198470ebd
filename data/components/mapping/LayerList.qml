import QtQuick
import "../common"

// The hardware layers of a mapping's controller (`layerModel`, a ControlLayerModel; null shows an empty list): per
// layer its name, switch type (single, switch, combine), "Learn switch" (the next controls pressed become its
// switch controls), "Learn range" (the next controls touched join its map), "All" (the layer applies to every
// control), the map's messages with remove, and the switch controls with remove. "Add layer" appends one.
Column {
    id: root
    objectName: "layerList"

    property var layerModel: null
    property color accentColor: Skin.accent
    // Bumped on every change of the model, so the rows read it again.
    property int revision: 0
    readonly property var typeNames: ["Single", "Switch", "Combine"]

    spacing: 6
    width: 420

    // A switch control as the range messages read ("C01N64"): channel and note, a number below 10 after a "0".
    function messageText(channel, note) {
        const two = function(n) { return n < 10 ? "0" + n : "" + n }
        return "C" + two(channel) + "N" + two(note)
    }

    Connections {
        target: root.layerModel
        ignoreUnknownSignals: true
        function onModelReset() { root.revision++ }
        function onDataChanged() { root.revision++ }
    }

    Repeater {
        id: layers
        objectName: "layerRows"
        model: root.layerModel
        Rectangle {
            id: layerRow
            objectName: "layer_" + index
            required property int index
            required property var model
            readonly property int switchType: model && model.modifiertype !== undefined ? model.modifiertype : 0
            readonly property var ranges: root.revision >= 0 && root.layerModel ? root.layerModel.controlRangeListModel(index) : null
            readonly property var switches: root.revision >= 0 && root.layerModel ? root.layerModel.getModifierAssignments(index) : null
            width: root.width
            height: body.height + 12
            radius: Skin.radius
            color: Skin.alpha(Skin.raised, 0.5)
            border.width: 1
            border.color: Skin.line

            Column {
                id: body
                x: 6
                y: 6
                width: parent.width - 12
                spacing: 4

                Row {
                    spacing: 6
                    SkinTextField {
                        objectName: "layerName"
                        width: 130
                        height: 24
                        text: layerRow.model.name !== undefined ? layerRow.model.name : ""
                        onEditingFinished: if (root.layerModel) root.layerModel.setData(layerRow.index, text, 33)
                    }
                    Repeater {
                        model: root.typeNames
                        SkinToggle {
                            objectName: "layerType_" + index
                            required property int index
                            required property string modelData
                            width: 62
                            height: 24
                            text: modelData
                            checkable: false
                            checked: layerRow.switchType === index
                            accentColor: root.accentColor
                            onClicked: if (root.layerModel) root.layerModel.setData(layerRow.index, index, 36)
                        }
                    }
                    SkinButton {
                        objectName: "removeLayer"
                        width: 24
                        height: 24
                        icon: "close"
                        onClicked: if (root.layerModel) root.layerModel.remove(layerRow.index)
                    }
                }
                Row {
                    spacing: 6
                    SkinToggle {
                        objectName: "learnSwitch"
                        width: 124
                        height: 24
                        text: "Learn switch"
                        glyph: "midi-learn"
                        role: "cue"
                        checkable: false
                        checked: layerRow.model.modifierlearn === true
                        onClicked: if (root.layerModel) root.layerModel.setData(layerRow.index, !checked, 37)
                    }
                    SkinToggle {
                        objectName: "learnRange"
                        width: 124
                        height: 24
                        text: "Learn range"
                        glyph: "midi-learn"
                        role: "cue"
                        checkable: false
                        checked: layerRow.model.controlrangelearn === true
                        onClicked: if (root.layerModel) root.layerModel.setData(layerRow.index, !checked, 38)
                    }
                    SkinCheckBox {
                        objectName: "rangeAll"
                        anchors.verticalCenter: parent.verticalCenter
                        text: "All"
                        checked: layerRow.model.controlrangeall === true
                        onToggled: function(on) { if (root.layerModel) root.layerModel.setData(layerRow.index, on, 39) }
                    }
                }
                SkinLabel {
                    text: "Switch controls"
                    role: "label"
                }
                Flow {
                    width: body.width
                    spacing: 4
                    Repeater {
                        model: layerRow.switches
                        Chip {
                            required property int index
                            required property var model
                            objectName: "switchControl_" + index
                            label: model.commands !== undefined && model.commands.length > 0 && model.commands[0]
                                   ? root.messageText(model.commands[0].channel, model.commands[0].number) : "—"
                            onRemoved: if (root.layerModel) root.layerModel.removeSwitchControl(layerRow.switches, index)
                        }
                    }
                }
                SkinLabel {
                    text: "Range"
                    role: "label"
                }
                Flow {
                    width: body.width
                    spacing: 4
                    Repeater {
                        model: layerRow.ranges
                        Chip {
                            required property int index
                            required property var model
                            objectName: "rangeMessage_" + index
                            label: model.name !== undefined ? model.name : ""
                            onRemoved: if (layerRow.ranges) layerRow.ranges.remove(index)
                        }
                    }
                }
            }
        }
    }

    Row {
        spacing: 6
        SkinTextField {
            id: newName
            objectName: "newLayerName"
            width: 130
            height: 24
            placeholderText: "Layer name"
        }
        SkinButton {
            objectName: "addLayer"
            height: 24
            text: "Add layer"
            enabled: root.layerModel !== null
            onClicked: {
                if (root.layerModel)
                    root.layerModel.add(newName.text !== "" ? newName.text : "Shift")
                newName.text = ""
            }
        }
    }

    // A message with its remove button.
    component Chip: Rectangle {
        id: chip
        property string label: ""
        signal removed()
        width: chipText.implicitWidth + 28
        height: 20
        radius: height / 2
        color: Skin.alpha(root.accentColor, 0.18)
        border.width: 1
        border.color: Skin.alpha(root.accentColor, 0.6)
        SkinLabel {
            id: chipText
            x: 8
            anchors.verticalCenter: parent.verticalCenter
            text: chip.label
            font.pixelSize: Skin.fontSmall
        }
        MouseArea {
            objectName: "removeChip"
            anchors.right: parent.right
            width: 18
            height: parent.height
            cursorShape: Qt.PointingHandCursor
            onClicked: chip.removed()
            SkinLabel {
                anchors.centerIn: parent
                text: "×"
                font.pixelSize: Skin.fontSmall
            }
        }
    }
}
