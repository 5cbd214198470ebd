import QtQuick

// The content of the channel models' test windows: a plain item with the colour a gear window's content carries.
Rectangle {
    width: 160
    height: 90
    property int minWidth: 40
    property int minHeight: 30
}
