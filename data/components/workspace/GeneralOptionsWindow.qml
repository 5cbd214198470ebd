import QtQuick
import IXO 1.0
import "../common"

// The application's options window, opened from the application menu: the sound devices (one row per device with
// its sample rate, sample format and buffer size, and the latency that buffer gives), the library folder, and the
// first-run setup. The device rows read and write an OutputDeviceSettingsTableModel that the window makes itself
// over the program's sound devices, unless one is given as `deviceModel` when the window is created.
//
// A utility window passes its content's actions to the window, which has no use for the main window's: "Choose…"
// ("ACTION_SELECT_LIBRARY_LOCATION") and "Run setup again" ("ACTION_INITIAL_SETUP" with "") go straight to
// mainWindow.handleAction, on a later turn of the event loop as every QML action does. Close sends
// "ACTION_REMOVE_UTILITY_WINDOW" with `windowId`, as the title strip's close button does.
WindowFrame {
    id: root

    // The device settings, by (row, column, role): columns 0 name, 1 rate ("44100 Hz"), 2 format ("PCM_S16"),
    // 3 buffer size in frames; role 33 the value, 34 the choices (column 3: the buffer-size range).
    property QtObject deviceModel: null
    // Bumped whenever the device model changes; the rows read it again.
    property int revision: 0
    // The library folder ("library/location"), read when the window opens and whenever the library moves.
    property string libraryLocation: ""

    readonly property int deviceCount: {
        root.revision
        return deviceModel ? deviceModel.rowCount() : 0
    }
    readonly property int pad: 12
    readonly property int nameWidth: 236
    readonly property int rateWidth: 116
    readonly property int formatWidth: 132
    readonly property int bufferWidth: 116
    readonly property int latencyWidth: 72
    readonly property int columnGap: 8

    function value(row, column) {
        return deviceModel ? deviceModel.data(row, column, 33) : undefined
    }
    function choices(row, column) {
        var list = deviceModel ? deviceModel.data(row, column, 34) : null
        return list ? list : []
    }
    // "44100 Hz" as a DJ reads it: "44.1 kHz".
    function rateLabel(text) {
        var hz = parseInt(String(text))
        return isNaN(hz) || hz <= 0 ? "–" : (hz / 1000) + " kHz"
    }
    function rateOf(text) {
        var hz = parseInt(String(text))
        return isNaN(hz) ? 0 : hz
    }
    function formatLabel(name) {
        var names = { "PCM_U8": "8-bit unsigned", "PCM_S8": "8-bit", "PCM_S16": "16-bit", "PCM_S24": "24-bit",
                      "PCM_S24_P32": "24-bit in 32", "PCM_S32": "32-bit", "PCM_FLOAT": "32-bit float",
                      "PCM_DOUBLE": "64-bit float" }
        var text = String(name === undefined || name === null ? "" : name)
        return names[text] !== undefined ? names[text] : (text !== "" ? text : "–")
    }
    // The time one buffer of `frames` lasts at `rate` Hz.
    function latencyText(frames, rate) {
        return rate > 0 && frames > 0 ? (frames * 1000 / rate).toFixed(1) + " ms" : "–"
    }
    function setValue(row, column, newValue) {
        if (deviceModel)
            deviceModel.setData(row, column, newValue)
    }
    // One step through a value list.
    function stepChoice(row, column, by) {
        var list = choices(row, column)
        var index = list.indexOf(String(value(row, column)))
        var next = index < 0 ? 0 : index + by
        if (next >= 0 && next < list.length && next !== index)
            setValue(row, column, list[next])
    }
    // The buffer size one step up (by 1) or down (by -1) from `size` inside `range`: the next power of two where
    // the device takes only those (granularity -1), else the next size on the device's grid (minimum plus a whole
    // number of granularity steps); `size` itself where the device offers no choice.
    function nextBufferSize(size, range, by) {
        var least = Number(range.minimum)
        var most = Number(range.maximum)
        var step = Number(range.granularity)
        var next = size
        if (step === -1 && size > 0) {
            var power = Math.log(size) / Math.LN2
            next = Math.pow(2, by > 0 ? Math.floor(power + 1e-9) + 1 : Math.ceil(power - 1e-9) - 1)
        } else if (step > 0) {
            var steps = (size - least) / step
            next = least + step * (by > 0 ? Math.floor(steps) + 1 : Math.ceil(steps) - 1)
        }
        return Math.max(least, Math.min(most, next))
    }
    function stepBuffer(row, by) {
        var range = choices(row, 3)
        if (!range || range.maximum === undefined)
            return
        var size = Number(value(row, 3))
        var next = nextBufferSize(size, range, by)
        if (next !== size)
            setValue(row, 3, next)
    }

    function readLocation() {
        var stored = (typeof kestroApplication !== "undefined" && kestroApplication)
            ? kestroApplication.settingsValue("library/location") : undefined
        libraryLocation = stored === undefined || stored === null ? "" : String(stored)
    }
    function sendToMainWindow(action, actionValue) {
        if (typeof mainWindow !== "undefined" && mainWindow)
            mainWindow.handleAction(action, actionValue)
    }
    function chooseLibraryLocation() {
        Qt.callLater(root.sendToMainWindow, "ACTION_SELECT_LIBRARY_LOCATION", null)
    }
    function runSetup() {
        Qt.callLater(root.sendToMainWindow, "ACTION_INITIAL_SETUP", "")
    }
    function close() {
        actionPerformed("ACTION_REMOVE_UTILITY_WINDOW", windowId)
    }

    Component {
        id: systemDevices
        OutputDeviceSettingsTableModel {}
    }

    Component.onCompleted: {
        if (deviceModel === null)
            deviceModel = systemDevices.createObject(root)
        readLocation()
        // The columns place their rows before the first frame, so that the window has its full size when it is
        // centred.
        deviceRows.forceLayout()
        content.forceLayout()
    }

    Connections {
        target: root.deviceModel
        ignoreUnknownSignals: true
        function onDataChanged() { root.revision++ }
        function onModelReset() { root.revision++ }
        function onRowsInserted() { root.revision++ }
        function onRowsRemoved() { root.revision++ }
    }
    Connections {
        target: typeof library !== "undefined" ? library : null
        ignoreUnknownSignals: true
        function onLocationChanged() { root.readLocation() }
    }

    title: qsTr("Options")
    minWidth: 2 * pad + nameWidth + rateWidth + formatWidth + bufferWidth + latencyWidth + 4 * columnGap + 18
    minHeight: 320
    width: minWidth
    height: Skin.titleHeight + 2 + content.implicitHeight + 2 * pad

    component SectionTitle: Item {
        property alias text: caption.text
        width: parent ? parent.width : 0
        height: 22
        SkinLabel {
            id: caption
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            role: "label"
            font.bold: true
            color: Skin.text
        }
        Rectangle {
            anchors.left: caption.right
            anchors.leftMargin: 8
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            height: 1
            color: Skin.line
        }
    }

    // A value with arrows either side that step it; the owner writes the model and the model's answer shows.
    component Stepper: Item {
        id: stepper
        property string text: ""
        property bool canLower: false
        property bool canRaise: false
        property bool hovered: area.containsMouse
        signal stepped(int by)

        implicitHeight: Skin.controlHeight
        activeFocusOnTab: enabled

        function step(by) {
            if (enabled && (by > 0 ? canRaise : canLower))
                stepped(by)
        }

        Rectangle {
            anchors.fill: parent
            radius: Skin.radius
            color: !stepper.enabled ? Skin.panel : stepper.hovered ? Skin.raisedHover : Skin.raised
            border.width: 1
            border.color: !stepper.enabled ? Skin.line : stepper.hovered ? Skin.lineStrong : Skin.line
            FocusRing { shown: stepper.activeFocus }
        }
        SkinLabel {
            objectName: "valueText"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 18
            anchors.rightMargin: 18
            height: parent.height
            horizontalAlignment: Text.AlignHCenter
            text: stepper.text
            font.family: Skin.monoFamily
            font.pixelSize: Skin.fontSmall + 1
            color: stepper.enabled ? Skin.text : Skin.textOff
        }
        // The arrows sit inside the frame's mouse area, so the frame stays lit while one is hovered.
        MouseArea {
            id: area
            anchors.fill: parent
            hoverEnabled: true
            onWheel: function(wheel) { stepper.step(wheel.angleDelta.y > 0 ? 1 : -1) }

            Repeater {
                model: [-1, 1]
                Item {
                    readonly property bool raise: modelData > 0
                    readonly property bool possible: stepper.enabled && (raise ? stepper.canRaise : stepper.canLower)
                    objectName: raise ? "raiseButton" : "lowerButton"
                    x: raise ? stepper.width - width : 0
                    width: 18
                    height: stepper.height
                    Rectangle {
                        anchors.fill: parent
                        anchors.margins: 2
                        radius: Skin.radius
                        color: arrow.pressed && parent.possible ? Skin.raisedPressed
                             : arrow.containsMouse && parent.possible ? Skin.alpha(Skin.text, 0.12) : "transparent"
                    }
                    SkinIcon {
                        anchors.centerIn: parent
                        name: parent.raise ? "right" : "left"
                        size: 12
                        color: parent.possible ? (arrow.containsMouse ? Skin.text : Skin.textDim) : Skin.textOff
                    }
                    MouseArea {
                        id: arrow
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: parent.possible ? Qt.PointingHandCursor : Qt.ArrowCursor
                        onClicked: {
                            stepper.forceActiveFocus(Qt.MouseFocusReason)
                            stepper.step(modelData)
                        }
                    }
                }
            }
        }

        Keys.onPressed: function(event) {
            if (event.key === Qt.Key_Right || event.key === Qt.Key_Up) {
                event.accepted = true
                stepper.step(1)
            } else if (event.key === Qt.Key_Left || event.key === Qt.Key_Down) {
                event.accepted = true
                stepper.step(-1)
            }
        }
    }

    Column {
        id: content
        x: root.pad
        y: root.pad
        width: root.width - 2 * root.pad
        spacing: 10

        SectionTitle { text: qsTr("Audio") }

        // The column captions.
        Row {
            x: 10
            spacing: root.columnGap
            SkinLabel { width: root.nameWidth; role: "label"; text: qsTr("Device") }
            SkinLabel { width: root.rateWidth; role: "label"; text: qsTr("Sample rate"); horizontalAlignment: Text.AlignHCenter }
            SkinLabel { width: root.formatWidth; role: "label"; text: qsTr("Format"); horizontalAlignment: Text.AlignHCenter }
            SkinLabel { width: root.bufferWidth; role: "label"; text: qsTr("Buffer (frames)"); horizontalAlignment: Text.AlignHCenter }
            SkinLabel { width: root.latencyWidth; role: "label"; text: qsTr("Latency"); horizontalAlignment: Text.AlignRight }
        }

        Rectangle {
            width: parent.width
            height: Math.max(Skin.rowHeight + 8, Math.min(deviceRows.implicitHeight, 6 * (Skin.rowHeight + 4))) + 2
            color: Skin.ground
            border.width: 1
            border.color: Skin.line
            radius: Skin.radius

            Flickable {
                id: deviceList
                anchors.fill: parent
                anchors.margins: 1
                clip: true
                contentHeight: deviceRows.implicitHeight
                boundsBehavior: Flickable.StopAtBounds

                Column {
                    id: deviceRows
                    width: deviceList.width
                    topPadding: 2
                    bottomPadding: 2

                    Repeater {
                        model: root.deviceCount
                        Item {
                            id: deviceRow
                            objectName: "deviceRow_" + index
                            readonly property int row: index
                            readonly property var rates: { root.revision; return root.choices(row, 1) }
                            readonly property var formats: { root.revision; return root.choices(row, 2) }
                            readonly property var range: { root.revision; return root.choices(row, 3) }
                            readonly property string rate: { root.revision; return String(root.value(row, 1)) }
                            readonly property string format: { root.revision; return String(root.value(row, 2)) }
                            readonly property int frames: { root.revision; return Number(root.value(row, 3)) }
                            readonly property string name: { root.revision; return String(root.value(row, 0)) }
                            readonly property bool lowLatency: name.indexOf("JACK") === 0
                            width: deviceRows.width
                            height: Skin.rowHeight + 4

                            Rectangle {
                                anchors.fill: parent
                                color: deviceRow.row % 2 === 1 ? Skin.alpha(Skin.panel, 0.6) : "transparent"
                            }
                            Row {
                                x: 9
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: root.columnGap

                                Item {
                                    width: root.nameWidth
                                    height: Skin.controlHeight
                                    SkinLabel {
                                        objectName: "deviceName"
                                        anchors.left: parent.left
                                        anchors.right: kind.left
                                        anchors.rightMargin: 6
                                        height: parent.height
                                        text: deviceRow.name
                                    }
                                    SkinLabel {
                                        id: kind
                                        anchors.right: parent.right
                                        height: parent.height
                                        role: "label"
                                        text: deviceRow.lowLatency ? qsTr("low latency") : ""
                                        color: Skin.sync
                                    }
                                }
                                Stepper {
                                    objectName: "rate"
                                    width: root.rateWidth
                                    text: root.rateLabel(deviceRow.rate)
                                    canLower: deviceRow.rates.indexOf(deviceRow.rate) > 0
                                    canRaise: deviceRow.rates.indexOf(deviceRow.rate) < deviceRow.rates.length - 1
                                    onStepped: function(by) { root.stepChoice(deviceRow.row, 1, by) }
                                }
                                Stepper {
                                    objectName: "format"
                                    width: root.formatWidth
                                    text: root.formatLabel(deviceRow.format)
                                    canLower: deviceRow.formats.indexOf(deviceRow.format) > 0
                                    canRaise: deviceRow.formats.indexOf(deviceRow.format) < deviceRow.formats.length - 1
                                    onStepped: function(by) { root.stepChoice(deviceRow.row, 2, by) }
                                }
                                Stepper {
                                    objectName: "buffer"
                                    width: root.bufferWidth
                                    text: deviceRow.frames > 0 ? String(deviceRow.frames) : "–"
                                    canLower: deviceRow.range && deviceRow.frames > deviceRow.range.minimum
                                    canRaise: deviceRow.range && deviceRow.frames < deviceRow.range.maximum
                                    onStepped: function(by) { root.stepBuffer(deviceRow.row, by) }
                                }
                                SkinLabel {
                                    objectName: "latency"
                                    width: root.latencyWidth
                                    height: Skin.controlHeight
                                    horizontalAlignment: Text.AlignRight
                                    font.family: Skin.monoFamily
                                    font.pixelSize: Skin.fontSmall + 1
                                    text: root.latencyText(deviceRow.frames, root.rateOf(deviceRow.rate))
                                }
                            }
                        }
                    }
                }
                SkinScrollBar { flickable: deviceList }
            }
            SkinLabel {
                objectName: "noDevices"
                anchors.centerIn: parent
                visible: root.deviceCount === 0
                dim: true
                text: qsTr("No sound device found")
            }
        }

        SkinLabel {
            width: parent.width
            visible: root.deviceCount > 0
            dim: true
            font.pixelSize: Skin.fontSmall
            text: qsTr("A change restarts the device: its sound stops for a moment. A smaller buffer answers faster "
                        + "but asks more of the computer.")
            wrapMode: Text.WordWrap
        }

        SectionTitle { text: qsTr("Library") }

        Item {
            width: parent.width
            height: Skin.controlHeight + 4

            Rectangle {
                anchors.left: parent.left
                anchors.right: chooseButton.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                height: Skin.controlHeight
                radius: Skin.radius
                color: Skin.ground
                border.width: 1
                border.color: Skin.line

                SkinIcon {
                    id: folderIcon
                    x: 6
                    anchors.verticalCenter: parent.verticalCenter
                    name: "folder"
                    size: 16
                    color: Skin.textDim
                }
                SkinLabel {
                    objectName: "libraryLocation"
                    anchors.left: folderIcon.right
                    anchors.leftMargin: 6
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    height: parent.height
                    elide: Text.ElideMiddle
                    dim: root.libraryLocation === ""
                    text: root.libraryLocation !== "" ? root.libraryLocation : qsTr("No library folder chosen")
                }
            }
            SkinButton {
                id: chooseButton
                objectName: "chooseLibraryLocation"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 96
                text: qsTr("Choose…")
                onClicked: root.chooseLibraryLocation()
            }
        }

        SectionTitle { text: qsTr("Setup") }

        Item {
            width: parent.width
            height: Skin.controlHeight + 4

            SkinLabel {
                anchors.left: parent.left
                anchors.right: setupButton.left
                anchors.rightMargin: 8
                height: parent.height
                dim: true
                text: qsTr("Choose the sound output and the controller again, as on the first start.")
            }
            SkinButton {
                id: setupButton
                objectName: "runSetup"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 140
                icon: "options"
                text: qsTr("Run setup again")
                onClicked: root.runSetup()
            }
        }

        Rectangle { width: parent.width; height: 1; color: Skin.line }

        Item {
            width: parent.width
            height: Skin.controlHeight + 4
            SkinButton {
                objectName: "closeButton"
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                width: 88
                text: qsTr("Close")
                onClicked: root.close()
            }
        }
    }
}
