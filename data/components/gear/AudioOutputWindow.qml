import QtQuick
import "../common"

// A gear's output window: where each of the gear's outputs plays. Above, the sound devices (rows: the device's name
// and its channel count) by the gear's outputs (columns: "Master", and "AUX", "Headphones" for the mixer); a cell
// switches the output on that device and picks its left and right device channels. Below, "Into gear": the other
// gears' inputs (the mixer, the effects units), one choice per output; feeding a gear takes the output off the
// sound devices.
//
// The gear window writes both models after the window opens; until then (and with models that have no rows) the
// window says what to do. The models change their cells themselves; this window only asks and then shows what they
// answer. A toggle writes the device model and tells the gear window to store the routing
// ("OUTPUT_CHANGE_NOTIFICATION"); a channel choice goes to the gear window as "ACTION_OUTPUT_CHANGE" with
// "row,column,right,channel" (the channel counted from 1); an internal choice writes the internal model and tells the
// gear window as well.
WindowFrame {
    id: root

    property var externalOutputModel: null
    property var internalOutputModel: null
    // Bumped on every change of either model; the cells read the models again.
    property int revision: 0

    readonly property int nameWidth: 236
    readonly property int cellWidth: 196
    readonly property int pad: 12
    readonly property var outputNames: {
        root.revision
        var names = externalOutputModel ? externalOutputModel.getOutputNames() : []
        return names.length > 0 ? names : ["Master"]
    }
    readonly property int deviceCount: {
        root.revision
        return externalOutputModel ? externalOutputModel.rowCount() : 0
    }
    readonly property int internalCount: {
        root.revision
        return internalOutputModel ? internalOutputModel.rowCount() : 0
    }
    readonly property int internalColumns: {
        root.revision
        return internalOutputModel ? Math.min(internalOutputModel.columnCount(), outputNames.length) : 0
    }

    function deviceName(row) {
        return externalOutputModel ? String(externalOutputModel.data(externalOutputModel.index(row, 0), 34)) : ""
    }
    function internalName(row) {
        return internalOutputModel ? String(internalOutputModel.data(internalOutputModel.index(row, 0), 34)) : ""
    }
    function selectDevice(row, column, on) {
        if (!externalOutputModel)
            return
        externalOutputModel.setSelectedOutput(row, column, on)
        actionPerformed("OUTPUT_CHANGE_NOTIFICATION", null)
    }
    function chooseChannel(row, column, right, channel) {
        actionPerformed("ACTION_OUTPUT_CHANGE", row + "," + column + "," + (right ? 1 : 0) + "," + channel)
    }
    // Row -1: feed no gear (the output stays on the sound devices it plays on).
    function chooseInternal(row, column) {
        if (!internalOutputModel)
            return
        if (row >= 0) {
            internalOutputModel.setSelectedOutput(row, column, true)
        } else {
            for (var r = 0; r < internalOutputModel.rowCount(); ++r) {
                if (internalOutputModel.isOutputSelected(r, column))
                    internalOutputModel.setSelectedOutput(r, column, false)
            }
        }
        actionPerformed("OUTPUT_CHANGE_NOTIFICATION", null)
    }

    title: "Output"
    minWidth: 420
    minHeight: 220
    width: Math.max(minWidth, pad * 2 + nameWidth + outputNames.length * cellWidth)
    // Long device lists scroll inside a window that stays on a 768-pixel screen.
    height: Math.max(minHeight, Math.min(body.implicitHeight + 4, 640) + Skin.titleHeight + 2)

    Connections {
        target: root.externalOutputModel
        ignoreUnknownSignals: true
        function onModelReset() { root.revision++ }
        function onDataChanged() { root.revision++ }
        function onSelectedOutputChanged() { root.revision++ }
        function onLeftChannelChanged() { root.revision++ }
        function onRightChannelChanged() { root.revision++ }
    }
    Connections {
        target: root.internalOutputModel
        ignoreUnknownSignals: true
        function onModelReset() { root.revision++ }
        function onDataChanged() { root.revision++ }
        function onSelectedOutputChanged() { root.revision++ }
        function onRowsInserted() { root.revision++ }
        function onRowsRemoved() { root.revision++ }
    }

    component SectionTitle: Item {
        property alias text: label.text
        property alias detail: detailLabel.text
        width: parent ? parent.width : 0
        height: 30
        SkinLabel {
            id: label
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 6
            role: "title"
            font.pixelSize: Skin.fontBody
            font.bold: true
        }
        SkinLabel {
            id: detailLabel
            anchors.left: label.right
            anchors.leftMargin: 8
            anchors.baseline: label.baseline
            role: "label"
        }
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Skin.line }
    }

    component EmptyNote: Rectangle {
        property alias text: note.text
        width: parent ? parent.width : 0
        height: 44
        radius: Skin.radius
        color: Skin.alpha(Skin.ground, 0.6)
        border.width: 1
        border.color: Skin.line
        Row {
            anchors.centerIn: parent
            spacing: 8
            SkinIcon { anchors.verticalCenter: parent.verticalCenter; name: "warning"; size: 16; color: Skin.cue }
            SkinLabel { id: note; anchors.verticalCenter: parent.verticalCenter; dim: true }
        }
    }

    Flickable {
        id: scroller
        objectName: "scroller"
        anchors.fill: parent
        contentWidth: width
        contentHeight: body.implicitHeight + 4
        interactive: contentHeight > height
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: body
            x: root.pad
            y: 4
            width: root.width - 2 * root.pad
            spacing: 6

            SectionTitle { text: "Sound devices"; detail: root.deviceCount > 0 ? root.deviceCount + (root.deviceCount === 1 ? " device" : " devices") : "" }

            EmptyNote {
                objectName: "noDeviceNote"
                visible: root.deviceCount === 0
                text: "No sound device found: check the audio settings"
            }

            // Column heads: the gear's outputs.
            Row {
                visible: root.deviceCount > 0
                height: 20
                Item { width: root.nameWidth; height: 1 }
                Repeater {
                    model: root.outputNames
                    SkinLabel {
                        width: root.cellWidth
                        text: modelData
                        role: "label"
                        font.bold: true
                        font.capitalization: Font.AllUppercase
                    }
                }
            }

            Repeater {
                objectName: "deviceRows"
                model: root.deviceCount
                Rectangle {
                    id: deviceRow
                    readonly property int row: index
                    readonly property int channels: {
                        root.revision
                        return root.externalOutputModel ? Math.max(1, root.externalOutputModel.getChannelCount(row, 0)) : 2
                    }
                    width: body.width
                    height: 66
                    radius: Skin.radius
                    color: row % 2 === 0 ? Skin.alpha(Skin.raised, 0.55) : "transparent"

                    Column {
                        x: 8
                        width: root.nameWidth - 16
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        SkinLabel {
                            width: parent.width
                            text: { root.revision; return root.deviceName(deviceRow.row) }
                            elide: Text.ElideRight
                            font.bold: true
                        }
                        SkinLabel {
                            text: deviceRow.channels + (deviceRow.channels === 1 ? " channel" : " channels")
                            role: "label"
                        }
                    }

                    Row {
                        x: root.nameWidth
                        anchors.verticalCenter: parent.verticalCenter
                        Repeater {
                            model: root.outputNames.length
                            Item {
                                id: cell
                                readonly property int column: index
                                readonly property bool selected: {
                                    root.revision
                                    return root.externalOutputModel ? root.externalOutputModel.isOutputSelected(deviceRow.row, column) : false
                                }
                                width: root.cellWidth
                                height: 56

                                SkinToggle {
                                    objectName: "toggle_" + deviceRow.row + "_" + cell.column
                                    width: parent.width - 12
                                    height: 24
                                    checkable: false
                                    checked: cell.selected
                                    accentColor: root.color
                                    glyph: cell.selected ? "check" : "menu-output"
                                    text: cell.selected ? "Playing here" : "Play here"
                                    onClicked: root.selectDevice(deviceRow.row, cell.column, !cell.selected)
                                }
                                Row {
                                    y: 30
                                    spacing: 8
                                    ChannelChooser {
                                        objectName: "left_" + deviceRow.row + "_" + cell.column
                                        width: (cell.width - 20) / 2
                                        side: "L"
                                        count: deviceRow.channels
                                        channel: { root.revision; return root.externalOutputModel ? root.externalOutputModel.getSelectedLeftChannel(deviceRow.row, cell.column) + 1 : 1 }
                                        onChosen: function(channel) { root.chooseChannel(deviceRow.row, cell.column, false, channel) }
                                    }
                                    ChannelChooser {
                                        objectName: "right_" + deviceRow.row + "_" + cell.column
                                        width: (cell.width - 20) / 2
                                        side: "R"
                                        count: deviceRow.channels
                                        channel: { root.revision; return root.externalOutputModel ? root.externalOutputModel.getSelectedRightChannel(deviceRow.row, cell.column) + 1 : 2 }
                                        onChosen: function(channel) { root.chooseChannel(deviceRow.row, cell.column, true, channel) }
                                    }
                                }
                            }
                        }
                    }
                }
            }

            SectionTitle { text: "Into gear"; detail: "instead of the sound devices" }

            EmptyNote {
                objectName: "noInternalNote"
                visible: root.internalCount === 0 || root.internalColumns === 0
                text: "No mixer or effects unit to feed: add one to the layout"
            }

            Row {
                objectName: "internalChoices"
                visible: !(root.internalCount === 0 || root.internalColumns === 0)
                x: root.nameWidth
                Repeater {
                    model: root.internalColumns
                    Column {
                        id: internalColumn
                        readonly property int column: index
                        readonly property int chosenRow: {
                            root.revision
                            if (!root.internalOutputModel)
                                return -1
                            for (var r = 0; r < root.internalCount; ++r) {
                                if (root.internalOutputModel.isOutputSelected(r, column))
                                    return r
                            }
                            return -1
                        }
                        width: root.cellWidth
                        spacing: 2
                        SkinLabel {
                            height: 20
                            text: root.outputNames[internalColumn.column]
                            role: "label"
                            font.bold: true
                            font.capitalization: Font.AllUppercase
                        }
                        SkinRadio {
                            objectName: "internal_none_" + internalColumn.column
                            width: root.cellWidth - 12
                            text: "None (sound devices)"
                            checked: internalColumn.chosenRow === -1
                            accentColor: root.color
                            onSelected: {
                                root.chooseInternal(-1, internalColumn.column)
                                checked = Qt.binding(function() { return internalColumn.chosenRow === -1 })
                            }
                        }
                        Repeater {
                            model: root.internalCount
                            SkinRadio {
                                objectName: "internal_" + index + "_" + internalColumn.column
                                width: root.cellWidth - 12
                                text: { root.revision; return root.internalName(index) }
                                checked: internalColumn.chosenRow === index
                                accentColor: root.color
                                onSelected: {
                                    root.chooseInternal(index, internalColumn.column)
                                    checked = Qt.binding(function() { return internalColumn.chosenRow === index })
                                }
                            }
                        }
                    }
                }
            }

            Item { width: 1; height: 6 }
        }
    }

    SkinScrollBar {
        anchors.right: parent.right
        anchors.rightMargin: 1
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        flickable: scroller
    }
}
