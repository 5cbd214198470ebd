import QtQuick
import "../common"

// Chooses the fields the library search looks in: one check row per field, each sending its toggle action. The
// marks are read from the library when the popup opens and follow the clicks while it is open.
PopupFrame {
    id: popup

    menuId: "CONTEXTMENU_LIBRARY_SEARCH_FIELDS"
    preferredOpeningDirection: 1

    readonly property var fields: [
        { "action": "ACTION_TOGGLE_SEARCH_TITLE_COLUMN", "field": "title", "text": "Title" },
        { "action": "ACTION_TOGGLE_SEARCH_ARTIST_COLUMN", "field": "artist", "text": "Artist" },
        { "action": "ACTION_TOGGLE_SEARCH_ALBUM_COLUMN", "field": "album", "text": "Album" },
        { "action": "ACTION_TOGGLE_SEARCH_GENRE_COLUMN", "field": "genre", "text": "Genre" },
        { "action": "ACTION_TOGGLE_SEARCH_COMMENT_COLUMN", "field": "comment", "text": "Comment" },
        { "action": "ACTION_TOGGLE_SEARCH_COMPOSER_COLUMN", "field": "composer", "text": "Composer" },
        { "action": "ACTION_TOGGLE_SEARCH_GROUPING_COLUMN", "field": "grouping", "text": "Grouping" },
        { "action": "ACTION_TOGGLE_SEARCH_YEAR_COLUMN", "field": "year", "text": "Year" },
        { "action": "ACTION_TOGGLE_SEARCH_TRACK_COLUMN", "field": "track", "text": "Track number" },
        { "action": "ACTION_TOGGLE_SEARCH_TEMPO_COLUMN", "field": "bpm", "text": "BPM" },
        { "action": "ACTION_TOGGLE_SEARCH_KEY_COLUMN", "field": "key", "text": "Key" },
        { "action": "ACTION_TOGGLE_SEARCH_LENGTH_COLUMN", "field": "length", "text": "Length" },
        { "action": "ACTION_TOGGLE_SEARCH_RATING_COLUMN", "field": "rating", "text": "Rating" },
        { "action": "ACTION_TOGGLE_SEARCH_PATH_COLUMN", "field": "path", "text": "Path" }
    ]
    // Whether each field is searched, by field name.
    property var fieldStates: ({})

    function readFieldStates() {
        var states = {}
        for (var i = 0; i < fields.length; ++i) {
            var field = fields[i].field
            states[field] = typeof library !== "undefined" && library ? library.isSearchFieldEnabled(field) : false
            // The tempo field has two names.
            if (field === "bpm" && typeof library !== "undefined" && library)
                states[field] = states[field] || library.isSearchFieldEnabled("tempo")
        }
        fieldStates = states
    }
    function toggleField(entry) {
        var states = fieldStates
        states[entry.field] = !(states[entry.field] === true)
        fieldStates = states
        popup.actionPerformed(entry.action, true)
    }

    onVisibleChanged: if (visible) readFieldStates()
    Component.onCompleted: readFieldStates()

    Column {
        width: 200
        SkinLabel {
            x: 10
            height: 24
            verticalAlignment: Text.AlignVCenter
            role: "label"
            text: "Search in"
        }
        Repeater {
            model: popup.fields
            MenuRow {
                objectName: modelData.action
                width: 200
                text: modelData.text
                checkable: true
                checked: popup.fieldStates[modelData.field] === true
                onTriggered: popup.toggleField(modelData)
            }
        }
    }
}
