import QtQuick
import "../common"

// A thin line between groups of menu rows, with an optional small heading under it; the first group of a menu
// shows its heading without the line (showLine false).
Item {
    id: root

    property string heading: ""
    property bool showLine: true

    implicitHeight: heading !== "" ? (showLine ? 30 : 22) : 9

    Rectangle {
        visible: root.showLine
        x: 6
        y: 4
        width: root.width - 12
        height: 1
        color: Skin.line
    }
    SkinLabel {
        visible: root.heading !== ""
        x: 10
        y: root.showLine ? 12 : 4
        text: root.heading
        role: "label"
        dim: true
        font.capitalization: Font.AllUppercase
        font.letterSpacing: 0.8
    }
}
