import QtQuick
import "../common"
import "../workspace"

// The recent controller messages under the top bar's MIDI LED: one row per message of "midiActivityModel", newest
// at the bottom, with the action it reached and its command, channel, note, value and layer. A layer switch (command
// 31) reads red and carries a layers glyph. Opened by the LED; closes like every popup.
PopupFrame {
    id: popup
    objectName: "midiActivityPopup"
    menuId: "topbarMidiActivityPopup"
    visible: false

    // The activity list; the main window publishes it as "midiActivityModel".
    property var activityModel: typeof midiActivityModel !== "undefined" ? midiActivityModel : null

    Column {
        width: 324
        spacing: 0

        MenuSeparator {
            width: parent.width
            heading: qsTr("Controller activity")
            showLine: false
        }

        // Column captions.
        Row {
            x: 8
            height: 18
            spacing: 0
            Repeater {
                model: [{ "t": qsTr("Action"), "w": 136 }, { "t": qsTr("Cmd"), "w": 36 }, { "t": qsTr("Ch"), "w": 30 },
                        { "t": qsTr("Note"), "w": 40 }, { "t": qsTr("Val"), "w": 36 }, { "t": qsTr("Lyr"), "w": 30 }]
                delegate: SkinLabel {
                    required property var modelData
                    width: modelData.w
                    height: 18
                    role: "label"
                    text: modelData.t
                }
            }
        }

        Item {
            width: parent.width
            height: rows.count > 0 ? 0 : 28
            visible: rows.count === 0
            SkinLabel {
                anchors.centerIn: parent
                dim: true
                text: qsTr("No messages yet")
            }
        }

        Repeater {
            id: rows
            objectName: "midiActivityRows"
            model: popup.activityModel
            delegate: Rectangle {
                id: row
                required property int index
                required property var model
                readonly property bool layerSwitch: model.command === 31
                objectName: "midiActivityRow"
                width: 324
                height: 22
                color: index % 2 === 0 ? "transparent" : Qt.rgba(1, 1, 1, 0.03)
                Row {
                    x: 8
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 0
                    Item {
                        width: 136
                        height: 18
                        Text {
                            objectName: "layerGlyph"
                            visible: row.layerSwitch
                            anchors.verticalCenter: parent.verticalCenter
                            width: 12
                            font.family: Skin.monoFamily
                            font.pixelSize: Skin.fontBody
                            color: Skin.alert
                            text: "\u21c5"
                        }
                        SkinLabel {
                            x: row.layerSwitch ? 16 : 0
                            width: parent.width - x - 4
                            height: 18
                            text: row.layerSwitch ? qsTr("LAYER SWITCH")
                                                  : (row.model.action.length > 0 ? row.model.action : qsTr("—"))
                            color: row.layerSwitch ? Skin.alert : row.model.messagecolor
                        }
                    }
                    Repeater {
                        model: [[row.model.command, 36], [row.model.channel, 30], [row.model.note, 40],
                                [row.model.value, 36], [row.model.layer, 30]]
                        delegate: Text {
                            required property var modelData
                            width: modelData[1]
                            height: 18
                            verticalAlignment: Text.AlignVCenter
                            font.family: Skin.monoFamily
                            font.pixelSize: Skin.fontSmall
                            color: row.layerSwitch ? Skin.alert : Skin.text
                            text: modelData[0]
                        }
                    }
                }
            }
        }
    }
}
