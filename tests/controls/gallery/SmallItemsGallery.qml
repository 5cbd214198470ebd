import QtQuick
import IXO 1.0
import "qrc:/data/components/common"

// The small items on the panel colour: arrows (triangles up and left), controller shapes of several corner sets, the
// crossfader-curve plot at 0, 0.5 and 1, and the four input items, which draw nothing, each in a marked box that
// shows what it reports. Open it with
//   build/tests/tools/kestro_gallery tests/controls/gallery/SmallItemsGallery.qml
// The items sit at fixed places (rowY[r]; see the x of each) so that the screenshot test can probe them; keep
// tests/tools/ScreenshotTest.cpp in step when moving them.
Rectangle {
    id: page

    readonly property int margin: 40
    readonly property var rowY: [64, 164, 276, 440]

    width: 1366
    height: 768
    color: Skin.panel

    SkinLabel {
        x: page.margin
        y: 14
        role: "title"
        text: "Small items"
    }
    SkinLabel {
        x: page.margin + 110
        y: 14
        height: 20
        dim: true
        text: "Shapes for arrows and controller pictures, the crossfader curve, and the input items behind the skin"
    }

    Repeater {
        model: ["Triangles", "Controller shapes", "Crossfader curve", "Input items"]
        SkinLabel {
            x: page.margin
            y: page.rowY[index] - 22
            role: "label"
            text: modelData
        }
    }

    // Triangles: up at 12, 24 and 40 px from x = 40, 80 and 140; left at the same sizes from x = 220, 260 and 320.
    Repeater {
        model: [{ x: 40, size: 12 }, { x: 80, size: 24 }, { x: 140, size: 40 }]
        KestroTriangle {
            x: modelData.x
            y: page.rowY[0]
            width: modelData.size
            height: modelData.size
            color: Skin.textDim
        }
    }
    Repeater {
        model: [{ x: 220, size: 12 }, { x: 260, size: 24 }, { x: 320, size: 40 }]
        KestroTriangle {
            x: modelData.x
            y: page.rowY[0]
            width: modelData.size
            height: modelData.size
            orientation: Qt.Horizontal
            color: Skin.textDim
        }
    }
    SkinLabel {
        x: 400
        y: page.rowY[0] + 12
        role: "label"
        text: "orientation Qt.Vertical · Qt.Horizontal"
    }

    // Controller shapes, 80 x 60 each, 120 px apart from x = 40.
    Repeater {
        model: [
            { name: "square", tl: 0, tr: 80, bl: 0, br: 80 },
            { name: "wide base", tl: 20, tr: 60, bl: 0, br: 80 },
            { name: "narrow base", tl: 0, tr: 80, bl: 20, br: 60 },
            { name: "slanted", tl: 20, tr: 80, bl: 0, br: 60 },
            { name: "peak", tl: 40, tr: 40, bl: 0, br: 80 }
        ]
        Item {
            x: page.margin + index * 120
            y: page.rowY[1]
            width: 100
            height: 80
            KestroMidiPoly {
                width: 80
                height: 60
                topLeft: modelData.tl
                topRight: modelData.tr
                bottomLeft: modelData.bl
                bottomRight: modelData.br
            }
            SkinLabel {
                y: 64
                role: "label"
                text: modelData.name
            }
        }
    }

    // Crossfader curves, 160 x 100 each, 180 px apart from x = 40.
    Repeater {
        model: [0, 0.5, 1]
        Item {
            x: page.margin + index * 180
            y: page.rowY[2]
            width: 160
            height: 120
            KestroCrossoverCurveWidget {
                width: 160
                height: 100
                value: modelData
            }
            SkinLabel {
                y: 104
                role: "label"
                text: "curve " + modelData
            }
        }
    }

    // The input items draw nothing: each fills a marked box (200 x 80, 220 px apart from x = 40) that says what it
    // reports.
    component InputBox: Rectangle {
        id: box
        property int column: 0
        property string name: ""
        property string status: ""
        default property alias content: holder.data
        x: page.margin + column * 220
        y: page.rowY[3]
        width: 200
        height: 80
        color: Skin.raised
        border.color: Skin.line
        radius: Skin.radius
        SkinLabel {
            x: 8
            y: 8
            text: box.name
        }
        SkinLabel {
            x: 8
            y: 30
            width: box.width - 16
            role: "label"
            elide: Text.ElideRight
            text: box.status
        }
        Item {
            id: holder
            anchors.fill: parent
        }
    }

    InputBox {
        id: wheelBox
        column: 0
        name: "KestroInputArea"
        status: "turn the wheel here"
        KestroInputArea {
            anchors.fill: parent
            onVerticalScroll: amount => wheelBox.status = "vertical " + amount
            onHorizontalScroll: amount => wheelBox.status = "horizontal " + amount
        }
    }
    InputBox {
        id: absorberBox
        column: 1
        name: "KestroMouseEventAbsorber"
        status: "click: presses are taken"
        property int presses: 0
        KestroMouseEventAbsorber {
            anchors.fill: parent
            flags: KestroMouseEventAbsorber.EventTypeFlagPress | KestroMouseEventAbsorber.EventTypeFlagRelease
            onPressed: (x, y) => absorberBox.status = "pressed at " + Math.round(x) + ", " + Math.round(y)
            onClicked: (x, y) => absorberBox.status = "clicked at " + Math.round(x) + ", " + Math.round(y)
        }
    }
    InputBox {
        column: 2
        name: "CursorArea"
        status: "resize cursor here"
        CursorArea {
            anchors.fill: parent
            cursor: CursorArea.SizeHorCursor
        }
    }
    InputBox {
        id: dropBox
        column: 3
        name: "TrackDropArea"
        status: "drop files here"
        TrackDropArea {
            anchors.fill: parent
            onTracksDropped: (tracks, title) => dropBox.status = tracks.length + " dropped: " + title
        }
    }
}
