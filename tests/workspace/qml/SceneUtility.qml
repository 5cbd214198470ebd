import QtQuick
import "qrc:/data/components/common"

// A utility window content for the workspace tests: a framed option list with the close button of its strip.
WindowFrame {
    id: frame
    title: "Options"
    width: 240
    height: 160
    minWidth: 160
    minHeight: 100
    // Stays transparent unless the window that opens it sets it.
    gearColor: "transparent"

    Column {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 6

        SkinCheckBox {
            text: "Key lock"
            checked: true
            accentColor: frame.gearColor
        }
        SkinCheckBox {
            text: "Quantize"
            accentColor: frame.gearColor
        }
        SkinToggle {
            text: "Sync"
            role: "sync"
            width: 80
            height: 26
        }
    }
}
