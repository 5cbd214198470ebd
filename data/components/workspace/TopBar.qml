import QtQuick
import "../common"
import "../topbar"

// The 30 px strip across the top of the workspace. Left: the logo (the application menu), the shown layout's name
// (the layout menu) and the gear button (the gear menu, disabled while gearMenuLocked). Right: a busy indicator
// while activityIndicatorOn, the controller LED that flashes on midiActivity, and the MIDI learn, overview and full
// screen toggles. Every button and menu row reports through actionPerformed(action, value); menus open through
// "SHOW_POPUP" beside the button that opened them.
//
// Written by the main window and the dispatcher: gearMenuLocked, layoutMenuLocked, activityIndicatorOn,
// midiActivity; layoutName, userLayoutShown, layoutLocked, midiLearnOn, overviewOn, fullScreen.
Rectangle {
    id: root
    objectName: "topBar"

    property bool gearMenuLocked: false
    property bool layoutMenuLocked: false
    property bool activityIndicatorOn: false
    property bool midiActivity: false

    property string layoutName: ""
    property bool userLayoutShown: false
    property bool layoutLocked: false
    property bool midiLearnOn: false
    property bool overviewOn: false
    property bool fullScreen: false
    // Written by the context menu while one of the bar's menus is open; openedMenu is the last one opened.
    property bool menuOpen: false
    property var openedMenu: null

    signal actionPerformed(string action, var value)

    width: parent ? parent.width : 0
    height: Skin.titleHeight
    color: Skin.panel

    // Opens `menu` below `button`: the anchor is the button's rectangle on the scene.
    function openMenu(menu, button) {
        var p = button.mapToItem(null, 0, 0)
        menu.anchor = Math.round(p.x) + ", " + Math.round(p.y) + ", "
                + Math.round(button.width) + "x" + Math.round(button.height)
        root.openedMenu = menu
        root.actionPerformed("SHOW_POPUP", [menu])
    }

    // The controller LED goes out a moment after the last message.
    onMidiActivityChanged: if (midiActivity) ledTimer.restart()
    Timer {
        id: ledTimer
        interval: 120
        onTriggered: root.midiActivity = false
    }

    // A hint of light along the top and the line under the strip.
    Rectangle {
        width: parent.width
        height: 1
        color: Qt.rgba(1, 1, 1, 0.04)
    }
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Skin.line
    }

    Row {
        id: leftGroup
        x: 6
        height: parent.height - 1
        spacing: 4

        TopBarButton {
            id: logoButton
            objectName: "logoButton"
            width: logo.status === Image.Ready ? logo.paintedWidth + 16 : 96
            down: root.menuOpen && root.openedMenu === appMenu
            onClicked: root.openMenu(appMenu, logoButton)

            Image {
                id: logo
                anchors.centerIn: parent
                height: 22
                fillMode: Image.PreserveAspectFit
                smooth: true
                source: typeof theme !== "undefined" && theme ? theme.appLogoIcon : ""
            }
            SkinLabel {
                anchors.centerIn: parent
                visible: logo.status !== Image.Ready
                text: "KESTRO"
                font.bold: true
                font.letterSpacing: 2
            }
        }

        Rectangle { width: 1; height: 18; anchors.verticalCenter: parent.verticalCenter; color: Skin.line }

        TopBarButton {
            id: layoutButton
            objectName: "layoutButton"
            width: layoutRow.implicitWidth + 20
            down: root.menuOpen && root.openedMenu === layoutMenu
            onClicked: root.openMenu(layoutMenu, layoutButton)

            Row {
                id: layoutRow
                anchors.centerIn: parent
                spacing: 7
                SkinIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    size: 16
                    name: root.layoutLocked ? "layout-locked" : "layout"
                    color: root.layoutLocked ? Skin.cue : Skin.textDim
                }
                SkinLabel {
                    objectName: "layoutName"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, 260)
                    elide: Text.ElideRight
                    text: root.layoutName !== "" ? root.layoutName : qsTr("No layout")
                    dim: root.layoutName === ""
                    font.bold: root.layoutName !== ""
                }
                SkinIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    size: 12
                    name: "chevron-down"
                    color: Skin.textDim
                }
            }
        }

        TopBarButton {
            id: gearButton
            objectName: "gearButton"
            width: gearRow.implicitWidth + 20
            enabled: !root.gearMenuLocked
            down: root.menuOpen && root.openedMenu === gearMenu
            onClicked: root.openMenu(gearMenu, gearButton)

            Row {
                id: gearRow
                anchors.centerIn: parent
                spacing: 6
                SkinIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    size: 16
                    name: "gear"
                    color: gearButton.enabled ? Skin.textDim : Skin.textOff
                }
                SkinLabel {
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Gear")
                    color: gearButton.enabled ? Skin.text : Skin.textOff
                }
            }
        }
    }

    Row {
        id: rightGroup
        anchors.right: parent.right
        anchors.rightMargin: 6
        height: parent.height - 1
        spacing: 4

        // Busy: eight dots in a ring, turning while the library or a switch works.
        Item {
            id: busy
            objectName: "activityIndicator"
            width: 22
            height: parent.height
            visible: root.activityIndicatorOn
            Item {
                id: ring
                anchors.centerIn: parent
                width: 16
                height: 16
                Repeater {
                    model: 8
                    Rectangle {
                        required property int index
                        width: 3
                        height: 3
                        radius: 1.5
                        color: Skin.sync
                        opacity: 0.2 + 0.8 * index / 7
                        x: 6.5 + 6.5 * Math.cos(index * Math.PI / 4)
                        y: 6.5 + 6.5 * Math.sin(index * Math.PI / 4)
                    }
                }
                RotationAnimator on rotation {
                    running: busy.visible
                    from: 0
                    to: 360
                    duration: 900
                    loops: Animation.Infinite
                }
            }
        }

        // The controller LED: lit while messages arrive, with a label so it reads without its colour. A click opens
        // the list of recent messages.
        Item {
            id: midiLed
            objectName: "midiLed"
            width: midiRow.implicitWidth + 12
            height: parent.height
            MouseArea {
                objectName: "midiLedArea"
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: root.openMenu(midiActivityPopup, midiLed)
            }
            Row {
                id: midiRow
                anchors.centerIn: parent
                spacing: 5
                Rectangle {
                    objectName: "midiLedLight"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 8
                    height: 8
                    radius: 4
                    color: root.midiActivity ? Skin.play : Skin.raised
                    border.width: 1
                    border.color: root.midiActivity ? Qt.lighter(Skin.play, 1.3) : Skin.lineStrong
                }
                SkinLabel {
                    anchors.verticalCenter: parent.verticalCenter
                    role: "label"
                    text: "MIDI"
                    color: root.midiActivity ? Skin.text : Skin.textDim
                }
            }
        }

        Rectangle { width: 1; height: 18; anchors.verticalCenter: parent.verticalCenter; color: Skin.line }

        TopBarButton {
            id: learnButton
            objectName: "midiLearnButton"
            width: 30
            checked: root.midiLearnOn
            checkedColor: Skin.cue
            onClicked: root.actionPerformed("ACTION_SET_MIDI_LEARN_STATE", !root.midiLearnOn)
            SkinIcon {
                anchors.centerIn: parent
                size: 18
                name: root.midiLearnOn ? "midi-learn-active" : "midi-learn"
                color: root.midiLearnOn ? Skin.cue : Skin.textDim
            }
        }
        TopBarButton {
            id: overviewButton
            objectName: "overviewButton"
            width: 30
            checked: root.overviewOn
            checkedColor: Skin.sync
            onClicked: root.actionPerformed("ACTION_TOGGLE_OVERVIEW", undefined)
            SkinIcon {
                anchors.centerIn: parent
                size: 18
                name: root.overviewOn ? "overview-active" : "overview"
                color: root.overviewOn ? Skin.sync : Skin.textDim
            }
        }
        TopBarButton {
            id: fullScreenButton
            objectName: "fullScreenButton"
            width: 30
            checked: root.fullScreen
            onClicked: root.actionPerformed("ACTION_TOGGLE_FULLSCREEN", undefined)
            SkinIcon {
                anchors.centerIn: parent
                size: 16
                name: "fullscreen"
                color: root.fullScreen ? Skin.accent : Skin.textDim
            }
        }
    }

    TopBarAppMenu {
        id: appMenu
        onActionPerformed: function(action, value) { root.actionPerformed(action, value) }
    }
    TopBarLayoutMenu {
        id: layoutMenu
        editLocked: root.layoutMenuLocked
        layoutLocked: root.layoutLocked
        onActionPerformed: function(action, value) { root.actionPerformed(action, value) }
    }
    TopBarGearMenu {
        id: gearMenu
        onActionPerformed: function(action, value) { root.actionPerformed(action, value) }
    }
    MidiActivityPopup {
        id: midiActivityPopup
        onActionPerformed: function(action, value) { root.actionPerformed(action, value) }
    }
}
