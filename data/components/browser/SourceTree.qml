import QtQuick
import "../common"

// The browser's tree of sources, made by TreeBrowser (`browser`), which owns the selection and answers for clicks,
// keys, renames, drags and drops. Items indent by 20 px a level and take their text colour from the model; the
// selected items show in the accent; the arrow (or a double click) opens an item. A new collection's name opens
// for editing here. The functions below are the browser's handles on the view.
Rectangle {
    id: root
    objectName: "sourceTree"

    property QtObject browser: null
    readonly property int rowHeight: 22
    readonly property int indentation: 20
    readonly property int selectionRevision: browser ? browser.selectionRevision : 0
    // The row a drag hovers.
    property int dropRow: -1
    property bool dropAccepted: false

    color: Skin.panel
    focus: true
    clip: true

    function rowOfIndex(index) {
        if (!index || !index.valid)
            return -1
        var cell = tree.cellAtIndex(index)
        return cell.y
    }
    function visibleRowCount() {
        return tree.rows
    }
    function indexAtRow(row) {
        return tree.modelIndex(Qt.point(0, row))
    }
    function isIndexExpanded(index) {
        var row = rowOfIndex(index)
        return row >= 0 && tree.isExpanded(row)
    }
    function setIndexExpanded(index, expand) {
        if (!index || !index.valid)
            return false
        if (expand)
            tree.expandToIndex(index)
        var row = rowOfIndex(index)
        if (row < 0)
            return false
        if (expand)
            tree.expand(row)
        else
            tree.collapse(row)
        return true
    }
    function positionAtIndex(index) {
        var row = rowOfIndex(index)
        if (row >= 0)
            tree.positionViewAtRow(row, TableView.Contain)
        return row
    }
    function indexAtPoint(x, y) {
        var p = tree.contentItem.mapFromItem(root, x, y)
        var cell = tree.cellAtPosition(p, true)
        return tree.modelIndex(Qt.point(0, cell.y < 0 ? -1 : cell.y))
    }
    function scrollBy(dx, dy) {
        var maxY = Math.max(0, tree.contentHeight - tree.height)
        var maxX = Math.max(0, tree.contentWidth - tree.width)
        tree.contentY = Math.max(0, Math.min(maxY, tree.contentY + dy))
        tree.contentX = Math.max(0, Math.min(maxX, tree.contentX + dx))
        return tree.contentY
    }
    function setDropIndex(index, accepted) {
        dropRow = rowOfIndex(index)
        dropAccepted = accepted
        return dropRow
    }

    TreeView {
        id: tree
        objectName: "sourceTreeView"
        anchors.fill: parent
        anchors.rightMargin: verticalBar.visible && verticalBar.enabled ? verticalBar.width : 0
        clip: true
        model: root.browser ? root.browser.treeModel : null
        boundsBehavior: Flickable.StopAtBounds
        keyNavigationEnabled: false
        pointerNavigationEnabled: false
        columnWidthProvider: function(column) { return Math.max(tree.width, 1) }
        rowHeightProvider: function(row) { return root.rowHeight }

        onExpanded: function(row, depth) {
            if (root.browser)
                root.browser.expanded(tree.modelIndex(Qt.point(0, row)))
        }
        onCollapsed: function(row, recursively) {
            if (root.browser)
                root.browser.collapsed(tree.modelIndex(Qt.point(0, row)))
        }
        onWidthChanged: Qt.callLater(tree.forceLayout)

        delegate: Rectangle {
            id: item
            required property TreeView treeView
            required property bool isTreeNode
            required property bool expanded
            required property bool hasChildren
            required property int depth
            required property int row
            required property int column
            required property var display
            required property var foreground

            // (A reused delegate may keep its row for another item: the text and depth count too.)
            readonly property var modelIndex: (root.selectionRevision, display, depth, tree.modelIndex(Qt.point(0, row)))
            readonly property bool selected: root.selectionRevision >= 0 && root.browser !== null && root.browser.isSelected(modelIndex)
            readonly property bool editing: root.browser !== null && root.browser.editingIndex.valid && root.browser.isEditing(modelIndex)
            readonly property bool dropTarget: root.dropRow === row

            objectName: "treeItem_" + String(display)
            implicitWidth: tree.width
            implicitHeight: root.rowHeight
            color: selected ? Skin.accent : mouse.containsMouse ? Skin.raised : "transparent"
            border.width: dropTarget ? 1 : 0
            border.color: root.dropAccepted ? Skin.play : Skin.alert
            // A delegate taken from the view's pool for the row being named gives its editor the keys again: it may
            // come back visible, and its editor then sees no change that would open it.
            TableView.onReused: if (editing) Qt.callLater(nameEditor.open)

            Text {
                id: arrow
                objectName: "expandArrow"
                x: 4 + item.depth * root.indentation
                width: 14
                anchors.verticalCenter: parent.verticalCenter
                visible: item.hasChildren
                text: item.expanded ? "\u25BE" : "\u25B8"
                color: item.selected ? "#ffffff" : Skin.textDim
                font.pixelSize: Skin.fontBody
            }
            Text {
                id: label
                x: arrow.x + 18
                width: parent.width - x - 6
                anchors.verticalCenter: parent.verticalCenter
                visible: !item.editing
                text: item.display === undefined || item.display === null ? "" : String(item.display)
                color: item.selected ? "#ffffff" : item.foreground !== undefined && item.foreground !== null ? item.foreground : Skin.text
                font.family: Skin.fontFamily
                font.pixelSize: item.depth === 0 ? Skin.fontBody : 12
                font.bold: item.depth === 0
                elide: Text.ElideRight
            }
            Rectangle {
                visible: item.editing
                x: label.x - 3
                width: label.width + 3
                height: parent.height - 4
                anchors.verticalCenter: parent.verticalCenter
                color: Skin.ground
                border.width: 1
                border.color: Skin.focusRing
                radius: Skin.radius

                TextInput {
                    id: nameEditor
                    objectName: "nameEditor"
                    anchors.fill: parent
                    anchors.leftMargin: 3
                    anchors.rightMargin: 3
                    verticalAlignment: TextInput.AlignVCenter
                    color: Skin.text
                    selectionColor: Skin.accent
                    font.family: Skin.fontFamily
                    font.pixelSize: 12
                    selectByMouse: true
                    property bool typed: false
                    property var editIndex: null
                    function open() {
                        if (!visible || !root.browser)
                            return
                        editIndex = root.browser.editingIndex
                        typed = false
                        text = editIndex.valid ? String(editIndex.model.data(editIndex)) : ""
                        selectAll()
                        forceActiveFocus()
                    }
                    onVisibleChanged: open()
                    // A row made while its name is being edited opens the editor at once.
                    Component.onCompleted: Qt.callLater(open)
                    onTextEdited: typed = true
                    onAccepted: finish(true)
                    Keys.onEscapePressed: finish(false)
                    // Clicking elsewhere keeps what was typed.
                    onActiveFocusChanged: if (!activeFocus && visible && typed) finish(true)
                    function finish(keep) {
                        if (!root.browser || !editIndex || !root.browser.isEditing(editIndex))
                            return
                        if (keep)
                            root.browser.renameItem(editIndex, text)
                        else
                            root.browser.cancelEditing()
                        root.forceActiveFocus()
                    }
                }
            }

            MouseArea {
                id: mouse
                property point pressPoint
                property bool dragArmed: false
                anchors.fill: parent
                hoverEnabled: true
                enabled: !item.editing
                onPressed: function(m) {
                    root.forceActiveFocus()
                    pressPoint = Qt.point(m.x, m.y)
                    dragArmed = false
                    if (item.hasChildren && m.x >= arrow.x - 2 && m.x < arrow.x + arrow.width + 2) {
                        tree.toggleExpanded(item.row)
                        return
                    }
                    if (root.browser)
                        root.browser.clickItem(item.modelIndex, m.modifiers)
                    dragArmed = true
                }
                onPositionChanged: function(m) {
                    if (pressed && dragArmed && Math.abs(m.x - pressPoint.x) + Math.abs(m.y - pressPoint.y) > 6) {
                        dragArmed = false
                        if (root.browser)
                            root.browser.startItemDrag(item.modelIndex)
                    }
                }
                onReleased: dragArmed = false
                onDoubleClicked: function(m) {
                    if (item.hasChildren)
                        tree.toggleExpanded(item.row)
                    if (root.browser)
                        root.browser.doubleClicked(item.modelIndex)
                }
            }
        }
    }

    SkinScrollBar {
        id: verticalBar
        flickable: tree
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: 10
        enabled: root.browser === null || root.browser.verticalScrollBarEnabled
        opacity: enabled ? 1 : 0
    }
}
