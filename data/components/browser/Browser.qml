import QtQuick
import IXO 1.0
import "../common"
import "../gear"

// The library browser: the tree of sources on the left; on the right the search field, the folder caption, the
// column and search-field buttons and the track table; under them the preview footer: the previewed track, its
// waveform with the play position, play / stop and the preview volume. Preview with a row selected previews that row
// in the headphones (another row switches tracks); without one, or on the row already previewed, it shows or hides
// the footer.
//
// Contract with the browser window: child "trackItemsView" (the table); properties previewVolume, previewPosition,
// previewPlaybackOn and footerVisible (written by the window and the gear), previewTitle, previewMessage,
// previewWaveform and previewUnavailable (written by the gear); methods selectNextCollection,
// selectPreviousCollection, toggleSelectedCollectionExpansion, selectNextTrack, selectPreviousTrack,
// toggleTrackTableColumn and refreshSearchResults. Every button sends its action to the window.
GearWindowFrame {
    id: browser

    property real previewVolume: 0.5
    property real previewPosition: 0
    property bool previewPlaybackOn: false
    // The previewed track (artist - title), why the last one could not be loaded, the waveform's image id, and why
    // the preview cannot sound (empty when it can).
    property string previewTitle: ""
    property string previewMessage: ""
    property string previewWaveform: ""
    property string previewUnavailable: ""
    // The path of the table's selected row, and of the row last sent to the preview.
    property string selectedPath: ""
    property string previewedPath: ""
    readonly property var trackInfo: previewBackend.trackInfo
    // The row's facts as they were when it went to the preview; the footer shows them while it previews that row.
    property var previewInfo: ({})
    readonly property var shownInfo: previewTitle !== "" && previewedPath !== "" ? previewInfo : trackInfo
    // Learn states of the browser's controller actions, by action ("set", "clear").
    property var learnStates: ({})

    iconName: "library"
    gearTitle: "Browser"
    minWidth: 480
    minHeight: 220
    width: 1000
    height: 380
    footerHeight: 72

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
    // The Preview button.
    function previewSelected() {
        if (selectedPath !== "" && selectedPath !== previewedPath) {
            previewedPath = selectedPath
            previewInfo = Object.assign({}, trackInfo)
            send("ACTION_LOAD_TRACK", selectedPath)
            send("ACTION_PLAY", true)
            if (!footerVisible)
                send("ACTION_TOGGLE_PREVIEW_PLAYER", true)
            return
        }
        if (footerVisible && previewPlaybackOn)
            send("ACTION_STOP", true)
        send("ACTION_TOGGLE_PREVIEW_PLAYER", true)
    }
    function setMidiLearnButtonState(action, state) {
        var states = learnStates
        states[String(action)] = String(state)
        learnStates = states
        if (learning === String(action) && String(state) === "set")
            learning = ""
    }

    // What the footer shows for a fact the track does not have: a text or a number that is not known (a tempo,
    // year or length of 0 is not known), as the track table leaves such a cell empty.
    readonly property string unknownText: "\u2014"
    // "m:ss" texts stay; seconds become "m:ss".
    function lengthText(value) {
        if (value === undefined || value === null || value === "" || value === "0:00")
            return unknownText
        if (typeof value === "number") {
            var seconds = Math.round(value)
            if (!(seconds > 0))
                return unknownText
            var rest = seconds % 60
            return Math.floor(seconds / 60) + ":" + (rest < 10 ? "0" : "") + rest
        }
        return String(value)
    }
    function infoText(key) {
        var value = shownInfo ? shownInfo[key] : undefined
        return value === undefined || value === null || String(value) === "" ? unknownText : String(value)
    }
    function tempoText(key) {
        var value = Number(shownInfo ? shownInfo[key] : undefined)
        return value > 0 ? value.toFixed(2) : unknownText
    }

    PreviewPlayerBackend {
        id: previewBackend
        objectName: "previewBackend"
        volume: browser.previewVolume
        position: browser.previewPosition
    }
    onPreviewWaveformChanged: previewBackend.setWaveform(previewWaveform)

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
                    id: previewButton
                    objectName: "previewButton"
                    icon: browser.previewUnavailable !== "" ? "warning" : "headphones"
                    text: "Preview"
                    primary: browser.footerVisible
                    accentColor: browser.color
                    readonly property string toolTip: browser.previewUnavailable !== "" ? browser.previewUnavailable
                                                      : "Plays the selected track in the headphones"
                    onClicked: browser.previewSelected()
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
                var path = model.data(model.index(index.row, 17))
                browser.selectedPath = path === undefined || path === null ? "" : String(path)
                var info = previewBackend.trackInfo
                info["key"] = model.data(model.index(index.row, 13))
                previewBackend.setTrackInfo(info)
            }
        }
    }

    // ---- the Preview button's tooltip: what it does, or why the preview cannot sound ----
    Rectangle {
        objectName: "previewToolTip"
        readonly property bool shown: previewButton.hovered && tipDelay.passed
        visible: shown
        z: 20
        x: parent.width - width - 8
        y: 34 + 4
        width: Math.min(380, tipMetrics.advanceWidth + 24)
        height: tipText.implicitHeight + 12
        radius: Skin.radius
        color: Skin.raised
        border.width: 1
        border.color: browser.previewUnavailable !== "" ? Skin.cue : Skin.lineStrong
        SkinLabel {
            id: tipText
            objectName: "previewToolTipText"
            x: 10; y: 6
            width: parent.width - 20
            wrapMode: Text.WordWrap
            text: previewButton.toolTip
        }
        TextMetrics { id: tipMetrics; font: tipText.font; text: tipText.text }
        Timer {
            id: tipDelay
            property bool passed: false
            interval: 500
            running: previewButton.hovered
            onTriggered: passed = true
            onRunningChanged: if (!running) passed = false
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

    // ---- the preview footer: the previewed track, its waveform and position, play / stop, volume ----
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
                source: browser.shownInfo && browser.shownInfo["art"] ? browser.shownInfo["art"] : ""
            }
        }
        Column {
            id: trackText
            anchors.left: coverFrame.right
            anchors.leftMargin: 10
            width: Math.max(120, Math.min(240, browser.width * 0.2))
            anchors.verticalCenter: parent.verticalCenter
            spacing: 1
            SkinLabel {
                objectName: "previewTitle"
                width: parent.width
                elide: Text.ElideRight
                font.bold: true
                // The library's title of the previewed row; the track's own (or its file name) otherwise.
                text: browser.previewTitle === "" || browser.infoText("track") !== browser.unknownText ? browser.infoText("track")
                                                                                      : browser.previewTitle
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
        SkinButton {
            id: playButton
            objectName: "previewPlayButton"
            anchors.left: trackText.right
            anchors.leftMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            width: 36; height: 36
            icon: browser.previewPlaybackOn ? "stop" : "play"
            primary: browser.previewPlaybackOn
            accentColor: Skin.play
            enabled: browser.previewTitle !== "" || browser.selectedPath !== ""
            onClicked: {
                if (browser.previewPlaybackOn) {
                    browser.send("ACTION_STOP", true)
                } else {
                    if (browser.previewTitle === "" && browser.selectedPath !== "") {
                        browser.previewedPath = browser.selectedPath
                        browser.previewInfo = Object.assign({}, browser.trackInfo)
                        browser.send("ACTION_LOAD_TRACK", browser.selectedPath)
                    }
                    browser.send("ACTION_PLAY", true)
                }
            }
        }
        // The waveform with the play position; a press seeks there.
        Rectangle {
            id: wave
            objectName: "previewWave"
            anchors.left: playButton.right
            anchors.leftMargin: 10
            anchors.right: volume.left
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            height: 52
            radius: Skin.radius
            color: Skin.ground
            border.width: 1
            border.color: Skin.line
            clip: true
            readonly property bool loaded: browser.previewTitle !== ""

            Image {
                objectName: "previewWaveformImage"
                anchors.fill: parent
                anchors.margins: 1
                cache: false
                fillMode: Image.Stretch
                smooth: true
                visible: wave.loaded
                source: wave.loaded && browser.previewWaveform !== "" && previewBackend.waveform !== ""
                        ? "image://previewwaveform/" + previewBackend.waveform : ""
            }
            Rectangle {
                objectName: "previewPlayedPart"
                visible: wave.loaded
                x: 1; y: 1
                width: Math.max(0, (parent.width - 2) * Math.min(1, Math.max(0, browser.previewPosition)))
                height: parent.height - 2
                color: Skin.alpha(Skin.play, 0.16)
            }
            Rectangle {
                objectName: "previewPlayhead"
                visible: wave.loaded
                x: 1 + (parent.width - 4) * Math.min(1, Math.max(0, browser.previewPosition))
                y: 1
                width: 2
                height: parent.height - 2
                color: Skin.play
            }
            SkinLabel {
                objectName: "previewMessage"
                anchors.centerIn: parent
                width: parent.width - 16
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideMiddle
                visible: !wave.loaded
                color: browser.previewMessage !== "" ? Skin.alert : Skin.textDim
                text: browser.previewMessage !== "" ? "⚠ " + browser.previewMessage
                                                    : "Select a track and press Preview to hear it in the headphones"
            }
            MouseArea {
                anchors.fill: parent
                enabled: wave.loaded
                cursorShape: Qt.PointingHandCursor
                onPressed: function(mouse) { browser.send("PREVIEW_SEEK", Math.min(1, Math.max(0, mouse.x / width))) }
            }
        }
        // The preview volume: a horizontal bar; a press or a drag sets it.
        Row {
            id: volume
            objectName: "previewVolumeControl"
            anchors.right: facts.left
            anchors.rightMargin: 18
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            SkinIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "headphones"
                size: 16
                color: Skin.textDim
            }
            Item {
                objectName: "previewVolumeBar"
                width: 84
                height: 20
                anchors.verticalCenter: parent.verticalCenter
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width
                    height: 4
                    radius: 2
                    color: Skin.raised
                    border.width: 1
                    border.color: Skin.line
                    Rectangle {
                        width: parent.width * Math.min(1, Math.max(0, browser.previewVolume))
                        height: parent.height
                        radius: 2
                        color: browser.color
                    }
                }
                Rectangle {
                    x: (parent.width - width) * Math.min(1, Math.max(0, browser.previewVolume))
                    anchors.verticalCenter: parent.verticalCenter
                    width: 10; height: 10; radius: 5
                    color: volumeMouse.pressed ? Skin.text : Skin.textDim
                    border.width: 1
                    border.color: Skin.lineStrong
                }
                MouseArea {
                    id: volumeMouse
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    function setFrom(x) {
                        var v = Math.round(Math.min(1, Math.max(0, x / width)) * 100) / 100
                        browser.previewVolume = v
                        browser.send("ACTION_SET_PREVIEW_VOLUME", v)
                    }
                    onPressed: function(mouse) { setFrom(mouse.x) }
                    onPositionChanged: function(mouse) { if (pressed) setFrom(mouse.x) }
                }
            }
            SkinLabel {
                anchors.verticalCenter: parent.verticalCenter
                width: 30
                role: "label"
                dim: true
                font.family: Skin.monoFamily
                text: Math.round(browser.previewVolume * 100) + "%"
            }
        }
        Row {
            id: facts
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 16
            SkinReadout { objectName: "previewBpm"; label: "BPM"; value: browser.tempoText("bpm"); pixelSize: 18 }
            SkinReadout { objectName: "previewKey"; label: "KEY"; value: browser.infoText("key"); pixelSize: 18 }
            SkinReadout {
                objectName: "previewLength"
                label: "LENGTH"
                value: browser.lengthText(browser.shownInfo ? browser.shownInfo["length"] : undefined)
                pixelSize: 18
            }
            Column {
                visible: browser.width >= 1150
                spacing: 4
                SkinLabel { role: "label"; dim: true; text: "RATING" }
                Row {
                    objectName: "previewRating"
                    spacing: 3
                    Repeater {
                        model: 5
                        Rectangle {
                            width: 9; height: 9; radius: 4.5
                            readonly property int rating: browser.shownInfo ? Number(browser.shownInfo["rating"]) || 0 : 0
                            color: index < rating ? Skin.cue : "transparent"
                            border.width: 1
                            border.color: index < rating ? Skin.cue : Skin.textOff
                        }
                    }
                }
            }
            SkinReadout {
                objectName: "previewPlayedCount"
                visible: browser.width >= 1150
                label: "PLAYED"
                value: browser.infoText("played")
                pixelSize: 18
            }
        }
    }
}
