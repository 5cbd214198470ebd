import QtQuick
import "../common"

// The timeline's popup under the pointer: the eight timeline commands. The deck window sets "anchor" before it
// shows the popup; every entry sends its command to the window and the window closes the popup.
PopupFrame {
    id: popup

    menuId: "CONTEXTMENU_TIMELINE_MOUSEPOPUP"
    preferredOpeningDirection: 3

    readonly property var commands: [
        { "action": "ACTION_TIMELINE_PLAYFROMHERE", "text": "Play from here", "icon": "play" },
        { "action": "ACTION_TIMELINE_ADDCUE", "text": "Add cue", "icon": "cue" },
        { "action": "ACTION_TIMELINE_EDITGRID", "text": "Edit beat grid", "icon": "snap-grid" },
        { "action": "ACTION_TIMELINE_STRETCHTOGRID", "text": "Stretch to grid", "icon": "" },
        { "action": "ACTION_TIMELINE_RESETSTRETCH", "text": "Reset stretch", "icon": "" },
        { "action": "ACTION_TIMELINE_EFFECTS", "text": "Clip effects", "icon": "gear-fx" },
        { "action": "ACTION_TIMELINE_SPLITCLIP", "text": "Split clip", "icon": "" },
        { "action": "ACTION_TIMELINE_DELETECLIP", "text": "Delete clip", "icon": "delete" }
    ]

    Column {
        width: 190
        Repeater {
            model: popup.commands
            MenuRow {
                objectName: modelData.action
                width: 190
                text: modelData.text
                icon: modelData.icon
                onTriggered: popup.actionPerformed(modelData.action, true)
            }
        }
    }
}
