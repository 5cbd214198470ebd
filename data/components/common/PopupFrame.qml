import QtQuick

// The frame of a popup: a panel with 6 px corners, a drawn shadow and an arrow that points at the anchor.
// arrowType (written by the context menu): 0 none, 1 popup below the anchor (arrow on top), 2 above (arrow at
// the bottom), 3 right of the anchor (arrow on the left), 4 left of it (arrow on the right). arrowPosition (0..1)
// places the arrow along its edge. The popup reports its result with closeMenu(value); Escape closes it with
// null. Children go into the body, which sizes the popup.
FocusScope {
    id: root

    property int arrowType: 1
    property real arrowPosition: 0.5
    property string menuId: ""
    property int preferredOpeningDirection: 0
    property string anchor: ""
    property int padding: 4
    default property alias content: body.data

    readonly property int arrowSize: 8
    readonly property bool horizontalArrow: arrowType === 3 || arrowType === 4
    // The arrow's centre along its edge: from 20 px after the start to 22 px before the end.
    readonly property real arrowCenter: 20 + Math.max(0, Math.min(1, arrowPosition)) * ((horizontalArrow ? height : width) - 42)

    signal closeMenu(var returnValue)
    signal actionPerformed(string action, var value)

    implicitWidth: body.childrenRect.width + 2 * padding + (horizontalArrow ? arrowSize : 0)
    implicitHeight: body.childrenRect.height + 2 * padding + (arrowType === 1 || arrowType === 2 ? arrowSize : 0)
    width: implicitWidth
    height: implicitHeight

    Keys.onEscapePressed: root.closeMenu(null)

    Item {
        id: frame
        anchors.fill: parent
        anchors.topMargin: root.arrowType === 1 ? root.arrowSize : 0
        anchors.bottomMargin: root.arrowType === 2 ? root.arrowSize : 0
        anchors.leftMargin: root.arrowType === 3 ? root.arrowSize : 0
        anchors.rightMargin: root.arrowType === 4 ? root.arrowSize : 0

        // Soft shadow: rings of falling opacity, a little lower than the panel.
        Repeater {
            model: 4
            Rectangle {
                x: -index - 1
                y: -index + 2
                width: frame.width + 2 * (index + 1)
                height: frame.height + 2 * (index + 1)
                radius: Skin.radiusLarge + index + 1
                color: "transparent"
                border.width: 1
                border.color: Qt.rgba(0, 0, 0, 0.28 - index * 0.06)
            }
        }

        // The arrow: a square turned by 45 degrees, half of it outside the panel.
        Rectangle {
            visible: root.arrowType >= 1 && root.arrowType <= 4
            width: root.arrowSize * 1.5
            height: width
            rotation: 45
            color: panel.color
            border.width: 1
            border.color: panel.border.color
            x: root.horizontalArrow ? (root.arrowType === 3 ? -width / 2 + 1 : frame.width - width / 2 - 1)
                                    : root.arrowCenter - width / 2
            y: root.horizontalArrow ? root.arrowCenter - height / 2
                                    : (root.arrowType === 1 ? -height / 2 + 1 : frame.height - height / 2 - 1)
        }

        Rectangle {
            id: panel
            anchors.fill: parent
            radius: Skin.radiusLarge
            color: "#20242a"
            border.width: 1
            border.color: Skin.lineStrong

            // A press on the panel outside its rows (a separator, a disabled row) stays in the popup instead of
            // reaching the workspace below, which would close every menu.
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.AllButtons
                onWheel: function(wheel) { wheel.accepted = true }
            }
        }

        // Covers the panel's border where the arrow joins it.
        Rectangle {
            visible: root.arrowType >= 1 && root.arrowType <= 4
            color: panel.color
            width: root.horizontalArrow ? 2 : root.arrowSize * 1.5
            height: root.horizontalArrow ? root.arrowSize * 1.5 : 2
            x: root.horizontalArrow ? (root.arrowType === 3 ? 0 : frame.width - 2) : root.arrowCenter - width / 2
            y: root.horizontalArrow ? root.arrowCenter - height / 2 : (root.arrowType === 1 ? 0 : frame.height - 2)
        }

        Item {
            id: body
            x: root.padding
            y: root.padding
            width: frame.width - 2 * root.padding
            height: frame.height - 2 * root.padding
        }
    }
}
