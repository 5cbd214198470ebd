import QtQuick
import "../common"

// The context menu of the browser's tree. On "Library": scan the library folder and analyse the tracks. On
// "Collections" and the collections under it: a new collection and an import, and for a collection also rename,
// export and delete. The browser sets the properties when it opens the menu; every entry sends its action to the
// browser window, which closes the menu.
PopupFrame {
    id: popup

    // "library", "collections" (the top item) or "collection"; anything else shows nothing to do.
    property string kind: ""
    property int collectionId: -1
    property string itemTitle: ""
    // The tree index of the collection (for the delete).
    property var treeIndex: null

    menuId: "CONTEXTMENU_SOURCE_TREE"
    preferredOpeningDirection: 1

    readonly property var entries: kind === "library"
        ? [{ "action": "ACTION_SCAN_LIBRARY", "text": "Scan library folder", "icon": "folder" },
           { "action": "ACTION_ANALYZE_LIBRARY", "text": "Analyze", "icon": "snap-grid" }]
        : kind === "collections"
        ? [{ "action": "ACTION_NEW_COLLECTION", "text": "New collection", "icon": "document" },
           { "action": "ACTION_IMPORT_COLLECTION", "text": "Import…", "icon": "arrow-down" }]
        : kind === "collection"
        ? [{ "action": "ACTION_NEW_COLLECTION", "text": "New collection", "icon": "document" },
           { "action": "ACTION_RENAME_COLLECTION", "text": "Rename", "icon": "edit" },
           { "action": "ACTION_EXPORT_COLLECTION", "text": "Export…", "icon": "menu-save" },
           { "action": "ACTION_IMPORT_COLLECTION", "text": "Import…", "icon": "arrow-down" },
           { "action": "DELETE_COLLECTION", "text": "Delete", "icon": "delete" }]
        : []

    function valueOf(action) {
        if (action === "ACTION_EXPORT_COLLECTION")
            return popup.collectionId
        if (action === "DELETE_COLLECTION")
            return popup.treeIndex
        return true
    }

    Column {
        width: 200
        SkinLabel {
            x: 10
            width: 180
            height: 24
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            role: "label"
            text: popup.itemTitle
            visible: text !== ""
        }
        Repeater {
            model: popup.entries
            MenuRow {
                objectName: modelData.action
                width: 200
                text: modelData.text
                icon: modelData.icon
                onTriggered: popup.actionPerformed(modelData.action, popup.valueOf(modelData.action))
            }
        }
        SkinLabel {
            x: 10
            height: 28
            verticalAlignment: Text.AlignVCenter
            dim: true
            text: "Nothing to do here"
            visible: popup.entries.length === 0
        }
    }
}
