import QtQuick

// A read-out of time, tempo or a level: the value in a monospaced face so that digits never jump, with an optional
// caption above and unit after it.
Item {
    id: root

    property string value: ""
    property string label: ""
    property string unit: ""
    property color color: Skin.text
    property int pixelSize: Skin.fontReadout
    property int horizontalAlignment: Text.AlignLeft

    implicitWidth: Math.max(caption.implicitWidth, valueRow.implicitWidth)
    implicitHeight: (label !== "" ? caption.implicitHeight + 1 : 0) + valueText.implicitHeight

    SkinLabel {
        id: caption
        role: "label"
        text: root.label
        visible: root.label !== ""
        width: root.width
        horizontalAlignment: root.horizontalAlignment
    }

    Row {
        id: valueRow
        y: root.label !== "" ? caption.implicitHeight + 1 : 0
        x: root.horizontalAlignment === Text.AlignRight ? root.width - width
           : root.horizontalAlignment === Text.AlignHCenter ? (root.width - width) / 2 : 0
        spacing: 4

        Text {
            id: valueText
            text: root.value
            color: root.enabled ? root.color : Skin.textOff
            font.family: Skin.monoFamily
            font.pixelSize: root.pixelSize
            textFormat: Text.PlainText
        }
        Text {
            text: root.unit
            visible: root.unit !== ""
            color: root.enabled ? Skin.textDim : Skin.textOff
            font.family: Skin.fontFamily
            font.pixelSize: Skin.fontSmall
            anchors.baseline: valueText.baseline
            textFormat: Text.PlainText
        }
    }
}
