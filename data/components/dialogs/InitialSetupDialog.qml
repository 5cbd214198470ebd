import QtQuick
import "../common"

// The first-run setup: which sound output the decks and the mixer play through, and which controller drives them.
// The main window fills the models and the names; Finish (or "Write settings") sends the choice, Skip / Cancel the
// origin only.
DialogFrame {
    id: root

    property var audioModel: null
    property var midiModel: null
    property string selectedAudioDeviceName: ""
    // Spelled as the dispatcher writes it.
    property string selectedContorlDeviceName: ""
    property string dialogInitiatedFrom: ""
    property bool overwriteLayoutSettings: true

    title: qsTr("Welcome to Kestro")
    message: qsTr("Choose where Kestro plays and which controller drives it. You can change both later in the options.")
    panelWidth: 520

    confirmAction: "ACTION_INITIAL_SETUP_FINISHED"
    confirmValue: ({ "audioDevice": selectedAudioDeviceName, "controlDevice": selectedContorlDeviceName,
                     "overwriteLayoutSettings": overwriteLayoutSettings, "dialogInitiatedFrom": dialogInitiatedFrom })
    cancelAction: "ACTION_INITIAL_SETUP_SKIPPED"
    cancelValue: ({ "dialogInitiatedFrom": dialogInitiatedFrom })

    // "1-2" for the channels 0 and 1 of the configured setting, or the defaults.
    function channelPair(leftKey, rightKey, left, right) {
        if (typeof kestroApplication !== "undefined" && kestroApplication !== null) {
            var l = kestroApplication.settingsValue("appconfiguration/" + leftKey)
            var r = kestroApplication.settingsValue("appconfiguration/" + rightKey)
            if (l !== undefined && l !== null && String(l) !== "")
                left = Number(l)
            if (r !== undefined && r !== null && String(r) !== "")
                right = Number(r)
        }
        return (left + 1) + "-" + (right + 1)
    }

    Column {
        width: parent.width
        spacing: 10

        SkinLabel {
            role: "label"
            text: qsTr("Sound output")
        }
        Rectangle {
            width: parent.width
            height: Math.min(outputs.contentHeight, 5 * Skin.rowHeight) + 2
            color: Skin.ground
            border.width: 1
            border.color: Skin.line
            radius: Skin.radius

            ListView {
                id: outputs
                objectName: "outputList"
                anchors.fill: parent
                anchors.margins: 1
                clip: true
                model: root.audioModel
                delegate: Item {
                    width: outputs.width
                    height: Skin.rowHeight
                    SkinRadio {
                        anchors.left: parent.left
                        anchors.leftMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        text: model.name
                        checked: model.name === root.selectedAudioDeviceName
                        onSelected: root.selectedAudioDeviceName = model.name
                    }
                    SkinLabel {
                        anchors.right: parent.right
                        anchors.rightMargin: 10
                        anchors.verticalCenter: parent.verticalCenter
                        role: "label"
                        dim: true
                        visible: String(model.name).indexOf("JACK") === 0
                        text: qsTr("low latency")
                    }
                }
                SkinScrollBar { flickable: outputs }
            }
            SkinLabel {
                anchors.centerIn: parent
                visible: outputs.count === 0
                dim: true
                text: qsTr("No sound output found")
            }
        }
        SkinLabel {
            width: parent.width
            dim: true
            wrapMode: Text.Wrap
            text: qsTr("Master on channels %1, headphones on channels %2")
                  .arg(root.channelPair("default_audio_master_left_channel", "default_audio_master_right_channel", 0, 1))
                  .arg(root.channelPair("default_audio_headphones_left_channel",
                                        "default_audio_headphones_right_channel", 2, 3))
        }

        SkinLabel {
            role: "label"
            text: qsTr("Controller")
        }
        Rectangle {
            width: parent.width
            height: Math.max(Skin.rowHeight, Math.min(controllers.contentHeight, 4 * Skin.rowHeight)) + 2
            color: Skin.ground
            border.width: 1
            border.color: Skin.line
            radius: Skin.radius

            ListView {
                id: controllers
                objectName: "controllerList"
                anchors.fill: parent
                anchors.margins: 1
                clip: true
                model: root.midiModel
                delegate: Item {
                    width: controllers.width
                    height: Skin.rowHeight
                    SkinRadio {
                        anchors.left: parent.left
                        anchors.leftMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        text: model.name
                        checked: model.name === root.selectedContorlDeviceName
                        onSelected: root.selectedContorlDeviceName = model.name
                    }
                }
                SkinScrollBar { flickable: controllers }
            }
            SkinLabel {
                anchors.centerIn: parent
                visible: controllers.count === 0
                dim: true
                text: qsTr("No controller connected")
            }
        }

        SkinCheckBox {
            objectName: "overwriteLayoutSettings"
            text: qsTr("Use for all layouts")
            checked: root.overwriteLayoutSettings
            onToggled: function(checked) { root.overwriteLayoutSettings = checked }
        }
    }
}
