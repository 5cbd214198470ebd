import QtQuick
import "qrc:/data/components/common"

// A small window content for the workspace tests: a framed panel with a minimum size and a button that sends an
// action.
WindowFrame {
    id: frame
    title: "Deck A"
    width: 300
    height: 200
    minWidth: 200
    minHeight: 100

    Column {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8

        SkinLabel {
            text: frame.midiLearn ? "Press a control to learn it" : "Window content"
            role: "body"
        }
        SkinButton {
            objectName: "sendButton"
            text: "Send"
            width: 100
            height: 28
            onClicked: frame.actionPerformed("ACTION_TEST", 42)
        }
    }
}
