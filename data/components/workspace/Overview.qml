import QtQuick
import IXO 1.0
import "../common"

// The routing overview layer: every deck, effect, mixer and device as a box, wired as the audio flows.
Item {
    id: layer
    // The main window sizes the layer below the top bar; on its own it fills its parent.
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    z: 999

    // No ground of its own: the overview dims the workspace it lies over.

    KestroOverview {
        id: overview
        objectName: "overviewObject"
        anchors.fill: parent
        font.family: "Liberation Sans"
        font.pixelSize: 12
    }

    // Legend: what the wire colours mean and the gestures, on a panel so it reads over any window.
    Rectangle {
        anchors.fill: legend
        anchors.margins: -Skin.unit * 2
        radius: Skin.radiusLarge
        color: Skin.panel
        border.color: Skin.line
    }
    Column {
        id: legend
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.margins: Skin.unit * 4
        spacing: Skin.unit

        Repeater {
            model: [
                { "swatch": "#ffffff", "text": qsTr("Audio connection") },
                { "swatch": "#ff0000", "text": qsTr("Timeline connection") }
            ]
            delegate: Row {
                required property var modelData
                spacing: Skin.unit * 2
                Rectangle {
                    width: 16
                    height: 2
                    anchors.verticalCenter: parent.verticalCenter
                    color: modelData.swatch
                }
                Text {
                    text: modelData.text
                    color: Skin.textDim
                    font.family: "Liberation Sans"
                    font.pixelSize: 12
                }
            }
        }
        Text {
            text: qsTr("Drag to pan, wheel to zoom, drag a connector to re-route")
            color: Skin.textDim
            font.family: "Liberation Sans"
            font.pixelSize: 12
        }
    }
}
