import QtQuick
import IXO 1.0
import "../common"
import "../gear"

// The library browser: the tree of sources on the left; on the right the search field, the folder caption, the
// column and search-field buttons and the track table; under them the preview footer with the clicked track.
//
// Contract with the browser window: child "trackItemsView" (the table); properties previewVolume, previewPosition,
// previewPlaybackOn and footerVisible (written by the window and the gear); methods selectNextCollection,
// selectPreviousCollection, toggleSelectedCollectionExpansion, selectNextTrack, selectPreviousTrack,
// toggleTrackTableColumn and refreshSearchResults. Every button sends its action to the window.
GearWindowFrame {
    id: browser

    property real previewVolume: 0.5
    property real previewPosition: 0
    property bool previewPlaybackOn: false
    readonly property var trackInfo: previewBackend.trackInfo
    // Learn states of the browser's controller actions, by action ("set", "clear").
    property var learnStates: ({})

    iconName: "library"
    gearTitle: "Browser"
    minWidth: 480
    minHeight: 220
    width: 1000
    height: 380
    footerHeight: 64

    // ---- what the window and the gear call ----
    function selectNextCollection(value) { sources.selectNext() }
    function selectPreviousCollection(value) { sources.selectPrevious() }
    function toggleSelectedCollectionExpansion(value) { sources.toggleExpansion() }
    function selectNextTrack(value) { trackItemsView.selectNextTrack() }
    function selectPreviousTrack(value) { trackItemsView.selectPreviousTrack() }
    function toggleTrackTableColumn(column) { trackItemsView.toggleColumn(Number(column)) }
    function refreshSearchResults() { trackItemsView.search(searchField.text) }
    function renameSelectedCollection() { sources.renameSelected() }
    function send(action, value) { actionPerformed(action, value) }
    function setMidiLearnButtonState(action, state) {
        var states = learnStates
        states[String(action)] = String(state)
        learnStates = states
        if (learning === String(action) && String(state) === "set")
            learning = ""
    }

    // "m:ss" texts stay; seconds become "m:ss".
    function lengthText(value) {
        if (value === undefined || value === null || value === "")
            return "–"
        if (typeof value === "number") {
            var seconds = Math.round(value)
            var rest = seconds % 60
            return Math.floor(seconds / 60) + ":" + (rest < 10 ? "0" : "") + rest
        }
        return String(value)
    }
    function infoText(key) {
        var value = trackInfo ? trackInfo[key] : undefined
        return value === undefined || value === null || String(value) === "" ? "–" : String(value)
    }

    PreviewPlayerBackend {
        id: previewBackend
        objectName: "previewBackend"
        volume: browser.previewVolume
        position: browser.previewPosition
    }

    Rectangle {
        anchors.fill: parent
        color: Skin.panel

        // ---- the tree of sources ----
        Rectangle {
            id: sources
            objectName: "sourceTreeSlot"
            x: 0; y: 0
            width: Math.max(170, Math.min(280, Math.round(parent.width * 0.22)))
            height: parent.height
            color: Skin.panel

            function selectNext() { tree.selectNextItem() }
            function selectPrevious() { tree.selectPreviousItem() }
            function toggleExpansion() { tree.toggleSelectedCollectionExpansion() }
            function renameSelected() {
                var index = tree.selectedIndex()
                if (index && index.valid)
                    tree.edit(index)
            }
            // The tree's menu for the item at (x, y) of the tree: the item becomes the selected one first.
            function openMenu(x, y) {
                var index = tree.view ? tree.view.indexAtPoint(x, y) : null
                var model = tree.treeModel
                if (!index || !index.valid || !model)
                    return
                tree.clickItem(index, 0)
                var top = index
                while (top.parent.valid)
                    top = top.parent
                var topTitle = String(model.data(top, 0))
                var kind = ""
                var id = -1
                if (!index.parent.valid && topTitle === "Library")
                    kind = "library"
                else if (topTitle === "Collections" && !index.parent.valid)
                    kind = "collections"
                else if (topTitle === "Collections") {
                    kind = "collection"
                    id = Number(model.data(index, 33))
                }
                if (kind === "")
                    return
                menuAnchor.x = x
                menuAnchor.y = y
                browser.send("CREATE_AND_SHOW_POPUP_FROM_FILE", {
                    "file": "browser/SourceTreeMenu.qml",
                    "container": menuAnchor,
                    "properties": {
                        "kind": kind,
                        "collectionId": id,
                        "itemTitle": String(model.data(index, 0)),
                        "treeIndex": index
                    }
                })
            }

            TreeBrowser {
                id: tree
                objectName: "sourceTree"
                anchors.fill: parent
                anchors.rightMargin: 1
                onTreeItemSelected: function(index) { trackItemsView.populate(index) }
            }
            MouseArea {
                objectName: "sourceTreeMenuArea"
                anchors.fill: tree
                acceptedButtons: Qt.RightButton
                onPressed: function(mouse) { sources.openMenu(mouse.x, mouse.y) }
            }
            Item {
                id: menuAnchor
                objectName: "sourceTreeMenuAnchor"
                width: 1
                height: 1
            }
            Rectangle { anchors.right: parent.right; width: 1; height: parent.height; color: Skin.line }
        }

        // ---- search, caption and choosers ----
        Item {
            id: toolbar
            anchors.left: sources.right
            anchors.right: parent.right
            height: 34

            SkinTextField {
                id: searchField
                objectName: "searchField"
                x: 6
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(260, Math.max(140, toolbar.width * 0.3))
                icon: "search"
                placeholderText: "Search"
                accentColor: browser.color
                onTextChanged: trackItemsView.search(text)
            }
            SkinLabel {
                id: folderCaption
                objectName: "currentFolder"
                anchors.left: searchField.right
                anchors.leftMargin: 12
                anchors.right: buttons.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                elide: Text.ElideRight
                font.bold: true
                text: trackItemsView.currentFolder
            }
            Row {
                id: buttons
                anchors.right: parent.right
                anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                SkinButton {
                    objectName: "searchFieldsButton"
                    icon: "search"
                    text: "Fields"
                    onClicked: browser.send("ACTION_SELECT_LIBRARY_SEARCH_FIELDS", true)
                }
                SkinButton {
                    objectName: "columnsButton"
                    icon: "menu"
                    text: "Columns"
                    onClicked: browser.send("ACTION_SELECT_TRACKTABLE_COLUMNS", true)
                }
                SkinButton {
                    objectName: "previewButton"
                    icon: "eye"
                    text: "Preview"
                    primary: browser.footerVisible
                    accentColor: browser.color
                    onClicked: browser.send("ACTION_TOGGLE_PREVIEW_PLAYER", true)
                }
            }
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Skin.line }
        }

        // ---- the track table ----
        LibraryTableBrowser {
            id: trackItemsView
            objectName: "trackItemsView"
            anchors.left: sources.right
            anchors.right: parent.right
            anchors.top: toolbar.bottom
            anchors.bottom: parent.bottom
            onFileSelected: function(fileInfo) { previewBackend.setTrackInfo(fileInfo) }
            // A right click on the header opens the column chooser where it was clicked.
            onColumnSelectionMenuRequested: browser.send("ACTION_SELECT_TRACKTABLE_COLUMNS", true)
            onScanRequested: browser.send("ACTION_SCAN_LIBRARY", true)
            // The row's report has no key: the preview takes it from the row's "Key" column.
            onSelectedIndexChanged: function(index) {
                if (!model || !index || index.row < 0)
                    return
                var info = previewBackend.trackInfo
                info["key"] = model.data(model.index(index.row, 13))
                previewBackend.setTrackInfo(info)
            }
        }
    }

    // ---- MIDI learn: the browser's controller actions, shown over the table while the window learns ----
    // A click picks an action to learn (the next control moved on a controller gets it); a right click clears it.
    readonly property var learnGroups: [
        { "title": "Tracks", "actions": [["ACTION_TRACK_DEC", "Up"], ["ACTION_TRACK_INC", "Down"],
                                         ["ACTION_TRACK", "Wheel"]] },
        { "title": "Sources", "actions": [["ACTION_COLLECTION_DEC", "Up"], ["ACTION_COLLECTION_INC", "Down"],
                                          ["ACTION_COLLECTION", "Wheel"], ["ACTION_COLLECTION_EXPAND_COLLAPSE", "Open"]] },
        { "title": "Load", "actions": [["ACTION_LOAD_TO_DECK_0", "Deck 1"], ["ACTION_LOAD_TO_DECK_1", "Deck 2"],
                                       ["ACTION_LOAD_TO_DECK_2", "Deck 3"], ["ACTION_LOAD_TO_DECK_3", "Deck 4"]] },
        { "title": "Add", "actions": [["ACTION_ADD_TO_DECK_0", "Deck 1"], ["ACTION_ADD_TO_DECK_1", "Deck 2"],
                                      ["ACTION_ADD_TO_DECK_2", "Deck 3"], ["ACTION_ADD_TO_DECK_3", "Deck 4"]] },
        { "title": "Window", "actions": [["ACTION_MAXIMIZE", "Maximise"]] }
    ]
    property string learning: ""
    onMidiLearnChanged: learning = ""

    Rectangle {
        objectName: "learnPanel"
        visible: browser.midiLearn
        x: sourcesWidth()
        y: 34
        width: parent.width - x
        height: parent.height - y
        color: Skin.alpha(Skin.ground, 0.94)
        function sourcesWidth() { return Math.max(170, Math.min(280, Math.round(browser.width * 0.22))) }

        Column {
            x: 14; y: 10
            spacing: 8
            SkinLabel {
                text: "Click a control, then move it on your controller. Right click clears it."
                dim: true
            }
            Repeater {
                model: browser.learnGroups
                Row {
                    spacing: 6
                    SkinLabel {
                        width: 70
                        anchors.verticalCenter: parent.verticalCenter
                        role: "label"
                        text: modelData.title
                    }
                    Repeater {
                        model: modelData.actions
                        Rectangle {
                            readonly property string action: modelData[0]
                            readonly property string learnMark: browser.learning === action ? "selected"
                                                          : browser.learnStates[action] === "set" ? "set" : ""
                            objectName: "learn_" + action
                            width: Math.max(64, learnText.implicitWidth + 20)
                            height: 26
                            radius: Skin.radius
                            color: learnMouse.containsMouse ? Skin.raisedHover : Skin.raised
                            border.width: 2
                            border.color: learnMark === "selected" ? Skin.alert : learnMark === "set" ? Skin.play : Skin.line
                            SkinLabel {
                                id: learnText
                                anchors.centerIn: parent
                                text: (parent.learnMark === "set" ? "✓ " : "") + modelData[1]
                                font.pixelSize: Skin.fontSmall
                                font.bold: true
                            }
                            MouseArea {
                                id: learnMouse
                                anchors.fill: parent
                                hoverEnabled: true
                                acceptedButtons: Qt.LeftButton | Qt.RightButton
                                onClicked: function(mouse) {
                                    if (mouse.button === Qt.RightButton) {
                                        browser.learning = ""
                                        browser.send(parent.action, "midilearn_cleared")
                                    } else {
                                        browser.learning = parent.action
                                        browser.send(parent.action, "midilearn_selected")
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    // ---- the preview footer: the clicked track ----
    footer: Item {
        objectName: "previewFooter"
        width: browser.width - 2
        height: browser.footerHeight

        Rectangle {
            id: coverFrame
            x: 8
            anchors.verticalCenter: parent.verticalCenter
            width: 50; height: 50
            radius: Skin.radius
            color: Skin.raised
            border.width: 1
            border.color: Skin.line
            SkinIcon {
                anchors.centerIn: parent
                name: "document"
                size: 24
                color: Skin.textOff
                visible: cover.status !== Image.Ready
            }
            Image {
                id: cover
                objectName: "previewCover"
                anchors.fill: parent
                anchors.margins: 1
                asynchronous: true
                fillMode: Image.PreserveAspectCrop
                sourceSize: Qt.size(100, 100)
                source: browser.trackInfo && browser.trackInfo["art"] ? browser.trackInfo["art"] : ""
            }
        }
        Column {
            anchors.left: coverFrame.right
            anchors.leftMargin: 10
            anchors.right: facts.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 1
            SkinLabel {
                objectName: "previewTitle"
                width: parent.width
                elide: Text.ElideRight
                font.bold: true
                text: browser.infoText("track")
            }
            SkinLabel {
                objectName: "previewArtist"
                width: parent.width
                elide: Text.ElideRight
                text: browser.infoText("artist")
            }
            SkinLabel {
                objectName: "previewAlbum"
                width: parent.width
                elide: Text.ElideRight
                role: "label"
                dim: true
                text: browser.infoText("album")
            }
        }
        Row {
            id: facts
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 18
            SkinReadout { objectName: "previewBpm"; label: "BPM"; value: browser.infoText("bpm"); pixelSize: 18 }
            SkinReadout { objectName: "previewKey"; label: "KEY"; value: browser.infoText("key"); pixelSize: 18 }
            SkinReadout {
                objectName: "previewLength"
                label: "LENGTH"
                value: browser.lengthText(browser.trackInfo ? browser.trackInfo["length"] : undefined)
                pixelSize: 18
            }
            Column {
                spacing: 4
                SkinLabel { role: "label"; dim: true; text: "RATING" }
                Row {
                    objectName: "previewRating"
                    spacing: 3
                    Repeater {
                        model: 5
                        Rectangle {
                            width: 9; height: 9; radius: 4.5
                            readonly property int rating: browser.trackInfo ? Number(browser.trackInfo["rating"]) || 0 : 0
                            color: index < rating ? Skin.cue : "transparent"
                            border.width: 1
                            border.color: index < rating ? Skin.cue : Skin.textOff
                        }
                    }
                }
            }
            SkinReadout { objectName: "previewPlayed"; label: "PLAYED"; value: browser.infoText("played"); pixelSize: 18 }
        }
    }
}
