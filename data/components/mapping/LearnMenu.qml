import QtQuick
import "../common"

// The menu of a control in MIDI-learn mode, opened by a secondary click: "Assignments…" opens the control's
// assignments beside it ("SHOW_CURRENT_ASSIGNMENTS_POPUP" with the action's name), "Clear" drops its bindings
// (the learn id with "midilearn_cleared").
PopupFrame {
    id: menu
    objectName: "learnMenu"

    // Written by the skin when it opens the menu.
    property string learnId: ""
    property string actionString: ""
    // The control the menu was opened for: its first parent. The menu's frame takes the menu over once it shows and
    // goes when it closes, so the assignments open beside the control instead.
    property Item control: null
    readonly property int rowWidth: 160

    onParentChanged: if (control === null && parent !== null) control = parent

    menuId: "learnMenu"

    Column {
        width: menu.rowWidth
        MenuRow {
            objectName: "assignmentsRow"
            width: menu.rowWidth
            text: "Assignments…"
            enabled: menu.actionString !== ""
            onTriggered: {
                menu.actionPerformed("SHOW_CURRENT_ASSIGNMENTS_POPUP", {
                    "file": "mapping/CurrentAssignmentsPopup.qml",
                    "container": menu.control !== null ? menu.control : menu.parent,
                    "properties": { "actionString": menu.actionString }
                })
                menu.closeMenu(null)
            }
        }
        MenuRow {
            objectName: "clearRow"
            width: menu.rowWidth
            text: "Clear"
            enabled: menu.learnId !== ""
            onTriggered: {
                menu.actionPerformed(menu.learnId, "midilearn_cleared")
                menu.closeMenu(null)
            }
        }
    }
}
