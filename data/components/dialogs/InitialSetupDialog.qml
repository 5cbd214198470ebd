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

    // A configured output channel (from 0), or the default.
    function configuredChannel(key, fallback) {
        if (typeof kestroApplication !== "undefined" && kestroApplication !== null) {
            var value = kestroApplication.settingsValue("appconfiguration/" + key)
            if (value !== undefined && value !== null && String(value) !== "")
                return Number(value)
        }
        return fallback
    }

    // The channels of the chosen output (0 when not known): the headphones are routed only where it has theirs.
    readonly property int selectedAudioChannels: audioModel !== null && audioModel !== undefined
                                                 ? audioModel.channelCountOf(selectedAudioDeviceName) : 0

    // Where the master and the headphones go on the chosen output, as the setup will route them ("1-2" for the
    // channels 0 and 1). An output whose count is not known is taken as stereo.
    function routingSummary() {
        var masterLeft = configuredChannel("default_audio_master_left_channel", 0)
        var masterRight = configuredChannel("default_audio_master_right_channel", 1)
        var phonesLeft = configuredChannel("default_audio_headphones_left_channel", 2)
        var phonesRight = configuredChannel("default_audio_headphones_right_channel", 3)
        var master = (masterLeft + 1) + "-" + (masterRight + 1)
        var count = selectedAudioChannels > 0 ? selectedAudioChannels : 2
        if (Math.max(phonesLeft, phonesRight) < count)
            return qsTr("Master on channels %1, headphones on channels %2")
                   .arg(master).arg((phonesLeft + 1) + "-" + (phonesRight + 1))
        if (selectedAudioChannels > 0)
            return qsTr("Master on channels %1. Headphones: not routed — this output has %2 channels")
                   .arg(master).arg(selectedAudioChannels)
        return qsTr("Master on channels %1. Headphones: not routed — this output's channels are not known").arg(master)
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
            objectName: "routingSummary"
            text: root.routingSummary()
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
