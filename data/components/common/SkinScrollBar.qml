import QtQuick

// A scroll bar for a Flickable: set `flickable` (and `orientation` for a horizontal bar). Hidden while the content
// fits; the thumb follows the view and can be dragged; a press on the track pages towards it.
Item {
    id: root

    property Flickable flickable: null
    property int orientation: Qt.Vertical
    property bool hovered: mouse.containsMouse
    property bool down: mouse.pressed

    readonly property bool vertical: orientation === Qt.Vertical
    readonly property real viewSize: flickable === null ? 1 : vertical ? flickable.visibleArea.heightRatio : flickable.visibleArea.widthRatio
    readonly property real viewPosition: flickable === null ? 0 : vertical ? flickable.visibleArea.yPosition : flickable.visibleArea.xPosition
    readonly property real trackLength: vertical ? height : width
    readonly property real thumbLength: Math.max(20, Math.min(1, viewSize) * trackLength)

    implicitWidth: vertical ? 10 : 100
    implicitHeight: vertical ? 100 : 10
    visible: flickable !== null && viewSize < 1
    opacity: enabled ? 1 : 0.4

    // Moves the view so that the thumb starts at `offset` pixels along the track.
    function scrollToThumb(offset) {
        if (flickable === null)
            return
        var travel = trackLength - thumbLength
        var fraction = travel > 0 ? Math.max(0, Math.min(1, offset / travel)) : 0
        if (vertical)
            flickable.contentY = flickable.originY + fraction * (flickable.contentHeight - flickable.height)
        else
            flickable.contentX = flickable.originX + fraction * (flickable.contentWidth - flickable.width)
    }

    Rectangle {
        anchors.fill: parent
        radius: Skin.radius
        color: root.hovered || root.down ? Skin.raised : "transparent"
        Behavior on color { ColorAnimation { duration: Skin.duration; easing.type: Skin.easing } }
    }

    Rectangle {
        id: thumb
        readonly property real offset: Math.max(0, Math.min(root.trackLength - root.thumbLength,
                                                             root.viewPosition / Math.max(0.0001, 1 - Math.min(1, root.viewSize)) * (root.trackLength - root.thumbLength)))
        x: root.vertical ? 2 : offset
        y: root.vertical ? offset : 2
        width: root.vertical ? root.width - 4 : root.thumbLength
        height: root.vertical ? root.thumbLength : root.height - 4
        radius: Skin.radius
        color: root.down ? Skin.textDim : root.hovered ? Skin.lineStrong : Skin.line
        Behavior on color { ColorAnimation { duration: Skin.duration; easing.type: Skin.easing } }
    }

    MouseArea {
        id: mouse
        property real grab: -1
        anchors.fill: parent
        hoverEnabled: true
        onPressed: function(mouseEvent) {
            var at = root.vertical ? mouseEvent.y : mouseEvent.x
            if (at >= thumb.offset && at <= thumb.offset + root.thumbLength) {
                grab = at - thumb.offset
            } else {
                grab = root.thumbLength / 2
                root.scrollToThumb(at - grab)
            }
        }
        onPositionChanged: function(mouseEvent) {
            if (pressed)
                root.scrollToThumb((root.vertical ? mouseEvent.y : mouseEvent.x) - grab)
        }
        onReleased: grab = -1
    }
}
