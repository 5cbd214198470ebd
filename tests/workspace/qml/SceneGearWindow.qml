import QtQuick
import "qrc:/data/components/gear"
import "qrc:/data/components/common"

// A gear window content for the workspace tests on the gear window frame: it records the content methods the gear
// and its window invoke.
GearWindowFrame {
    id: frame
    iconName: "player"
    gearTitle: "Player"
    width: 320
    height: 200
    minWidth: 100
    minHeight: 60

    // "<method> <argument>" for every method invoked.
    property var calls: []
    function record(text) {
        var list = calls
        list.push(text)
        calls = list
    }
    function setWheelResolution(value) { record("setWheelResolution " + value) }
    function setTouchInformation(value) { record("setTouchInformation " + value) }
    function setWheelMode(value) { record("setWheelMode " + value) }
    function setLoopWheelMode(value) { record("setLoopWheelMode " + value) }
    function refresh() { record("refresh") }

    SkinLabel {
        anchors.centerIn: parent
        text: "Deck content"
        role: "body"
    }
}
