import QtQuick
import "../common"

// A titled group of the gallery.
Column {
    property string title: ""
    default property alias content: body.data

    spacing: 6

    Row {
        spacing: 8
        SkinLabel {
            role: "label"
            text: parent.parent.title
            color: Skin.textDim
            font.bold: true
        }
    }
    Rectangle { width: parent.width; height: 1; color: Skin.line }
    Column {
        id: body
        width: parent.width
        spacing: 6
    }
}
