import QtQuick
import "qrc:/data/components/common"

// A small popup menu for the workspace tests: three rows on the skin's popup frame. "Cue" sends an action and
// closes with "cue"; "Loop" closes with 4; "Grow" makes the list taller (the menu places itself again).
PopupFrame {
    id: popup
    menuId: "testMenu"
    // Set by tests that hand objects over as popup properties.
    property var model: null
    property int rowCount: 3

    Column {
        width: 180
        Repeater {
            model: popup.rowCount
            MenuRow {
                width: 180
                text: index === 0 ? "Cue" : index === 1 ? "Loop" : "Grow"
                detail: index === 1 ? "4 beats" : ""
                icon: index === 0 ? "check" : ""
                onTriggered: {
                    if (index === 0) {
                        popup.actionPerformed("ACTION_TEST_POPUP", 1)
                        popup.closeMenu("cue")
                    } else if (index === 1) {
                        popup.closeMenu(4)
                    } else {
                        popup.rowCount = popup.rowCount + 1
                    }
                }
            }
        }
    }
}
