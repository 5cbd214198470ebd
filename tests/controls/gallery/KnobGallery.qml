import QtQuick
import IXO 1.0
import "qrc:/data/components/common"

// Every look of the knob on the panel colour: centre- and left-aligned values, detents, a caption that shows its
// value text, the button off and on, and the state colours. Open it with
//   build/tests/tools/kestro_gallery tests/controls/gallery/KnobGallery.qml
// The knobs sit at fixed places (column c of row r at x = margin + c * cellWidth, y = rowY[r]) so that the screenshot
// test can probe them; keep tests/tools/ScreenshotTest.cpp in step when moving them.
Rectangle {
    id: page

    readonly property int margin: 40
    readonly property int cellWidth: 100
    readonly property var rowY: [64, 164, 264, 364, 464]
    readonly property font captionFont: Qt.font({ family: Skin.fontFamily, pixelSize: Skin.fontSmall })

    width: 1366
    height: 768
    color: Skin.panel

    SkinLabel {
        x: page.margin
        y: 14
        role: "title"
        text: "Knob"
    }
    SkinLabel {
        x: page.margin + 60
        y: 14
        height: 20
        dim: true
        text: "Left drag turns it (0.005 per pixel), right click resets it, the small ring toggles its button"
    }

    Repeater {
        model: ["Centre-aligned", "Left-aligned", "Four steps", "Caption and button", "State colours"]
        SkinLabel {
            x: page.margin
            y: page.rowY[index] - 22
            role: "label"
            text: modelData
        }
    }

    // One knob with a note under it.
    component Cell: Item {
        id: cell
        property int column: 0
        property int row: 0
        property string note: ""
        default property alias knob: holder.data
        x: page.margin + column * page.cellWidth
        y: page.rowY[row]
        width: page.cellWidth
        height: 80
        Item {
            id: holder
            width: childrenRect.width
            height: childrenRect.height
        }
        SkinLabel {
            y: holder.height + 4
            role: "label"
            text: cell.note
        }
    }

    // Centre-aligned, continuous.
    Repeater {
        model: [0, 0.25, 0.5, 0.75, 1]
        Cell {
            column: index
            row: 0
            note: String(modelData)
            KestroKnob { knobValue: modelData; knobColor: "#0d9aac" }
        }
    }

    // Left-aligned.
    Repeater {
        model: [0, 0.5, 1]
        Cell {
            column: index
            row: 1
            note: String(modelData)
            KestroKnob { knobType: KestroKnob.KNOB_LEFT_ALIGNED; knobValue: modelData; knobColor: "#b59200" }
        }
    }

    // Four detents: left-aligned 0.7 settles on 0.75, centre-aligned 0.3 on 0.25. The value is written once the
    // steps are set (a change of steps does not move the value, and QML sets initial properties in no set order).
    Cell {
        column: 0
        row: 2
        note: "left, 0.7 → 0.75"
        KestroKnob {
            knobType: KestroKnob.KNOB_LEFT_ALIGNED
            knobSteps: 4
            knobColor: "#b59200"
            Component.onCompleted: knobValue = 0.7
        }
    }
    Cell {
        column: 1
        row: 2
        note: "centre, 0.3 → 0.25"
        KestroKnob {
            knobSteps: 4
            knobColor: "#0d9aac"
            Component.onCompleted: knobValue = 0.3
        }
    }

    // Captions and buttons.
    Cell {
        column: 0
        row: 3
        note: "value text"
        KestroKnob {
            id: gain
            knobValue: 0.65
            knobColor: "#0d9aac"
            knobText: "GAIN"
            valueText: "+4.5 dB"
            knobTextFont: page.captionFont
            knobTextColor: Skin.textDim
        }
        // Each write of the value restarts the knob's one-second value-text period, so the page keeps showing it.
        Timer {
            interval: 400
            repeat: true
            running: true
            onTriggered: gain.knobValue = 0.65
        }
    }
    Cell {
        column: 1
        row: 3
        note: "caption"
        KestroKnob {
            knobValue: 0.4
            knobColor: "#0d9aac"
            knobText: "FILTER"
            knobTextFont: page.captionFont
            knobTextColor: Skin.textDim
        }
    }
    Cell {
        column: 2
        row: 3
        note: "button off"
        KestroKnob {
            knobType: KestroKnob.KNOB_LEFT_ALIGNED
            knobValue: 0.6
            knobColor: "#b59200"
            knobText: "FX 1"
            knobTextFont: page.captionFont
            knobTextColor: Skin.textDim
            knobButtonEnabled: true
        }
    }
    Cell {
        column: 3
        row: 3
        note: "button on"
        KestroKnob {
            knobType: KestroKnob.KNOB_LEFT_ALIGNED
            knobValue: 0.6
            knobColor: "#b59200"
            knobText: "FX 2"
            knobTextFont: page.captionFont
            knobTextColor: Skin.textDim
            knobButtonEnabled: true
            knobButtonDown: true
        }
    }
    Cell {
        column: 4
        row: 3
        note: "button only, on"
        KestroKnob {
            knobValue: 0.75
            knobColor: "#0d9aac"
            knobButtonEnabled: true
            knobButtonDown: true
        }
    }

    // The state colours.
    Repeater {
        model: [{ name: "play", color: Skin.play }, { name: "cue", color: Skin.cue }, { name: "sync", color: Skin.sync }]
        Cell {
            column: index
            row: 4
            note: modelData.name
            KestroKnob { knobType: KestroKnob.KNOB_LEFT_ALIGNED; knobValue: 0.7; knobColor: modelData.color }
        }
    }
}
