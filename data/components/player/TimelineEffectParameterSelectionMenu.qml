import QtQuick
import IXO 1.0
import "../common"

// The lane menu of a clip: every effect of the clip with its parameters, each a checkable row that says whether its
// automation lane is shown. An effect's row switches all its lanes ("ACTION_TOGGLE_ENABLED_<effect>"), a
// parameter's row only its own ("ACTION_TOGGLE_PARAMETER_ENABLED_<effect>_<parameter>"). The menu stays open so
// that several lanes can be switched in a row; the deck window's view updates the model and the ticks follow it.
//
// Written by the timeline view: "anchor" (where the menu points) and "model" (a UiEffectModel of the clip's chain:
// an effect is bypassed while none of its lanes is shown; a parameter's global value is true while its lane is).
PopupFrame {
    id: menu

    property var model: null
    readonly property var effects: model ? model.effects : []
    readonly property int rowWidth: 220

    menuId: "CONTEXTMENU_TIMELINE_EFFECT_PARAMETERS"
    preferredOpeningDirection: 1

    function parameterShown(parameter) {
        var properties = parameter ? parameter.properties : []
        if (!properties || properties.length === 0 || !properties[0])
            return false
        var values = properties[0].values
        return values.length > 0 && values[0] === true
    }

    Column {
        width: menu.rowWidth

        SkinLabel {
            x: 10
            height: 24
            verticalAlignment: Text.AlignVCenter
            text: "Automation lanes"
            role: "label"
            dim: true
        }

        Item {
            objectName: "noEffects"
            visible: menu.effects.length === 0
            width: menu.rowWidth
            height: visible ? 28 : 0
            SkinLabel {
                x: 10
                anchors.verticalCenter: parent.verticalCenter
                text: "This clip has no effects"
                dim: true
            }
        }

        Repeater {
            model: menu.effects
            Column {
                id: effectGroup
                readonly property var effect: modelData
                width: menu.rowWidth

                MenuRow {
                    objectName: "effect_" + effectGroup.effect.name
                    width: menu.rowWidth
                    text: effectGroup.effect.name
                    icon: "gear-fx"
                    checkable: true
                    checked: !effectGroup.effect.bypass
                    onTriggered: menu.actionPerformed("ACTION_TOGGLE_ENABLED_" + effectGroup.effect.name, true)
                }
                Repeater {
                    model: effectGroup.effect.parameters
                    MenuRow {
                        objectName: "parameter_" + effectGroup.effect.name + "_" + modelData.name
                        x: 16
                        width: menu.rowWidth - 16
                        text: modelData.name
                        checkable: true
                        checked: menu.parameterShown(modelData)
                        onTriggered: menu.actionPerformed("ACTION_TOGGLE_PARAMETER_ENABLED_" + effectGroup.effect.name
                                                          + "_" + modelData.name, true)
                    }
                }
            }
        }
    }
}
