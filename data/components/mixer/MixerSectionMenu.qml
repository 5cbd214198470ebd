import QtQuick
import "../common"

// The mixer's section menu: the six sections with a check mark on those shown. A choice sends
// "ACTION_TOGGLE_<section>" to the mixer window (the crossfader and the frequency mix replace each other) and
// closes the menu.
PopupFrame {
    id: menu

    // Written by the mixer when it opens the menu: whether each section is shown, in the order of `names`.
    property var shown: []
    property string gearColor: ""
    readonly property var names: ["EQ", "Filter", "Volume & Gain", "Headphones", "Crossfader", "Frequency Mix"]
    readonly property int rowWidth: 180

    menuId: "mixerSectionMenu"

    Column {
        width: menu.rowWidth
        SkinLabel {
            x: 10
            height: 22
            verticalAlignment: Text.AlignVCenter
            text: "Sections"
            role: "label"
        }
        Repeater {
            model: menu.names
            MenuRow {
                objectName: "section" + index
                width: menu.rowWidth
                text: modelData
                checkable: true
                checked: menu.shown[index] === true
                onTriggered: {
                    menu.actionPerformed("ACTION_TOGGLE_" + modelData, true)
                    menu.closeMenu(null)
                }
            }
        }
    }
}
