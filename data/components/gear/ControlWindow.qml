import QtQuick
import "../common"

// A gear's controller window: the controllers the program knows, each with its name, whether it is connected and a
// toggle that makes it drive this gear (the model's setSelected); a row's arrow opens its mappings (MappingEditor)
// below it. Two tabs group them: the connected ones and the
// others; the tab is the model's viewMode (0 connected, 1 other), so the choice is kept with the model.
//
// The gear window writes "deviceListModel" after the window opens; until then, and while no controller is
// connected, the window says so.
WindowFrame {
    id: root

    property var deviceListModel: null
    // The tab without a model, or with one that keeps no view mode.
    property int localViewMode: 0
    readonly property int viewMode: deviceListModel && deviceListModel.viewMode !== undefined ? deviceListModel.viewMode
                                                                                                : localViewMode
    readonly property bool showConnected: viewMode === 0
    // A shown row has its mappings open: the window widens for the editor.
    readonly property bool anyExpanded: {
        root.revision
        if (!deviceListModel)
            return false
        for (var i = 0; i < deviceListModel.rowCount(); ++i) {
            const index = deviceListModel.index(i, 0)
            if (deviceListModel.data(index, 36) === true && (deviceListModel.data(index, 37) === true) === showConnected)
                return true
        }
        return false
    }
    // Bumped on every change of the model; the count of shown rows is read again.
    property int revision: 0
    readonly property int shownCount: {
        root.revision
        if (!deviceListModel)
            return 0
        var count = 0
        for (var i = 0; i < deviceListModel.rowCount(); ++i) {
            if ((deviceListModel.data(deviceListModel.index(i, 0), 37) === true) === showConnected)
                ++count
        }
        return count
    }

    Connections {
        target: root.deviceListModel
        ignoreUnknownSignals: true
        function onModelReset() { root.revision++ }
        function onDataChanged() { root.revision++ }
        function onRowsInserted() { root.revision++ }
        function onRowsRemoved() { root.revision++ }
    }

    function setViewMode(mode) {
        localViewMode = mode
        if (deviceListModel && deviceListModel.viewMode !== undefined)
            deviceListModel.viewMode = mode
    }

    title: "Controllers"
    minWidth: 360
    minHeight: 150
    // Expanded: the binding table's five columns (200 + 4 x 80) fit the row width without a sideways scroll.
    width: anyExpanded ? 544 : 400
    height: Math.max(minHeight, Skin.titleHeight + 2 + list.y + list.implicitHeight + 14)

    component Tab: Item {
        id: tab
        property string text: ""
        property bool current: false
        readonly property bool hovered: tabMouse.containsMouse
        signal picked()
        width: label.implicitWidth + 28
        height: 28
        activeFocusOnTab: true
        Rectangle {
            anchors.fill: parent
            radius: Skin.radius
            color: tab.current ? Skin.raised : tabMouse.pressed ? Skin.raisedPressed : tab.hovered ? Skin.alpha(Skin.raised, 0.6) : "transparent"
            border.width: tab.current ? 1 : 0
            border.color: Skin.line
            FocusRing { shown: tab.activeFocus }
        }
        SkinLabel {
            id: label
            anchors.centerIn: parent
            text: tab.text
            font.bold: tab.current
            color: tab.current ? Skin.text : tab.hovered ? Skin.text : Skin.textDim
        }
        // The current tab is underlined as well as lit.
        Rectangle {
            anchors.bottom: parent.bottom
            anchors.horizontalCenter: parent.horizontalCenter
            width: parent.width - 16
            height: 2
            color: root.color
            visible: tab.current
        }
        MouseArea {
            id: tabMouse
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: tab.picked()
        }
        Keys.onPressed: function(event) {
            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                event.accepted = true
                tab.picked()
            }
        }
    }

    Row {
        id: tabs
        x: 12
        y: 10
        spacing: 4
        Tab {
            objectName: "connectedTab"
            text: "Connected"
            current: root.showConnected
            onPicked: root.setViewMode(0)
        }
        Tab {
            objectName: "otherTab"
            text: "Other"
            current: !root.showConnected
            onPicked: root.setViewMode(1)
        }
    }

    Rectangle {
        x: 12
        y: tabs.y + tabs.height + 4
        width: root.width - 24
        height: 1
        color: Skin.line
    }

    Column {
        id: list
        x: 12
        y: tabs.y + tabs.height + 12
        width: root.width - 24
        spacing: 4

        Repeater {
            id: rows
            objectName: "controllerRows"
            model: root.deviceListModel
            Column {
                id: deviceEntry
                required property int index
                required property var model
                readonly property bool connected: model.connected === true
                readonly property bool expanded: model.expanded === true
                visible: connected === root.showConnected
                width: list.width
                spacing: 4

                Rectangle {
                    id: deviceRow
                    readonly property bool connected: deviceEntry.connected
                    readonly property var model: deviceEntry.model
                    readonly property int index: deviceEntry.index
                    objectName: "controller_" + index
                    width: list.width
                    height: 44
                    radius: Skin.radius
                    color: Skin.alpha(Skin.raised, 0.55)
                    border.width: 1
                    border.color: model.selected === true ? Skin.alpha(root.color, 0.8) : Skin.line

                    SkinIcon {
                        id: icon
                        x: 10
                        anchors.verticalCenter: parent.verticalCenter
                        name: "controller-generic"
                        size: 22
                        color: deviceRow.connected ? Skin.text : Skin.textOff
                    }
                    Column {
                        anchors.left: icon.right
                        anchors.leftMargin: 10
                        anchors.right: expandButton.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        SkinLabel {
                            width: parent.width
                            text: model.name !== undefined ? model.name : ""
                            elide: Text.ElideRight
                            font.bold: true
                            color: deviceRow.connected ? Skin.text : Skin.textDim
                        }
                        Row {
                            spacing: 5
                            Rectangle {
                                anchors.verticalCenter: parent.verticalCenter
                                width: 7
                                height: 7
                                radius: 3.5
                                color: deviceRow.connected ? Skin.play : "transparent"
                                border.width: 1
                                border.color: deviceRow.connected ? Skin.play : Skin.textOff
                            }
                            SkinLabel {
                                text: deviceRow.connected ? "Connected" : "Not connected"
                                role: "label"
                            }
                        }
                    }
                    SkinButton {
                        id: expandButton
                        objectName: "expandMappings_" + deviceRow.index
                        anchors.right: toggle.left
                        anchors.rightMargin: 6
                        anchors.verticalCenter: parent.verticalCenter
                        width: 26
                        height: 26
                        text: deviceEntry.expanded ? "\u25BE" : "\u25B8"
                        onClicked: {
                            if (root.deviceListModel)
                                root.deviceListModel.setExpanded(deviceRow.index, !deviceEntry.expanded)
                        }
                    }
                    SkinToggle {
                        id: toggle
                        objectName: "selectToggle_" + deviceRow.index
                        anchors.right: parent.right
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        width: 112
                        height: 26
                        checkable: false
                        checked: model.selected === true
                        enabled: model.disabled !== true
                        accentColor: root.color
                        glyph: checked ? "check" : "menu-control"
                        text: checked ? "In use" : "Use"
                        onClicked: {
                            if (root.deviceListModel)
                                root.deviceListModel.setSelected(deviceRow.index, !checked)
                        }
                    }
                }
                Loader {
                    objectName: "mappingEditorLoader_" + deviceEntry.index
                    active: deviceEntry.expanded && deviceEntry.visible
                    width: list.width
                    // By its address, so that the window needs none of the editor's types until a row opens.
                    source: "../mapping/MappingEditor.qml"
                    onLoaded: {
                        item.width = Qt.binding(function() { return list.width })
                        item.accentColor = Qt.binding(function() { return root.color })
                        item.mappingListModel = root.deviceListModel ? root.deviceListModel.mappings(deviceEntry.index) : null
                    }
                }
            }
        }

        Rectangle {
            objectName: "emptyNote"
            visible: root.shownCount === 0
            width: list.width
            height: 64
            radius: Skin.radius
            color: Skin.alpha(Skin.ground, 0.6)
            border.width: 1
            border.color: Skin.line
            Column {
                anchors.centerIn: parent
                spacing: 4
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 8
                    SkinIcon { anchors.verticalCenter: parent.verticalCenter; name: "controller-generic"; size: 18; color: Skin.textDim }
                    SkinLabel {
                        objectName: "emptyText"
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.showConnected ? "No controller connected" : "No other controller known"
                        font.bold: true
                    }
                }
                SkinLabel {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: root.showConnected ? "Plug one in: it shows here" : "Controllers used before show here"
                    role: "label"
                }
            }
        }
    }
}
