import QtQuick
import IXO 1.0
import "qrc:/data/components/common"

// The routing overview over a small engine graph (tests/controls/OverviewDemoGraph.h: two decks, a mixer, an effects
// unit, an "ALSA: ..." and a "JACK: ..." device, the ALSA device pulled so its wires are live) laid over a mock
// workspace, as the user sees it (top) and in developer mode (bottom: the decks' stages and the red seekable wires).
// Open it with
//   build/tests/tools/kestro_overview_gallery
// The views sit at fixed places (objectNames "userView" and "developerView"); tests/tools/ScreenshotTest.cpp probes
// them.
Rectangle {
    id: page

    readonly property int margin: 16
    readonly property int titleHeight: 34
    readonly property int userHeight: 300

    width: 1366
    height: 768
    color: Skin.ground

    // The workspace under the overview: a few framed windows that the overview dims.
    Repeater {
        model: [
            { "x": 24, "y": 40, "w": 640, "h": 300, "title": "Player 1", "colour": "#0d9aac" },
            { "x": 690, "y": 40, "w": 650, "h": 300, "title": "Player 2", "colour": "#b59200" },
            { "x": 24, "y": 360, "w": 420, "h": 390, "title": "Mixer 1", "colour": "#6f7c8b" },
            { "x": 470, "y": 360, "w": 870, "h": 390, "title": "Browser", "colour": "#323842" }
        ]
        delegate: Rectangle {
            required property var modelData
            x: modelData.x
            y: modelData.y
            width: modelData.w
            height: modelData.h
            radius: Skin.radiusLarge
            color: Skin.panel
            border.color: Skin.line
            Rectangle {
                width: parent.width
                height: Skin.titleHeight
                radius: Skin.radiusLarge
                color: modelData.colour
                SkinLabel {
                    x: 10
                    anchors.verticalCenter: parent.verticalCenter
                    role: "title"
                    text: modelData.title
                }
            }
        }
    }

    component Heading: SkinLabel {
        role: "title"
        color: Skin.text
    }

    Item {
        id: userPane
        x: 0
        y: 0
        width: page.width
        height: page.userHeight

        KestroOverview {
            id: userView
            objectName: "userView"
            anchors.fill: parent
            font.family: Skin.fontFamily
            font.pixelSize: 12
            Component.onCompleted: updateConnections()
        }
        Heading {
            x: page.margin
            y: 10
            text: "Routing overview"
        }
    }

    Rectangle {
        x: 0
        y: page.userHeight
        width: page.width
        height: 1
        color: Skin.lineStrong
    }

    Item {
        id: developerPane
        x: 0
        y: page.userHeight + 1
        width: page.width
        height: page.height - y

        KestroOverview {
            id: developerView
            objectName: "developerView"
            anchors.fill: parent
            font.family: Skin.fontFamily
            font.pixelSize: 12
            developerMode: true
        }
        Heading {
            x: page.margin
            y: 10
            text: "Developer mode"
        }
    }
}
