import QtQuick
import IXO 1.0
import "../common"

// The add-effects window of an effects unit (and of a deck clip's effect panel): the effects that may go into the
// chain, those the chain holds marked with a tick and the chain's colour. A click on an effect sends
// "ACTION_TOGGLE_<name>": the owner adds it first in the chain, or takes it out when the chain holds it.
//
// Written by the owner: model (an EffectsModel, or a plain UiEffectModel for a clip), midiLearnModel (optional), and
// the frame's properties.
WindowFrame {
    id: picker

    property var model: null
    property var midiLearnModel: null
    // A unit that lists plug-ins takes its plug-in host through that list, never as an empty insert from the grid.
    readonly property bool listsPlugins: model !== null && model.vstPlugins !== undefined
    readonly property var names: model ? model.availableEffectNames.filter(function(name) {
        return !listsPlugins || name !== "VstWrapper" }) : []
    // The chain's effect names, re-read whenever the chain changes.
    property var held: []
    readonly property int columns: 2
    readonly property int rowHeight: 28

    title: "Add effects"
    minWidth: 300
    minHeight: 200
    width: 320
    height: Math.max(minHeight, Skin.titleHeight + 44 + Math.ceil(names.length / columns) * (rowHeight + 4)
                     + sections.extraHeight)

    onModelChanged: refreshHeld()
    Component.onCompleted: refreshHeld()
    Connections {
        target: picker.model
        ignoreUnknownSignals: true
        function onEffectsChanged() { picker.refreshHeld() }
    }

    function refreshHeld() {
        var list = []
        var effects = model ? model.effects : []
        for (var i = 0; i < effects.length; ++i)
            if (effects[i])
                list.push(effects[i].name)
        held = list
    }
    function isHeld(name) {
        return held.indexOf(name) >= 0
    }

    Column {
        id: sections
        // Room that further sections below the engine effects take.
        readonly property real extraHeight: height - engineSection.height
        x: 12
        y: 10
        width: picker.width - 24
        spacing: 8

        Column {
            id: engineSection
            objectName: "engineEffects"
            width: parent.width
            spacing: 6

            SkinLabel {
                text: picker.held.length === 0 ? "Effects" : "Effects (" + picker.held.length + " in the chain)"
                role: "label"
                dim: true
            }
            Grid {
                objectName: "effectGrid"
                columns: picker.columns
                columnSpacing: 6
                rowSpacing: 4
                Repeater {
                    model: picker.names
                    Rectangle {
                        id: row
                        objectName: "effect_" + modelData
                        readonly property bool chosen: picker.isHeld(modelData)
                        width: (engineSection.width - 6) / picker.columns
                        height: picker.rowHeight
                        radius: Skin.radius
                        color: chosen ? Skin.alpha(picker.color, 0.22) : rowMouse.containsMouse ? Skin.raisedHover
                                                                                             : Skin.raised
                        border.width: 1
                        border.color: chosen ? picker.color : Skin.line

                        // A tick in a box: the choice reads without colour.
                        Rectangle {
                            x: 7
                            anchors.verticalCenter: parent.verticalCenter
                            width: 14
                            height: 14
                            radius: 2
                            color: row.chosen ? picker.color : "transparent"
                            border.width: 1
                            border.color: row.chosen ? picker.color : Skin.lineStrong
                            SkinIcon {
                                anchors.centerIn: parent
                                visible: row.chosen
                                name: "check"
                                size: 12
                                color: Skin.textOn(picker.color)
                            }
                        }
                        Text {
                            x: 28
                            width: parent.width - 34
                            anchors.verticalCenter: parent.verticalCenter
                            elide: Text.ElideRight
                            text: modelData
                            color: row.chosen ? Skin.text : Skin.textDim
                            font.family: Skin.fontFamily
                            font.pixelSize: 12
                            font.bold: row.chosen
                        }
                        MouseArea {
                            id: rowMouse
                            anchors.fill: parent
                            hoverEnabled: true
                            cursorShape: Qt.PointingHandCursor
                            onClicked: picker.actionPerformed("ACTION_TOGGLE_" + modelData, true)
                        }
                    }
                }
            }
        }
        // The VST plug-ins installed here, for an effects unit (a clip's panel has none): a chosen one goes into the
        // unit through its model.
        VstPluginList {
            objectName: "vstPlugins"
            readonly property bool offered: picker.listsPlugins
            // Short enough that the window stays on a 768-row screen; the list scrolls.
            maximumRows: 4
            visible: offered
            width: parent.width
            height: offered ? implicitHeight : 0
            plugins: offered ? picker.model.vstPlugins : null
            effectsModel: offered ? picker.model : null
            accentColor: picker.color
        }
    }
}
