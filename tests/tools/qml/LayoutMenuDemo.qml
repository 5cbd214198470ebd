import QtQuick
import "qrc:/data/components/common"

// A test list of the user layouts as a layout menu shows them: each layout's miniature from "layouticons" beside its
// name, the shown one marked.
WindowFrame {
    id: frame
    title: "Layouts"
    width: 280
    height: 60 + 70 * Math.max(1, list.count)
    minWidth: 200
    minHeight: 120
    gearColor: Skin.accent

    ListView {
        id: list
        anchors.fill: parent
        anchors.margins: 8
        spacing: 6
        interactive: false
        model: layoutModel

        delegate: Rectangle {
            required property url icon
            required property string name
            required property bool selected
            width: ListView.view.width
            height: 64
            radius: Skin.radius
            color: selected ? Skin.raisedHover : Skin.raised
            border.width: 1
            border.color: selected ? Skin.accent : Skin.line

            Image {
                id: miniature
                x: 6
                anchors.verticalCenter: parent.verticalCenter
                width: 96
                height: 54
                sourceSize.width: 96
                sourceSize.height: 54
                source: icon
            }
            SkinLabel {
                anchors.left: miniature.right
                anchors.leftMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                text: name + (selected ? "  \u2713" : "")
                role: "body"
            }
        }
    }
}
