import QtQuick
import IXO 1.0
import "../common"
import "../gear"

// The deck: title and read-outs, the overview strip over the timeline, the transport, sync, loop, edit and zoom
// controls and the pitch fader. Every button sends its action to the deck window; the window answers through
// setButtonState, changeComponentValue, setElapsedTime, setMidiLearnButtonState and setSmoothing.
GearWindowFrame {
    id: deck

    property string playerTitle: ""
    property bool collectionIndicatorVisible: false
    property string elapsedTime: "0:00:00:000"
    // The tempo the grid gives the deck's track (0: none known yet) and the deck's pitch in percent, as the deck
    // plays them; the deck plays at tempo × (1 + pitch / 100).
    property real tempo: 0
    property real pitch: 0
    readonly property real playTempo: tempo > 0 ? tempo * (1 + pitch / 100) : 0
    property int pitchRange: 8
    property int loopLengthIndex: 2
    property real smoothing: 0.2
    property bool loopRoll: false
    property string controlId: ""
    // A short word from the deck (a refused sync), shown over the overview strip for a few seconds.
    property string notice: ""
    // Learn states by action.
    property var learnStates: ({})
    readonly property var loopLengths: ["1/32", "1/16", "1/8", "1/4", "1/2", "1", "2", "4", "8", "16"]

    iconName: "player"
    gearTitle: "Player"
    minWidth: 500
    minHeight: 250
    width: 760
    height: 330

    function changeComponentValue(name, value) {
        if (name === "pitch")
            pitch = Number(value)
        else if (name === "pitchRange")
            pitchRange = Number(value)
        else if (name === "loopLengthIndex")
            loopLengthIndex = Number(value)
        else if (name === "tempo")
            tempo = Number(value)
    }
    function setElapsedTime(text) { elapsedTime = String(text) }
    function setMidiLearnButtonState(button, state) {
        var states = learnStates
        states[String(button)] = String(state)
        learnStates = states
    }
    function setSmoothing(value) { smoothing = Number(value) }
    function setLoopRoll(value) { loopRoll = value === true }
    function setControlId(value) { controlId = String(value) }
    function showNotice(text) { notice = String(text); noticeTimer.restart() }
    function send(action, value) { actionPerformed(action, value) }
    // A tempo as the read-outs show it: two decimals, or a dash while none is known.
    function tempoText(value) { return value > 0 ? value.toFixed(2) : "\u2014" }
    function pitchText(value) { return (value >= 0 ? "+" : "\u2212") + Math.abs(value).toFixed(2) + "%" }
    // The elapsed text without its milliseconds.
    function shortElapsed(text) {
        var cut = text.lastIndexOf(":")
        return cut > 0 ? text.substring(0, cut) : text
    }

    component Deck: DeckButton {
        lit: deck.buttonStates[action] === true
        learning: deck.midiLearn
        learnState: deck.learnStates[action] !== undefined ? deck.learnStates[action] : ""
        accentColor: deck.color
        onTriggered: function(action, value) { deck.send(action, value) }
    }
    component Tool: DeckButton {
        accentColor: deck.color
        onTriggered: function(action, value) { if (action !== "") deck.send(action, value) }
    }

    Rectangle {
        anchors.fill: parent
        color: Skin.ground

        // ---- title and read-outs ----
        Item {
            id: header
            x: 8; y: 6
            width: parent.width - 16
            height: 30
            Rectangle {
                id: indicator
                objectName: "collectionIndicator"
                visible: deck.collectionIndicatorVisible
                anchors.verticalCenter: parent.verticalCenter
                width: 8; height: 8; radius: 4
                color: deck.color
            }
            SkinLabel {
                objectName: "playerTitleText"
                anchors.verticalCenter: parent.verticalCenter
                x: indicator.visible ? 14 : 0
                width: Math.max(0, readouts.x - x - 10)
                elide: Text.ElideRight
                text: deck.playerTitle !== "" ? deck.playerTitle : "No track loaded"
                dim: deck.playerTitle === ""
                font.pixelSize: Skin.fontTitle
                font.bold: deck.playerTitle !== ""
            }
            Row {
                id: readouts
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 18
                Text {
                    objectName: "elapsedText"
                    text: deck.shortElapsed(deck.elapsedTime)
                    color: Skin.text
                    font.family: Skin.monoFamily
                    font.pixelSize: 24
                }
                // The tempo the deck plays at; beside it its pitch, and under that the track's own tempo.
                Text {
                    objectName: "tempoText"
                    text: deck.tempoText(deck.playTempo)
                    color: deck.color
                    font.family: Skin.monoFamily
                    font.pixelSize: 24
                    font.bold: true
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 0
                    Text {
                        objectName: "pitchText"
                        text: deck.pitchText(deck.pitch)
                        color: deck.pitch !== 0 ? Skin.text : Skin.textDim
                        font.family: Skin.monoFamily
                        font.pixelSize: Skin.fontBody
                    }
                    Text {
                        objectName: "trackTempoText"
                        text: deck.tempo > 0 ? deck.tempoText(deck.tempo) + " BPM" : "\u2014 BPM"
                        color: Skin.textDim
                        font.family: Skin.monoFamily
                        font.pixelSize: Skin.fontSmall
                    }
                }
            }
        }

        // ---- overview strip ----
        Rectangle {
            id: overviewFrame
            x: 8
            y: header.y + header.height + 4
            width: timelineArea.width
            height: 30
            color: Skin.panel
            border.width: 1
            border.color: overview.showAddHint ? deck.color : Skin.line

            TimelineOverview {
                id: overview
                objectName: "timelineOverviewObject"
                anchors.fill: parent
                anchors.margins: 1
                deckColor: deck.color
            }
            Rectangle {
                objectName: "noticeBox"
                visible: deck.notice !== ""
                anchors.fill: parent
                color: Skin.raised
                border.width: 1
                border.color: Skin.alert
                Text {
                    objectName: "noticeText"
                    anchors.centerIn: parent
                    width: parent.width - 16
                    horizontalAlignment: Text.AlignHCenter
                    elide: Text.ElideRight
                    text: deck.notice
                    color: Skin.alert
                    font.pixelSize: Skin.fontBody
                    font.bold: true
                }
            }
            Timer {
                id: noticeTimer
                interval: 6000
                onTriggered: deck.notice = ""
            }
        }

        // ---- the timeline ----
        Rectangle {
            id: timelineArea
            x: 8
            y: overviewFrame.y + overviewFrame.height + 4
            width: parent.width - 16 - pitchColumn.width - 8
            height: Math.max(60, parent.height - y - controls.height - 14)
            color: Skin.panel
            border.width: 1
            border.color: Skin.line

            Timeline {
                id: timeline
                objectName: "timelineObject"
                anchors.fill: parent
                anchors.margins: 1

                Rectangle {
                    id: bpmBox
                    objectName: "bpmTextBoxObject"
                    visible: false
                    anchors.centerIn: parent
                    width: 110; height: 30
                    radius: Skin.radius
                    color: Skin.raised
                    border.color: deck.color
                    function setBpmText(text) {
                        bpmField.text = String(text)
                        visible = true
                        bpmField.forceActiveFocus()
                    }
                    SkinTextField {
                        id: bpmField
                        anchors.fill: parent
                        anchors.margins: 2
                        accentColor: deck.color
                        // A tempo the grid can take: 20 to 999 BPM, plain digits with a point.
                        validator: DoubleValidator {
                            bottom: 20; top: 999; decimals: 3
                            notation: DoubleValidator.StandardNotation
                            locale: "C"
                        }
                        onAccepted: {
                            timeline.bpm = Number(text)
                            timeline.bpmTextBoxDone()
                        }
                    }
                }
            }
            // Export progress, shown by the timeline while it renders to a file.
            Rectangle {
                id: exportLayer
                objectName: "exportLayerObject"
                visible: false
                property real exportProgress: 0
                anchors.fill: parent
                color: Skin.alpha(Skin.ground, 0.8)
                Column {
                    anchors.centerIn: parent
                    spacing: 6
                    SkinLabel { text: "Exporting timeline"; anchors.horizontalCenter: parent.horizontalCenter }
                    Rectangle {
                        width: 220; height: 6; radius: 3; color: Skin.raised
                        Rectangle { width: parent.width * Math.max(0, Math.min(1, exportLayer.exportProgress)); height: 6; radius: 3; color: deck.color }
                    }
                }
            }
            Rectangle {
                id: analyzeLayer
                objectName: "exportAnalyzeLayerObject"
                visible: false
                property real exportAnalyzeProgress: 0
                anchors.fill: parent
                color: Skin.alpha(Skin.ground, 0.8)
                Column {
                    anchors.centerIn: parent
                    spacing: 6
                    SkinLabel { text: "Preparing export"; anchors.horizontalCenter: parent.horizontalCenter }
                    Rectangle {
                        width: 220; height: 6; radius: 3; color: Skin.raised
                        Rectangle { width: parent.width * Math.max(0, Math.min(1, analyzeLayer.exportAnalyzeProgress)); height: 6; radius: 3; color: deck.color }
                    }
                }
            }
        }

        // ---- pitch ----
        Column {
            id: pitchColumn
            anchors.right: parent.right
            anchors.rightMargin: 8
            y: overviewFrame.y
            width: 56
            spacing: 4
            Tool { objectName: "pitchRangeButton"; action: "ACTION_PITCHRANGE"; text: "±" + deck.pitchRange; width: 56 }
            Item {
                id: fader
                objectName: "pitchFader"
                width: 56
                height: Math.max(40, timelineArea.y + timelineArea.height - y - overviewFrame.y - 68)
                // Up is slower, as on a turntable.
                readonly property real fraction: 0.5 + deck.pitch / (2 * deck.pitchRange)
                Rectangle { anchors.horizontalCenter: parent.horizontalCenter; width: 4; height: parent.height; radius: 2; color: Skin.raised }
                Rectangle { anchors.horizontalCenter: parent.horizontalCenter; y: parent.height / 2; width: 16; height: 1; color: Skin.lineStrong }
                Rectangle {
                    id: handle
                    objectName: "pitchHandle"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 40; height: 14; radius: 3
                    y: Math.max(0, Math.min(1, fader.fraction)) * (fader.height - height)
                    color: faderMouse.pressed ? deck.color : Skin.raisedHover
                    border.color: deck.color
                    Rectangle { anchors.centerIn: parent; width: 30; height: 2; color: Skin.text }
                }
                // The handle shows the deck's pitch, which the deck sends back after every change (its own or
                // another's): a drag moves it only through the deck. A press on the handle takes it where it is; a
                // press beside it moves it there; a double click brings the deck back to its own tempo.
                MouseArea {
                    id: faderMouse
                    anchors.fill: parent
                    // Where on the handle the press took it, and the value sent last during this press.
                    property real grip: 0
                    property real sent: NaN
                    function valueAt(y) {
                        var f = Math.max(0, Math.min(1, (y - handle.height / 2) / (fader.height - handle.height)))
                        return Math.round((f - 0.5) * 2 * deck.pitchRange * 100) / 100
                    }
                    function follow(y) {
                        var value = valueAt(y - grip)
                        if (value !== sent) {
                            sent = value
                            deck.send("ACTION_PITCH", value)
                        }
                    }
                    onPressed: function(mouse) {
                        var onHandle = mouse.y >= handle.y && mouse.y < handle.y + handle.height
                        grip = onHandle ? mouse.y - (handle.y + handle.height / 2) : 0
                        // Taking the handle sends nothing until it moves; a value the deck plays is not sent again.
                        sent = onHandle ? valueAt(mouse.y - grip) : deck.pitch
                        follow(mouse.y)
                    }
                    onPositionChanged: function(mouse) { if (pressed) follow(mouse.y) }
                    onDoubleClicked: {
                        sent = 0
                        deck.send("ACTION_PITCH", 0)
                    }
                }
            }
            Row {
                spacing: 4
                Deck { objectName: "bendDownButton"; action: "ACTION_PITCHBEND_DEC"; glyph: "bend-left"; momentary: true; width: 26 }
                Deck { objectName: "bendUpButton"; action: "ACTION_PITCHBEND_INC"; glyph: "bend-right"; momentary: true; width: 26 }
            }
        }

        // ---- transport and tools ----
        Column {
            id: controls
            x: 8
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 8
            width: parent.width - 16
            spacing: 4
            Row {
                spacing: 4
                Deck { objectName: "cueButton"; action: "ACTION_CUE"; glyph: "cue"; text: "Cue"; role: "cue"; momentary: true }
                Deck { objectName: "playButton"; action: "ACTION_PLAY"; glyph: lit ? "pause" : "play"; role: "play"; width: 44 }
                Deck { objectName: "cupButton"; action: "ACTION_CUP"; text: "Cup"; role: "cue"; momentary: true }
                Deck { objectName: "timelineCueButton"; action: "ACTION_TIMELINE_CUE"; text: "T.Cue"; role: "cue"; momentary: true }
                Deck { objectName: "timelineCupButton"; action: "ACTION_TIMELINE_CUP"; text: "T.Cup"; role: "cue"; momentary: true }
                Item { width: 4; height: 28 }
                Deck { objectName: "syncButton"; action: "ACTION_SYNC"; text: "Sync"; role: "sync" }
                Deck { objectName: "masterButton"; action: "ACTION_MASTER"; text: "Master"; role: "sync" }
                Deck { objectName: "keylockButton"; action: "ACTION_KEYLOCK"; glyph: "keylock"; width: 30 }
                Deck { objectName: "tapButton"; action: "ACTION_TAPTEMPO"; glyph: "tap"; width: 30 }
            }
            Row {
                spacing: 4
                Deck { objectName: "loopButton"; action: "ACTION_LOOP"; glyph: "loop"; role: "sync"; width: 30 }
                Row {
                    objectName: "loopLengthSelector"
                    spacing: 1
                    Tool {
                        objectName: "loopShorterButton"; glyph: "left"; width: 22
                        enabled: deck.loopLengthIndex > 0
                        onTriggered: function() { deck.send("ACTION_LOOP_LENGTH", deck.loopLengths[deck.loopLengthIndex - 1]) }
                    }
                    Rectangle {
                        width: 38; height: 28; color: Skin.panel; border.color: Skin.line; radius: Skin.radius
                        Text {
                            objectName: "loopLengthText"
                            anchors.centerIn: parent
                            text: deck.loopLengths[Math.max(0, Math.min(9, deck.loopLengthIndex))]
                            color: Skin.text
                            font.family: Skin.monoFamily
                            font.pixelSize: Skin.fontBody
                        }
                    }
                    Tool {
                        objectName: "loopLongerButton"; glyph: "right"; width: 22
                        enabled: deck.loopLengthIndex < 9
                        onTriggered: function() { deck.send("ACTION_LOOP_LENGTH", deck.loopLengths[deck.loopLengthIndex + 1]) }
                    }
                }
                Deck { objectName: "snapButton"; action: "ACTION_SNAPTOGRID"; glyph: "snap-grid"; width: 30 }
                Item { width: 4; height: 28 }
                Tool { objectName: "editModeButton"; action: "ACTION_EDITMODE"; glyph: "edit"; width: 30 }
                Tool { objectName: "overlayButton"; action: "ACTION_PITCHBPMOVERLAY"; text: "BPM" }
                Tool { objectName: "zoomOutButton"; text: "−"; width: 26; onTriggered: timeline.zoomMinusClicked() }
                Tool { objectName: "zoomResetButton"; text: "1:1"; width: 32; onTriggered: timeline.zoomResetClicked() }
                Tool { objectName: "zoomInButton"; text: "+"; width: 26; onTriggered: timeline.zoomPlusClicked() }
                Item { width: 4; height: 28 }
                Tool { objectName: "saveButton"; action: "ACTION_SAVETIMELINE"; glyph: "menu-save"; width: 30 }
                Tool { objectName: "exportButton"; action: "ACTION_SAVE_TIMELINE_AS_WAV"; glyph: "record"; width: 30 }
                Tool { objectName: "optionsButton"; action: "ACTION_DECK_OPTIONS"; glyph: "options"; width: 30 }
            }
        }
    }
}
