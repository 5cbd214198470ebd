import QtQuick
import "../common"

// The assignments of one action (or of a layer's switch controls): `model` is a CurrentAssignmentModel, one card
// per binding with its controller, type, note type (buttons), its messages (channel, note, layer), resolution,
// wheel mode, reverse, steps, ticks, the range (from, to, min, max; absolute controls only), smoothing, a light test
// (lit while pressed) and delete. Without a model, or with no bindings, it says so.
PopupFrame {
    id: root
    objectName: "currentAssignmentsPopup"

    property var model: null
    property string actionString: ""
    // Bumped on every change of the model, so the cards read it again.
    property int revision: 0
    readonly property int count: revision >= 0 && model ? model.rowCount : 0

    padding: 8

    Connections {
        target: root.model
        ignoreUnknownSignals: true
        function onModelReset() { root.revision++ }
        function onDataChanged() { root.revision++ }
        function onRowCountChanged() { root.revision++ }
    }

    Column {
        id: cards
        width: 350
        spacing: 8

        SkinLabel {
            objectName: "assignmentsTitle"
            // As the binding table names the action: "ACTION_HOTCUE_JUMP1" reads "HOTCUE JUMP 1".
            text: root.actionString === "" ? "Assignments"
                  : root.actionString.replace(/^ACTION_/, "").replace(/_/g, " ").replace(/([^\d ])(\d+)$/, "$1 $2")
            font.bold: true
        }
        SkinLabel {
            objectName: "noAssignments"
            visible: root.count === 0
            text: "No controller is assigned."
            role: "label"
        }

        Repeater {
            objectName: "assignmentCards"
            model: root.model
            Rectangle {
                id: card
                objectName: "assignment_" + index
                required property int index
                required property var model
                width: cards.width
                height: fields.height + 12
                radius: Skin.radius
                color: Skin.alpha(Skin.raised, 0.55)
                border.width: 1
                border.color: Skin.line

                function write(value, role) {
                    if (root.model)
                        root.model.setData(card.index, value, role)
                }

                Column {
                    id: fields
                    x: 6
                    y: 6
                    width: parent.width - 12
                    spacing: 4

                    Row {
                        spacing: 6
                        SkinLabel {
                            width: fields.width - 12 - lightTest.width - 22
                            anchors.verticalCenter: parent.verticalCenter
                            text: card.model.controllerName !== undefined && card.model.controllerName !== "" ? card.model.controllerName : "Controller"
                            font.bold: true
                            elide: Text.ElideRight
                        }
                        // Lights the control on the controller while held.
                        SkinButton {
                            id: lightTest
                            objectName: "lightTest"
                            width: 64
                            height: 22
                            icon: "dot"
                            text: "Test"
                            readonly property var item: card.model.commands !== undefined && card.model.commands.length > 0 ? card.model.commands[0] : null
                            onDownChanged: if (item) item.setLight(0, down)
                        }
                        Image {
                            objectName: "deleteAssignment"
                            width: 22
                            height: 22
                            fillMode: Image.PreserveAspectFit
                            source: "image://theme/midiAssignmentDelete"
                            MouseArea {
                                anchors.fill: parent
                                cursorShape: Qt.PointingHandCursor
                                onClicked: if (root.model) root.model.removeMapping(card.index)
                            }
                        }
                    }
                    Chooser {
                        objectName: "typeChooser"
                        label: "Type"
                        options: card.model.typeOptions !== undefined ? card.model.typeOptions : []
                        current: card.model.type !== undefined ? card.model.type : -1
                        onPicked: function(i) { card.write(i, 34) }
                    }
                    Chooser {
                        objectName: "noteTypeChooser"
                        visible: card.model.showNoteOptions === true
                        label: "Button"
                        options: card.model.noteTypeOptions !== undefined ? card.model.noteTypeOptions : []
                        current: card.model.noteType !== undefined ? card.model.noteType : -1
                        onPicked: function(i) { card.write(i, 36) }
                    }
                    Repeater {
                        model: card.model.commands !== undefined ? card.model.commands : []
                        Row {
                            required property var modelData
                            required property int index
                            // A low-resolution control has no second byte to show.
                            visible: card.model.showNoteOptions === true || index === 0 || card.model.showLsb === true
                            spacing: 4
                            SkinLabel {
                                width: 44
                                anchors.verticalCenter: parent.verticalCenter
                                text: card.model.showNoteOptions === true ? ["Press", "2nd", "Release", "4th"][index] || "" : index === 0 ? "MSB" : "LSB"
                                role: "label"
                            }
                            NumberField { objectName: "channelField"; label: "Ch"; value: modelData ? modelData.channel : 0; onCommitted: function(v) { if (modelData) modelData.channel = v } }
                            NumberField { objectName: "noteField"; label: "No"; value: modelData ? modelData.number : 0; onCommitted: function(v) { if (modelData) modelData.number = v } }
                            NumberField { objectName: "layerField"; label: "Ly"; value: modelData ? modelData.layer : 0; onCommitted: function(v) { if (modelData) modelData.layer = v } }
                        }
                    }
                    Column {
                        visible: card.model.showNoteOptions !== true
                        spacing: 4
                        Chooser {
                            objectName: "resolutionChooser"
                            label: "Resolution"
                            options: card.model.resolutionOptions !== undefined ? card.model.resolutionOptions : []
                            current: card.model.resolution !== undefined ? card.model.resolution : -1
                            onPicked: function(i) { card.write(i, 39) }
                        }
                        Chooser {
                            objectName: "modeChooser"
                            label: "Mode"
                            options: card.model.modeOptions !== undefined ? card.model.modeOptions.slice(1) : []
                            current: card.model.mode !== undefined ? card.model.mode - 1 : -1
                            onPicked: function(i) { card.write(i + 1, 41) }
                        }
                        Row {
                            spacing: 6
                            SkinCheckBox {
                                objectName: "reverseBox"
                                anchors.verticalCenter: parent.verticalCenter
                                text: "Reverse"
                                checked: card.model.reverse === true
                                onToggled: function(on) { card.write(on, 43) }
                            }
                            NumberField { objectName: "stepField"; label: "Steps"; value: card.model.step !== undefined ? card.model.step : 1; onCommitted: function(v) { card.write(v, 44) } }
                            NumberField { objectName: "ticksField"; label: "Ticks"; value: card.model.ticks !== undefined ? card.model.ticks : 1; onCommitted: function(v) { card.write(v, 45) } }
                        }
                        Row {
                            visible: card.model.showSliderOptions === true
                            spacing: 4
                            NumberField { objectName: "fromField"; label: "From"; value: card.model.from !== undefined ? card.model.from : 0; onCommitted: function(v) { card.write(v, 46) } }
                            NumberField { objectName: "toField"; label: "To"; value: card.model.to !== undefined ? card.model.to : 0; onCommitted: function(v) { card.write(v, 47) } }
                            NumberField { objectName: "minField"; label: "Min"; value: card.model.min !== undefined ? card.model.min : 0; onCommitted: function(v) { card.write(v, 48) } }
                            NumberField { objectName: "maxField"; label: "Max"; value: card.model.max !== undefined ? card.model.max : 0; onCommitted: function(v) { card.write(v, 49) } }
                        }
                        NumberField {
                            objectName: "smoothingField"
                            label: "Smoothing"
                            value: card.model.smoothing !== undefined && card.model.smoothing !== null ? card.model.smoothing : 0
                            onCommitted: function(v) { card.write(v, 56) }
                        }
                    }
                }
            }
        }
    }

    // A row of choices, the current one lit.
    component Chooser: Row {
        id: chooser
        property string label: ""
        property var options: []
        property int current: -1
        signal picked(int index)
        spacing: 3
        SkinLabel {
            width: 84
            anchors.verticalCenter: parent.verticalCenter
            text: chooser.label
            role: "label"
        }
        Flow {
            width: cards.width - 12 - 84 - chooser.spacing
            spacing: 3
            Repeater {
                model: chooser.options
                SkinToggle {
                    required property int index
                    required property string modelData
                    height: 20
                    width: Math.max(28, implicitWidth)
                    text: modelData
                    checkable: false
                    checked: index === chooser.current
                    onClicked: chooser.picked(index)
                }
            }
        }
    }

    // A labelled integer; Enter or leaving the field commits it.
    component NumberField: Row {
        id: field
        property string label: ""
        property int value: 0
        signal committed(int value)
        spacing: 2
        SkinLabel {
            anchors.verticalCenter: parent.verticalCenter
            text: field.label
            role: "label"
        }
        SkinTextField {
            width: 44
            height: 20
            text: String(field.value)
            validator: IntValidator { bottom: -1; top: 16383 }
            onEditingFinished: {
                var v = parseInt(text)
                if (!isNaN(v) && v !== field.value)
                    field.committed(v)
            }
        }
    }
}
