import QtQuick
import "../common"

// Chooses the track table's visible columns: one check row per column. A row sends "TOGGLE_TRACK_TABLE_COLUMN"
// with its column number and stays open, so that several columns can be switched in a row. The browser window sets
// "anchor" before it opens the popup and restores each row's mark with restoreMenuItemState(column, on).
PopupFrame {
    id: popup

    menuId: "CONTEXTMENU_TRACKTABLE_COLUMNS"
    preferredOpeningDirection: 3

    readonly property var columnNames: ["Title", "Artist", "Album", "Remixer", "Composer", "Label", "Year",
        "Comment", "Track", "Genre", "Length", "Art", "BPM", "Key", "Play count", "Rating", "Grouping", "Path",
        "Added to library", "ID", "Persistent ID"]
    // Whether each column is shown, by column number.
    property var columnStates: []

    function restoreMenuItemState(column, on) {
        var states = columnStates.slice()
        while (states.length < columnNames.length)
            states.push(true)
        var index = Number(column)
        if (index < 0 || index >= columnNames.length)
            return
        states[index] = on === true
        columnStates = states
    }

    Column {
        width: 360
        SkinLabel {
            x: 10
            height: 24
            verticalAlignment: Text.AlignVCenter
            role: "label"
            text: "Visible columns"
        }
        // Two columns of rows: the first eleven, then the rest.
        Row {
            Repeater {
                model: 2
                Column {
                    readonly property int first: index * 11
                    width: 180
                    Repeater {
                        model: Math.min(11, popup.columnNames.length - parent.first)
                        MenuRow {
                            readonly property int column: parent.first + index
                            objectName: "column" + column
                            width: 180
                            text: popup.columnNames[column]
                            checkable: true
                            checked: popup.columnStates.length > column ? popup.columnStates[column] : true
                            onTriggered: popup.actionPerformed("TOGGLE_TRACK_TABLE_COLUMN", column)
                        }
                    }
                }
            }
        }
    }
}
