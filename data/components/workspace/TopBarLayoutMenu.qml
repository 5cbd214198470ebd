import QtQuick
import "../common"

// The layout menu under the layout's name: the supplied layouts ("ixoLayoutModel") and the user's own
// ("layoutModel") with their miniatures, the shown one checked; a user layout is renamed in place (the pencil, then
// Return) or removed (the bin); below them a new layout, a copy of the shown one and the layout lock.
//
// Set by the top bar: editLocked (the shown layout cannot be edited: no renaming or removing) and layoutLocked (the
// lock's state).
PopupFrame {
    id: menu
    objectName: "layoutMenu"
    menuId: "topbarLayoutMenu"
    visible: false

    property bool editLocked: false
    property bool layoutLocked: false
    // The lists' height at the most; beyond it they scroll.
    property int maxListHeight: 420
    // The row whose name is being edited (its layout id), empty when none.
    property string renaming: ""

    function pick(action, value) {
        menu.renaming = ""
        menu.actionPerformed(action, value)
        menu.closeMenu(null)
    }

    onVisibleChanged: if (!visible) renaming = ""

    Column {
        width: 276

        // The two lists scroll when there are more layouts than the screen holds; the commands stay in view.
        Flickable {
            id: lists
            objectName: "layoutLists"
            width: parent.width
            height: Math.min(listColumn.implicitHeight, menu.maxListHeight)
            contentWidth: width
            contentHeight: listColumn.implicitHeight
            clip: true
            interactive: contentHeight > height
            boundsBehavior: Flickable.StopAtBounds

            Column {
                id: listColumn
                width: lists.width - (scrollBar.visible ? scrollBar.width : 0)

                MenuSeparator {
                    width: parent.width
                    heading: qsTr("Layouts")
                    showLine: false
                    visible: supplied.count > 0
                }
                Repeater {
                    id: supplied
                    model: typeof ixoLayoutModel !== "undefined" ? ixoLayoutModel : null
                    delegate: MenuRow {
                        required property var model
                        objectName: "defaultLayout_" + model.name
                        width: parent ? parent.width : 0
                        height: 36
                        iconSource: model.icon
                        iconSize: 28
                        text: model.name
                        checkable: true
                        checked: model.selected
                        onTriggered: menu.pick("ACTION_SELECT_DEFAULT_LAYOUT", model.id)
                    }
                }

                MenuSeparator {
                    width: parent.width
                    heading: qsTr("My layouts")
                    visible: own.count > 0
                }
                Repeater {
                    id: own
                    model: typeof layoutModel !== "undefined" ? layoutModel : null
                    delegate: Item {
                        id: entry
                        required property var model
                        readonly property bool editing: menu.renaming === model.id
                        width: parent ? parent.width : 0
                        height: 36

                        MenuRow {
                            objectName: "userLayout_" + entry.model.name
                            width: parent.width - tools.width
                            height: parent.height
                            visible: !entry.editing
                            iconSource: entry.model.icon
                            iconSize: 28
                            text: entry.model.name
                            checkable: true
                            checked: entry.model.selected
                            onTriggered: menu.pick("ACTION_SELECT_USER_LAYOUT", entry.model.id)
                        }
                        SkinTextField {
                            id: nameField
                            objectName: "renameField_" + entry.model.name
                            x: 6
                            width: parent.width - 12
                            anchors.verticalCenter: parent.verticalCenter
                            visible: entry.editing
                            maximumLength: 64
                            onAccepted: if (text.trim() !== "")
                                menu.pick("ACTION_RENAME_LAYOUT_" + entry.model.id, text.trim())
                            // Escape or a click elsewhere leaves the name as it was.
                            onFocusShownChanged: if (!focusShown && !activeFocus && entry.editing) menu.renaming = ""
                        }
                        Row {
                            id: tools
                            anchors.right: parent.right
                            anchors.rightMargin: 4
                            anchors.verticalCenter: parent.verticalCenter
                            visible: !entry.editing
                            enabled: !menu.editLocked
                            spacing: 2

                            MenuIconButton {
                                objectName: "rename_" + entry.model.name
                                icon: "edit"
                                onClicked: {
                                    nameField.text = entry.model.name
                                    menu.renaming = entry.model.id
                                    nameField.forceActiveFocus()
                                    nameField.selectAll()
                                }
                            }
                            MenuIconButton {
                                objectName: "remove_" + entry.model.name
                                icon: "delete"
                                danger: true
                                onClicked: menu.pick("ACTION_REMOVE_LAYOUT", entry.model.id)
                            }
                        }
                    }
                }
            }

            // On the view, not on the content: it stays in place while the lists scroll.
            SkinScrollBar {
                id: scrollBar
                parent: lists
                anchors.right: parent.right
                height: lists.height
                flickable: lists
            }
        }

        MenuSeparator { width: parent.width }

        MenuRow {
            objectName: "ACTION_CREATE_LAYOUT"
            width: parent.width
            icon: "layout"
            text: qsTr("New layout")
            onTriggered: menu.pick("ACTION_CREATE_LAYOUT", undefined)
        }
        MenuRow {
            objectName: "ACTION_COPY_LAYOUT"
            width: parent.width
            icon: "menu-save"
            text: qsTr("Copy this layout")
            onTriggered: menu.pick("ACTION_COPY_LAYOUT", undefined)
        }
        MenuRow {
            objectName: "ACTION_SET_LAYOUT_LOCK"
            width: parent.width
            icon: "layout-locked"
            text: qsTr("Lock layout")
            checkable: true
            checked: menu.layoutLocked
            onTriggered: menu.pick("ACTION_SET_LAYOUT_LOCK", !menu.layoutLocked)
        }
    }
}
