import QtQuick
import "../common"

// The browser's track table, made by LibraryTableBrowser (`browser`), which owns the model, the column layout and
// the row selection. Rows of 20 px alternate; the selected rows show in the accent. The header sorts on a click
// (the indicator shows the order), moves a column when a section is dragged and resizes it at a section's right
// edge; a right click asks for the column chooser. The rating column draws dots; over a rated row's dots the
// pointer shows what a click would set. A double click edits BPM or Key in place. A drag from a row carries the
// selected tracks. The keys go to the browser (arrows, pages, Delete).
Rectangle {
    id: root
    objectName: "trackTable"

    property QtObject browser: null
    readonly property int rowHeight: 20
    readonly property int headerHeight: 22
    readonly property int ratingColumn: 15

    // What a cell shows: a number that is not known (year, track number, tempo or length 0) shows nothing; a tempo
    // shows two decimals.
    function cellText(modelColumn, value) {
        if (value === undefined || value === null)
            return ""
        if (modelColumn === 6 || modelColumn === 8 || modelColumn === 12) {
            var number = Number(value)
            if (!(number > 0))
                return ""
            return modelColumn === 12 ? number.toFixed(2) : String(value)
        }
        if (modelColumn === 10 && (String(value) === "0:00" || String(value) === ""))
            return ""
        return String(value)
    }
    readonly property int dotCell: 18
    readonly property int columnRevision: browser ? browser.columnRevision : 0
    readonly property int selectionRevision: browser ? browser.selectionRevision : 0

    // The rating cell under the pointer (-1: none) and the dots it shows.
    property int hoverRow: -1
    property int hoverStars: 0
    // The cell edited in place (model column), -1 when none.
    property int editRow: -1
    property int editColumn: -1
    // The header section being moved, and where it would go.
    property int movingColumn: -1
    property int moveTarget: -1

    color: Skin.panel
    focus: true
    clip: true

    function columnWidth(viewColumn) {
        return browser ? browser.columnWidth(viewColumn) : 100
    }
    // The x of a view column in the table's content.
    function columnX(viewColumn) {
        var x = 0
        for (var c = 0; c < viewColumn; ++c)
            x += columnWidth(c)
        return x
    }
    // The cell at a point of `item`: {row, column, x} (column = view column, x inside the cell), row -1 for none.
    function cellAt(item, px, py) {
        var p = table.contentItem.mapFromItem(item, px, py)
        var cell = table.cellAtPosition(p, true)
        if (cell.y < 0 || cell.x < 0)
            return { row: -1, column: -1, x: 0 }
        return { row: cell.y, column: cell.x, x: p.x - columnX(cell.x) }
    }
    function committedRating(row) {
        if (!browser || !browser.model)
            return 0
        var v = browser.viewModel.data(browser.viewModel.index(row, browser.viewColumn(ratingColumn)))
        return v === undefined ? 0 : Number(v)
    }
    function scrollToRow(row) {
        if (row >= 0 && row < table.rows)
            table.positionViewAtRow(row, TableView.Contain)
    }

    onColumnRevisionChanged: {
        table.forceLayout()
    }
    onHeightChanged: if (browser) browser.setPageRows(Math.max(1, Math.floor(table.height / rowHeight) - 1))
    onBrowserChanged: if (browser) browser.setPageRows(Math.max(1, Math.floor(table.height / rowHeight) - 1))

    Connections {
        target: root.browser
        function onScrollToRowRequested(row) { root.scrollToRow(row) }
        function onModelChanged() { root.editRow = -1 }
    }

    // Header ---------------------------------------------------------------------------------------------------------
    Rectangle {
        id: header
        objectName: "trackTableHeader"
        x: 0
        width: parent.width
        height: root.headerHeight
        color: Skin.raised
        clip: true
        z: 2

        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Skin.line
        }

        Item {
            x: -table.contentX
            height: parent.height
            width: table.contentWidth

            Repeater {
                model: Math.max(0, table.columns)
                delegate: Item {
                    id: section
                    required property int index
                    readonly property int modelColumn: root.columnRevision >= 0 && root.browser ? root.browser.modelColumn(index) : index
                    readonly property bool sorted: root.browser !== null && root.browser.sortColumn === modelColumn
                    objectName: "headerSection" + index
                    x: root.columnRevision >= 0 ? root.columnX(index) : 0
                    width: root.columnRevision >= 0 ? root.columnWidth(index) : 0
                    height: header.height
                    visible: width > 0
                    opacity: root.movingColumn === index ? 0.5 : 1

                    Text {
                        anchors.left: parent.left
                        anchors.leftMargin: 6
                        anchors.right: indicator.visible ? indicator.left : parent.right
                        anchors.rightMargin: 4
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.browser && root.browser.viewModel ? (root.columnRevision, String(root.browser.viewModel.headerData(section.index, Qt.Horizontal))) : ""
                        color: section.sorted ? Skin.text : Skin.textDim
                        font.family: Skin.fontFamily
                        font.pixelSize: Skin.fontSmall
                        font.bold: section.sorted
                        elide: Text.ElideRight
                    }
                    Text {
                        id: indicator
                        objectName: "sortIndicator"
                        visible: section.sorted && section.width > 30
                        anchors.right: parent.right
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.browser && root.browser.sortOrder === Qt.DescendingOrder ? "\u25BE" : "\u25B4"
                        color: Skin.accent
                        font.pixelSize: Skin.fontBody
                    }
                    Rectangle {
                        anchors.right: parent.right
                        anchors.top: parent.top
                        anchors.bottom: parent.bottom
                        anchors.margins: 4
                        width: 1
                        color: Skin.line
                    }
                    Rectangle {
                        // Where a moved section would land.
                        visible: root.movingColumn >= 0 && root.moveTarget === section.index && root.movingColumn !== section.index
                        x: root.moveTarget < root.movingColumn ? 0 : parent.width - 2
                        width: 2
                        height: parent.height
                        color: Skin.accent
                    }

                    MouseArea {
                        id: sectionMouse
                        property real pressX: 0
                        property bool moving: false
                        anchors.fill: parent
                        anchors.rightMargin: 5
                        acceptedButtons: Qt.LeftButton | Qt.RightButton
                        preventStealing: true
                        onPressed: function(mouse) {
                            pressX = mouse.x
                            moving = false
                        }
                        onPositionChanged: function(mouse) {
                            if (!pressed || !(pressedButtons & Qt.LeftButton))
                                return
                            if (!moving && Math.abs(mouse.x - pressX) > 8) {
                                moving = true
                                root.movingColumn = section.index
                            }
                            if (moving) {
                                var p = mapToItem(header, mouse.x, mouse.y)
                                root.moveTarget = root.sectionAt(p.x + table.contentX)
                            }
                        }
                        onReleased: function(mouse) {
                            if (mouse.button === Qt.RightButton) {
                                if (root.browser)
                                    root.browser.columnSelectionMenuRequested()
                            } else if (moving) {
                                if (root.browser && root.moveTarget >= 0)
                                    root.browser.moveColumn(section.index, root.moveTarget)
                            } else if (root.browser) {
                                root.browser.sortByViewColumn(section.index)
                            }
                            moving = false
                            root.movingColumn = -1
                            root.moveTarget = -1
                        }
                        onCanceled: {
                            moving = false
                            root.movingColumn = -1
                            root.moveTarget = -1
                        }
                    }
                    MouseArea {
                        // The section's right edge resizes it.
                        property real pressX: 0
                        property real startWidth: 0
                        objectName: "resizeHandle"
                        anchors.right: parent.right
                        anchors.rightMargin: -3
                        width: 8
                        height: parent.height
                        cursorShape: Qt.SizeHorCursor
                        preventStealing: true
                        onPressed: function(mouse) {
                            pressX = mapToItem(header, mouse.x, 0).x
                            startWidth = section.width
                        }
                        onPositionChanged: function(mouse) {
                            if (pressed && root.browser)
                                root.browser.resizeColumn(section.index, startWidth + mapToItem(header, mouse.x, 0).x - pressX)
                        }
                    }
                }
            }
        }
    }

    // The view column under a content x (the last one past the end).
    function sectionAt(contentX) {
        var x = 0
        for (var c = 0; c < table.columns; ++c) {
            x += columnWidth(c)
            if (contentX < x)
                return c
        }
        return table.columns - 1
    }

    // Rows -----------------------------------------------------------------------------------------------------------
    TableView {
        id: table
        objectName: "trackTableView"
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        // The scroll bars lie over the rows' ends: the last row and column can still scroll clear of them.
        rightMargin: 10
        bottomMargin: 10
        clip: true
        model: root.browser ? root.browser.viewModel : null
        boundsBehavior: Flickable.StopAtBounds
        flickableDirection: Flickable.AutoFlickIfNeeded
        alternatingRows: true
        keyNavigationEnabled: false
        pointerNavigationEnabled: false
        reuseItems: true
        rowHeightProvider: function(row) { return root.rowHeight }
        columnWidthProvider: function(column) { return root.columnWidth(column) }

        delegate: Rectangle {
            id: cell
            required property int row
            required property int column
            required property var display
            required property int modelColumn
            readonly property bool selected: root.selectionRevision >= 0 && root.browser !== null && root.browser.isRowSelected(row)
            readonly property bool isRating: modelColumn === root.ratingColumn
            readonly property bool hovering: isRating && root.hoverRow === row
            readonly property bool editing: root.editRow === row && root.editColumn === modelColumn
            readonly property int rating: isRating && display !== undefined ? Number(display) : 0
            readonly property int shownDots: hovering ? root.hoverStars : rating
            readonly property string text: root.cellText(modelColumn, display)

            objectName: "cell_" + row + "_" + modelColumn
            implicitHeight: root.rowHeight
            color: selected ? Skin.accent : row % 2 === 1 ? "#20242a" : Skin.panel

            Text {
                visible: !cell.isRating && !cell.editing
                anchors.fill: parent
                anchors.leftMargin: 6
                anchors.rightMargin: 6
                verticalAlignment: Text.AlignVCenter
                horizontalAlignment: cell.modelColumn === 12 || cell.modelColumn === 10 ? Text.AlignRight : Text.AlignLeft
                text: cell.text
                color: cell.selected ? "#ffffff" : cell.modelColumn === 0 ? Skin.text : Skin.textDim
                font.family: cell.modelColumn === 12 || cell.modelColumn === 10 ? Skin.monoFamily : Skin.fontFamily
                font.pixelSize: cell.modelColumn === 12 || cell.modelColumn === 10 ? Skin.fontSmall : 12
                elide: Text.ElideRight
            }

            // The rating dots: 18 px cells, each dot 0.375 of a cell at 0.3125 from its corner.
            Repeater {
                model: cell.isRating ? 5 : 0
                delegate: Rectangle {
                    required property int index
                    readonly property bool filled: index < cell.shownDots
                    x: index * root.dotCell + root.dotCell * 0.3125
                    y: Math.floor((cell.height - 1 - 17) / 2) + root.dotCell * 0.3125
                    width: root.dotCell * 0.375
                    height: width
                    radius: width / 2
                    antialiasing: true
                    visible: filled || cell.hovering
                    color: filled ? Qt.rgba(1, 1, 1, (cell.hovering ? 180 : 80) / 255) : "transparent"
                    border.width: filled ? 0 : 1
                    border.color: Qt.rgba(1, 1, 1, 180 / 255)
                }
            }

            TextInput {
                id: editor
                visible: cell.editing
                anchors.fill: parent
                anchors.leftMargin: 6
                anchors.rightMargin: 6
                verticalAlignment: TextInput.AlignVCenter
                color: Skin.text
                selectionColor: Skin.accent
                font.family: Skin.monoFamily
                font.pixelSize: Skin.fontSmall
                selectByMouse: true
                onVisibleChanged: {
                    if (visible) {
                        text = cell.display === undefined ? "" : String(cell.display)
                        selectAll()
                        forceActiveFocus()
                    }
                }
                onAccepted: {
                    if (root.browser)
                        root.browser.editCell(cell.row, cell.modelColumn, text)
                    root.editRow = -1
                    root.forceActiveFocus()
                }
                Keys.onEscapePressed: {
                    root.editRow = -1
                    root.forceActiveFocus()
                }
                onActiveFocusChanged: if (!activeFocus && cell.editing) root.editRow = -1
            }
            Rectangle {
                visible: cell.editing
                anchors.fill: parent
                color: "transparent"
                border.width: 1
                border.color: Skin.focusRing
            }
        }
    }

    // Pointer: selection, the rating editor, edits and the drag of tracks.
    MouseArea {
        id: rows
        objectName: "trackTableMouse"
        property bool dragArmed: false
        property bool ratingPress: false

        x: table.x
        y: table.y
        width: table.width
        height: table.height
        hoverEnabled: true
        preventStealing: true
        acceptedButtons: Qt.LeftButton

        function updateHover(mx, my) {
            var c = root.cellAt(rows, mx, my)
            if (root.browser && c.row >= 0 && root.browser.modelColumn(c.column) === root.ratingColumn && root.browser.canRate(c.row)) {
                root.hoverRow = c.row
                root.hoverStars = root.browser.starAtPosition(Math.floor(c.x), root.committedRating(c.row))
            } else {
                root.hoverRow = -1
            }
        }

        onPositionChanged: function(mouse) {
            if (pressed && dragArmed) {
                dragArmed = false
                if (root.browser)
                    root.browser.startTrackDrag()
                return
            }
            updateHover(mouse.x, mouse.y)
        }
        onEntered: updateHover(mouseX, mouseY)
        onExited: root.hoverRow = -1
        onPressed: function(mouse) {
            root.forceActiveFocus()
            dragArmed = false
            ratingPress = false
            var c = root.cellAt(rows, mouse.x, mouse.y)
            if (!root.browser || c.row < 0)
                return
            if (root.hoverRow === c.row && root.browser.modelColumn(c.column) === root.ratingColumn) {
                ratingPress = true
                return
            }
            root.browser.pressRow(c.row, mouse.modifiers)
            dragArmed = true
        }
        onReleased: function(mouse) {
            dragArmed = false
            if (!ratingPress)
                return
            ratingPress = false
            if (root.hoverRow >= 0 && root.hoverStars !== root.committedRating(root.hoverRow))
                root.browser.rateRow(root.hoverRow, root.hoverStars)
        }
        onDoubleClicked: function(mouse) {
            var c = root.cellAt(rows, mouse.x, mouse.y)
            if (!root.browser || c.row < 0)
                return
            var column = root.browser.modelColumn(c.column)
            if (root.browser.canEdit(c.row, column)) {
                root.editRow = c.row
                root.editColumn = column
            }
        }
    }

    SkinScrollBar {
        id: verticalBar
        flickable: table
        anchors.right: parent.right
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 10
        width: 10
    }
    SkinScrollBar {
        id: horizontalBar
        flickable: table
        orientation: Qt.Horizontal
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.bottom: parent.bottom
        height: 10
    }

    // An empty table says so; when the whole library is empty it offers the scan of the library folder.
    readonly property bool libraryEmpty: table.rows === 0 && typeof library !== "undefined" && library !== null
                                         && library.trackCount() === 0
    Column {
        anchors.centerIn: table
        visible: table.rows === 0
        spacing: 10
        Text {
            objectName: "emptyText"
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("No tracks here")
            color: Skin.textOff
            font.family: Skin.fontFamily
            font.pixelSize: Skin.fontBody
        }
        SkinButton {
            objectName: "scanLibraryButton"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: root.libraryEmpty
            text: qsTr("Scan library folder")
            onClicked: if (root.browser) root.browser.scanRequested()
        }
    }
}
