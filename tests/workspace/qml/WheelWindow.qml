import QtQuick
import "qrc:/data/components/common"

// A window content that takes every wheel turn itself, so that the window item behind it only sees the turns the
// window manager hands it.
WindowFrame {
    title: "Wheel"
    width: 300
    height: 200
    minWidth: 200
    minHeight: 100

    MouseArea {
        anchors.fill: parent
        anchors.topMargin: 30
        acceptedButtons: Qt.NoButton
        onWheel: function(wheel) { wheel.accepted = true }
    }
}
