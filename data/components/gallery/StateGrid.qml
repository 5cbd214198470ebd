import QtQuick
import "../common"

// One row of the state table: a caption and a cell per state; `cell` builds the block for a state name
// (normal, hover, pressed, checked, disabled, focus).
Row {
    id: row

    property string caption: ""
    property Component cell: null
    readonly property var stateNames: ["normal", "hover", "pressed", "checked", "disabled", "focus"]
    property int cellWidth: 78

    spacing: 4
    height: Skin.rowHeight

    SkinLabel {
        width: 70
        height: parent.height
        text: row.caption
        dim: true
        font.pixelSize: Skin.fontSmall
    }
    Repeater {
        model: row.stateNames
        Loader {
            required property string modelData
            width: row.cellWidth
            height: row.height
            sourceComponent: row.cell
            property string stateName: modelData
        }
    }
}
