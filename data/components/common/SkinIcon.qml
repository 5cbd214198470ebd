import QtQuick

// An icon: either a skin icon by name, drawn sharp at `size` in `color` (image://icons/<name>), a theme image by
// provider id tinted with `color` (image://theme/<id>?colorize=<color>), or any image address set as `source`
// (such as a Theme URL: theme.playButtonIcon).
Image {
    property string name: ""
    property string themeId: ""
    property color color: Skin.text
    property int size: 16

    width: size
    height: size
    sourceSize: Qt.size(size, size)
    fillMode: Image.PreserveAspectFit
    smooth: true
    source: name !== "" ? Skin.iconUrl(name, color)
          : themeId !== "" ? "image://theme/" + themeId + "?colorize=" + String(color) : ""
}
