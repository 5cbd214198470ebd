import QtQuick
import QtQuick.Controls
import "../common"

// What a BindingTable shows (`table`: the BindingTable, which owns the model, the column order and widths and the
// row selection): a header whose sections move when dragged and resize at their right edge, rows of 17 px without
// a grid, whole rows selected (Ctrl toggles a row, Shift extends), a double click edits a cell in place (Enter
// writes it, Escape leaves it). The skin's scroll bars lie over the rows' edges.
Rectangle {
    id: root
    objectName: "bindingTableView"

    property QtObject table: null
    readonly property int rowHeight: table ? table.rowHeight : 17
    readonly property int headerHeight: 20
    readonly property int layoutRevision: table ? table.layoutRevision : 0
    property int selectionRevision: 0
    // The cell edited in place (view column), -1 when none.
    property int editRow: -1
    property int editColumn: -1
    // The header section being moved, and where it would go.
    property int movingColumn: -1
    property int moveTarget: -1

    color: Skin.panel
    clip: true

    function columnWidth(column) {
        return table ? table.columnWidth(column) : 80
    }
    function columnX(column) {
        var x = 0
        for (var c = 0; c < column; ++c)
            x += columnWidth(c)
        return x
    }
    function columnAt(x) {
        var left = 0
        for (var c = 0; c < 5; ++c) {
            left += columnWidth(c)
            if (x < left)
                return c
        }
        return 4
    }

    onLayoutRevisionChanged: view.forceLayout()
    Connections {
        target: root.table
        ignoreUnknownSignals: true
        function onSelectionChanged() { root.selectionRevision++ }
        function onModelChanged() { root.editRow = -1 }
    }

    Rectangle {
        id: header
        objectName: "bindingTableHeader"
        visible: root.table !== null && root.table.headerVisible
        width: parent.width
        height: visible ? root.headerHeight : 0
        color: Skin.raised
        clip: true

        Row {
            x: -view.contentX
            Repeater {
                model: 5
                Item {
                    id: section
                    objectName: "bindingHeader_" + index
                    width: root.columnWidth(index) + root.layoutRevision * 0
                    height: header.height
                    SkinLabel {
                        anchors.left: parent.left
                        anchors.leftMargin: 6
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.table && root.table.viewModel && root.layoutRevision >= 0
                              ? String(root.table.viewModel.headerData(index, Qt.Horizontal)) : ""
                        role: "label"
                        elide: Text.ElideRight
                        font.bold: true
                    }
                    Rectangle {
                        anchors.right: parent.right
                        width: 1
                        height: parent.height
                        color: Skin.line
                    }
                    Rectangle {
                        anchors.left: parent.left
                        width: 2
                        height: parent.height
                        color: Skin.accent
                        visible: root.movingColumn >= 0 && root.moveTarget === index && root.movingColumn !== index
                    }
                    MouseArea {
                        anchors.fill: parent
                        anchors.rightMargin: 4
                        cursorShape: root.movingColumn >= 0 ? Qt.ClosedHandCursor : Qt.ArrowCursor
                        onPressed: root.movingColumn = index
                        onPositionChanged: function(mouse) {
                            var p = mapToItem(header, mouse.x, mouse.y)
                            root.moveTarget = root.columnAt(p.x + view.contentX)
                        }
                        onReleased: {
                            if (root.table && root.moveTarget >= 0 && root.moveTarget !== root.movingColumn)
                                root.table.moveColumn(root.movingColumn, root.moveTarget)
                            root.movingColumn = -1
                            root.moveTarget = -1
                        }
                    }
                    MouseArea {
                        objectName: "bindingHeaderResize_" + index
                        anchors.right: parent.right
                        width: 6
                        height: parent.height
                        cursorShape: Qt.SplitHCursor
                        property real startX: 0
                        property real startWidth: 0
                        onPressed: function(mouse) {
                            startX = mapToItem(header, mouse.x, 0).x
                            startWidth = root.columnWidth(index)
                        }
                        onPositionChanged: function(mouse) {
                            if (pressed && root.table)
                                root.table.resizeColumn(index, startWidth + mapToItem(header, mouse.x, 0).x - startX)
                        }
                    }
                }
            }
        }
    }

    TableView {
        id: view
        objectName: "bindingTableRows"
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: root.table ? root.table.viewModel : null
        // The columns' own sum: the view's estimate ran ahead of the five columns and showed a sideways bar.
        contentWidth: root.columnX(5) + root.layoutRevision * 0
        columnWidthProvider: function(column) { return root.columnWidth(column) }
        rowHeightProvider: function(row) { return root.rowHeight }

        delegate: Rectangle {
            id: cell
            required property int row
            required property int column
            required property var display
            readonly property bool selected: root.selectionRevision >= 0 && root.table !== null && root.table.isRowSelected(row)
            readonly property bool editing: root.editRow === row && root.editColumn === column
            implicitHeight: root.rowHeight
            color: selected ? Skin.alpha(Skin.accent, 0.45) : row % 2 === 0 ? "transparent" : Skin.alpha(Skin.raised, 0.4)

            SkinLabel {
                anchors.fill: parent
                anchors.leftMargin: 6
                anchors.rightMargin: 4
                verticalAlignment: Text.AlignVCenter
                text: cell.display === undefined || cell.display === null ? "" : String(cell.display)
                elide: Text.ElideRight
                visible: !cell.editing
                font.pixelSize: Skin.fontSmall
            }
            TextInput {
                id: editor
                objectName: "bindingCellEditor"
                anchors.fill: parent
                anchors.leftMargin: 6
                verticalAlignment: Text.AlignVCenter
                visible: cell.editing
                color: Skin.text
                font.pixelSize: Skin.fontSmall
                selectByMouse: true
                validator: IntValidator { bottom: -1; top: 127 }
                onVisibleChanged: if (visible) { text = String(cell.display); selectAll(); forceActiveFocus() }
                onAccepted: {
                    if (root.table)
                        root.table.edit(cell.row, cell.column, parseInt(text))
                    root.editRow = -1
                }
                Keys.onEscapePressed: root.editRow = -1
            }
            MouseArea {
                anchors.fill: parent
                enabled: !cell.editing
                onClicked: function(mouse) {
                    if (root.table)
                        root.table.forceActiveFocus()
                    if (root.table)
                        root.table.selectRow(cell.row, (mouse.modifiers & Qt.ControlModifier) !== 0,
                                             (mouse.modifiers & Qt.ShiftModifier) !== 0)
                }
                onDoubleClicked: {
                    // The action column is chosen by learning, not typed.
                    if (root.table && root.table.modelColumn(cell.column) !== 0) {
                        root.editRow = cell.row
                        root.editColumn = cell.column
                    }
                }
            }
        }
    }

    SkinScrollBar {
        id: vbar
        anchors.top: header.bottom
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 10
        z: 2
        width: 10
        flickable: view
    }
    SkinScrollBar {
        id: hbar
        objectName: "bindingTableHorizontalBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.bottom: parent.bottom
        z: 2
        height: 10
        orientation: Qt.Horizontal
        flickable: view
    }
}
