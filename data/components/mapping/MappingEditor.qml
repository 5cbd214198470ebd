import QtQuick
import IXO 1.0
import "../common"

// A controller's mappings, shown under its expanded row in the controller window (`mappingListModel`, the row's
// MappingListModel; null shows nothing but the add row): per mapping its name, the selected mark (the mapping the
// controller uses), lock, duplicate, remove and expand. An expanded mapping shows its bindings (BindingTable; a
// double click edits a cell, Delete removes the selected rows' actions) and its controller's layers (LayerList).
Column {
    id: root
    objectName: "mappingEditor"

    property var mappingListModel: null
    property color accentColor: Skin.accent
    property int revision: 0

    spacing: 4
    width: 440

    Connections {
        target: root.mappingListModel
        ignoreUnknownSignals: true
        function onModelReset() { root.revision++ }
        function onDataChanged() { root.revision++ }
        function onRowsInserted() { root.revision++ }
        function onRowsRemoved() { root.revision++ }
    }

    Repeater {
        objectName: "mappingRows"
        model: root.mappingListModel
        Column {
            id: mapping
            objectName: "mapping_" + index
            required property int index
            required property var model
            readonly property bool expanded: model.expanded === true
            readonly property bool locked: model.locked === true
            width: root.width
            spacing: 4

            Rectangle {
                width: parent.width
                height: 30
                radius: Skin.radius
                color: mapping.model.selected === true ? Skin.alpha(root.accentColor, 0.22) : Skin.alpha(Skin.raised, 0.5)
                border.width: 1
                border.color: mapping.model.selected === true ? Skin.alpha(root.accentColor, 0.8) : Skin.line

                MouseArea {
                    anchors.fill: parent
                    onClicked: if (root.mappingListModel) root.mappingListModel.setSelected(mapping.index, true)
                }
                SkinButton {
                    id: expand
                    objectName: "expandMapping"
                    x: 4
                    anchors.verticalCenter: parent.verticalCenter
                    width: 22
                    height: 22
                    icon: mapping.expanded ? "chevron-down" : "right"
                    onClicked: if (root.mappingListModel) root.mappingListModel.setExpanded(mapping.index, !mapping.expanded)
                }
                SkinLabel {
                    anchors.left: expand.right
                    anchors.leftMargin: 6
                    anchors.right: tools.left
                    anchors.verticalCenter: parent.verticalCenter
                    text: mapping.model.name !== undefined ? mapping.model.name : ""
                    font.bold: mapping.model.selected === true
                    elide: Text.ElideRight
                }
                Row {
                    id: tools
                    anchors.right: parent.right
                    anchors.rightMargin: 4
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 3
                    SkinToggle {
                        objectName: "lockMapping"
                        width: 24
                        height: 22
                        glyph: "layout-locked"
                        checkable: false
                        checked: mapping.locked
                        onClicked: if (root.mappingListModel) root.mappingListModel.toggleLocked(mapping.index)
                    }
                    SkinButton {
                        objectName: "duplicateMapping"
                        width: 24
                        height: 22
                        icon: "document"
                        onClicked: if (root.mappingListModel) root.mappingListModel.duplicate(mapping.index, (mapping.model.name || "mapping") + " copy")
                    }
                    SkinButton {
                        objectName: "removeMapping"
                        width: 24
                        height: 22
                        icon: "delete"
                        enabled: !mapping.locked
                        onClicked: if (root.mappingListModel) root.mappingListModel.remove(mapping.index)
                    }
                }
            }

            Loader {
                objectName: "mappingDetails"
                active: mapping.expanded
                width: parent.width
                sourceComponent: Column {
                    spacing: 6
                    width: mapping.width
                    BindingTable {
                        id: bindings
                        objectName: "bindingTable"
                        width: parent.width
                        height: 160
                        model: root.mappingListModel ? root.mappingListModel.getBindInTableModel(mapping.index) : null
                        Keys.onDeletePressed: {
                            var rows = selectedRows()
                            for (var i = rows.length - 1; i >= 0; --i)
                                if (model && !mapping.locked)
                                    model.remove(rows[i])
                        }
                    }
                    SkinLabel {
                        text: "Layers"
                        role: "label"
                    }
                    LayerList {
                        width: parent.width
                        accentColor: root.accentColor
                        layerModel: root.mappingListModel ? root.mappingListModel.getControlLayerModel(mapping.index) : null
                    }
                }
            }
        }
    }

    Row {
        spacing: 6
        SkinTextField {
            id: newName
            objectName: "newMappingName"
            width: 160
            height: 24
            placeholderText: "Mapping name"
        }
        SkinButton {
            objectName: "addMapping"
            height: 24
            text: "Add mapping"
            enabled: root.mappingListModel !== null && newName.text !== ""
            onClicked: {
                root.mappingListModel.add(newName.text)
                newName.text = ""
            }
        }
    }
}
