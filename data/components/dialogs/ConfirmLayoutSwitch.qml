import QtQuick
import "../common"

// Asked before a layout with fewer decks replaces the shown one: it names the decks that close (closingDecks, their
// numbers from 1, set by the main window). Switch sends ACTION_CONFIRM_SELECT_LAYOUT, which runs the waiting switch;
// Cancel (or Escape) only closes the dialog, and a later selection replaces the waiting switch.
DialogFrame {
    id: dialog
    objectName: "confirmLayoutSwitch"

    property var closingDecks: []

    readonly property var deckNames: {
        var names = []
        var decks = closingDecks || []
        for (var i = 0; i < decks.length; ++i)
            names.push("Deck " + decks[i])
        return names
    }

    function joinedNames(names) {
        if (names.length <= 1)
            return names.join("")
        return names.slice(0, names.length - 1).join(", ") + " and " + names[names.length - 1]
    }

    title: qsTr("Switch layout?")
    infoText: deckNames.length === 0
              ? qsTr("The chosen layout has fewer decks than this one. The decks it lacks close, and their tracks stop and unload.")
              : deckNames.length === 1
                ? qsTr("The chosen layout has fewer decks than this one. %1 closes, and its track stops and unloads.").arg(deckNames[0])
                : qsTr("The chosen layout has fewer decks than this one. %1 close, and their tracks stop and unload.").arg(joinedNames(deckNames))
    confirmButtonText: qsTr("Switch")
    cancelButtonText: qsTr("Cancel")
    confirmAction: "ACTION_CONFIRM_SELECT_LAYOUT"
    accentColor: Skin.cue
    panelWidth: 400

    onCanceled: if (typeof windowManager !== "undefined" && windowManager) windowManager.closeModalDialog()

    // The closing decks as tags.
    Flow {
        width: parent.width
        spacing: 6
        visible: dialog.deckNames.length > 0

        Repeater {
            model: dialog.deckNames
            Rectangle {
                required property string modelData
                objectName: "closingDeck"
                width: tag.implicitWidth + 20
                height: 24
                radius: Skin.radius
                color: Skin.alpha(Skin.cue, 0.12)
                border.width: 1
                border.color: Skin.alpha(Skin.cue, 0.6)

                SkinLabel {
                    id: tag
                    anchors.centerIn: parent
                    role: "label"
                    color: Skin.cue
                    text: parent.modelData
                }
            }
        }
    }
}
