import QtQuick

// A busy indicator for dialogs: twelve spokes in the accent colour, the brightest one going round while `running`.
Item {
    id: spinner

    property bool running: visible
    property color color: Skin.accent

    implicitWidth: 36
    implicitHeight: 36

    Repeater {
        model: 12
        Rectangle {
            required property int index
            x: spinner.width / 2 - width / 2
            y: 0
            width: 3
            height: spinner.height * 10 / 36
            radius: 1.5
            color: spinner.color
            opacity: 0.15 + 0.85 * (index / 11)
            transform: Rotation {
                origin.x: 1.5
                origin.y: spinner.height / 2
                angle: index * 30
            }
        }
    }

    RotationAnimation on rotation {
        running: spinner.running
        from: 0
        to: 360
        duration: 1000
        loops: Animation.Infinite
    }
}
