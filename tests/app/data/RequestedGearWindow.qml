import QtQuick
import "qrc:/data/components/gear"

// A gear window content that names the size a newly requested gear starts with.
GearWindowFrame {
    iconName: "player"
    gearTitle: "Test gear"
    width: 320
    height: 200
    minWidth: 100
    minHeight: 60
    property int initialWidth: 420
    property int initialHeight: 260
}
