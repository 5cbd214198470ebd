import QtQuick

// One row of a popup menu: an icon, the text, an optional detail (a shortcut or value) and a check mark or a
// sub-menu arrow. A click, Return, Enter or Space emits triggered.
Item {
    id: root

    property string text: ""
    property string detail: ""
    property string icon: ""            // a skin icon name
    property url iconSource: ""         // or any image address (a Theme URL)
    property int iconSize: 16           // larger for pictures such as layout miniatures
    property bool checkable: false
    property bool checked: false
    property bool hasSubmenu: false
    property color accentColor: Skin.accent
    property bool hovered: mouse.containsMouse
    property bool down: mouse.pressed
    property bool focusShown: activeFocus

    signal triggered()

    readonly property bool hasIcon: icon !== "" || iconSource.toString() !== ""
    readonly property bool hasMark: checkable || hasSubmenu
    readonly property int textLeft: hasIcon ? iconSize + 14 : 10
    readonly property int markSpace: hasMark ? 24 : 8

    implicitWidth: textLeft + label.implicitWidth + (detail !== "" ? 16 + detailText.implicitWidth : 0) + markSpace
    implicitHeight: Skin.rowHeight
    activeFocusOnTab: enabled

    Rectangle {
        anchors.fill: parent
        anchors.margins: 1
        radius: Skin.radius
        color: !root.enabled ? "transparent" : root.down ? Skin.raisedPressed
             : root.hovered || root.focusShown ? Skin.raisedHover : "transparent"
        border.width: root.focusShown ? 1 : 0
        border.color: Skin.focusRing
    }

    SkinIcon {
        x: 8
        anchors.verticalCenter: parent.verticalCenter
        visible: root.hasIcon
        source: root.icon !== "" ? Skin.iconUrl(root.icon, root.enabled ? Skin.textDim : Skin.textOff) : root.iconSource
        size: root.iconSize
    }

    SkinLabel {
        id: label
        x: root.textLeft
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(implicitWidth, (detailText.visible ? detailText.x - 12 : root.width - root.markSpace) - x)
        text: root.text
    }

    SkinLabel {
        id: detailText
        anchors.right: parent.right
        anchors.rightMargin: root.markSpace
        anchors.verticalCenter: parent.verticalCenter
        visible: root.detail !== ""
        text: root.detail
        dim: true
        font.pixelSize: Skin.fontSmall
    }

    SkinIcon {
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        visible: (root.checkable && root.checked) || root.hasSubmenu
        name: root.hasSubmenu ? "right" : "check"
        color: !root.enabled ? Skin.textOff : root.hasSubmenu ? Skin.textDim : root.accentColor
        size: 14
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.triggered()
    }

    Keys.onPressed: function(event) {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            event.accepted = true
            root.triggered()
        }
    }
}
