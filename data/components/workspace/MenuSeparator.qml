import QtQuick
import "../common"

// A thin line between groups of menu rows, with an optional small heading under it.
Item {
    id: root

    property string heading: ""

    implicitHeight: heading !== "" ? 30 : 9

    Rectangle {
        x: 6
        y: 4
        width: root.width - 12
        height: 1
        color: Skin.line
    }
    SkinLabel {
        visible: root.heading !== ""
        x: 10
        y: 12
        text: root.heading
        role: "label"
        dim: true
        font.capitalization: Font.AllUppercase
        font.letterSpacing: 0.8
    }
}
