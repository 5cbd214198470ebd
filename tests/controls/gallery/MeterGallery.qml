import QtQuick
import IXO 1.0
import "qrc:/data/components/common"

// Faders, volume bars and level meters on the panel colour, in the skin's colours: channel faders at 0, 0.5 and 1,
// a crossfader, volume bars and level meters at several levels and peaks, and a two-channel strip as a mixer shows
// them. Open it with
//   build/tests/tools/kestro_gallery tests/controls/gallery/MeterGallery.qml
// The controls sit at fixed places so that the screenshot test can probe them; keep tests/tools/ScreenshotTest.cpp
// in step when moving them.
Rectangle {
    id: page

    readonly property int margin: 40
    readonly property int rowTop: 72
    readonly property int faderHeight: 160
    readonly property var faderValues: [0, 0.5, 1]
    readonly property var barLevels: [0, 0.25, 0.5, 0.75, 1]
    readonly property var barPeaks: [0.1, 0.5, 0.75, 0.9, 1]
    readonly property var meterLevels: [0.1, 0.3, 0.5, 0.7, 0.9, 1]
    readonly property var meterPeaks: [0.4, 0.6, 0.7, 0.85, 0.95, 1]

    width: 1366
    height: 768
    color: Skin.panel

    SkinLabel {
        x: page.margin
        y: 14
        role: "title"
        text: "Faders and meters"
    }
    SkinLabel {
        x: page.margin + 160
        y: 14
        height: 20
        dim: true
        text: "A click puts a fader's cap under the pointer, a drag follows it; the meters show what they are given"
    }

    component Heading: SkinLabel {
        y: page.rowTop - 24
        role: "label"
    }
    component Note: SkinLabel {
        role: "label"
        width: 36
        horizontalAlignment: Text.AlignHCenter
    }

    // Channel faders: x = 40 + 50 i, 28 x 160.
    Heading { x: page.margin; text: "Channel faders" }
    Repeater {
        model: page.faderValues
        Item {
            x: page.margin + 50 * index
            y: page.rowTop
            KestroSlider {
                width: 28
                height: page.faderHeight
                sliderColor: Skin.lineStrong
                sliderValue: modelData
            }
            Note { x: -4; y: page.faderHeight + 8; text: String(modelData) }
        }
    }

    // The crossfader: 200 x 28 at (40, 300), -1 to 1, in the middle.
    Heading { x: page.margin; y: 276; text: "Crossfader" }
    KestroSlider {
        x: page.margin
        y: 300
        width: 200
        height: 28
        minimumValue: -1
        maximumValue: 1
        sliderValue: 0
        sliderColor: Skin.lineStrong
    }

    // Volume bars: x = 300 + 40 i, 8 x 152, blocks of 3.
    Heading { x: 300; text: "Volume bars" }
    Repeater {
        model: page.barLevels.length
        Item {
            x: 300 + 40 * index
            y: page.rowTop
            KestroVolume {
                width: 8
                height: 152
                volumeValue: page.barLevels[index]
                peakValue: page.barPeaks[index]
                volumeColor: Skin.play
                peakColor: Skin.alert
            }
            Note { x: -14; y: 160; text: String(page.barLevels[index]) }
        }
    }

    // Level meters: x = 540 + 40 i, 10 x 160, squares of 3.
    Heading { x: 540; text: "Level meters" }
    Repeater {
        model: page.meterLevels.length
        Item {
            x: 540 + 40 * index
            y: page.rowTop
            KestroVUMeter {
                width: 10
                height: page.faderHeight
                foregroundColor: Skin.play
                backgroundColor: Skin.raised
                peakColor: Skin.alert
                currentValue: page.meterLevels[index]
                peakValue: page.meterPeaks[index]
            }
            Note { x: -13; y: page.faderHeight + 8; text: String(page.meterLevels[index]) }
        }
    }

    // A two-channel strip: each channel's meter beside its fader, the crossfader under both.
    Heading { x: 840; text: "Mixer strip" }
    Rectangle {
        x: 840
        y: page.rowTop
        width: 196
        height: 260
        radius: Skin.radius
        color: Skin.ground
        border.color: Skin.line

        Repeater {
            model: [{ name: "A", level: 0.62, peak: 0.8, value: 0.8 }, { name: "B", level: 0.35, peak: 0.55, value: 0.6 }]
            Item {
                x: 24 + 96 * index
                y: 16
                KestroVUMeter {
                    width: 6
                    height: 160
                    foregroundColor: Skin.play
                    backgroundColor: Skin.raised
                    peakColor: Skin.alert
                    currentValue: modelData.level
                    peakValue: modelData.peak
                }
                KestroSlider {
                    x: 14
                    width: 28
                    height: 160
                    sliderColor: Skin.lineStrong
                    sliderValue: modelData.value
                }
                SkinLabel { x: 16; y: 168; text: modelData.name; dim: true }
            }
        }
        KestroSlider {
            x: 24
            y: 212
            width: 148
            height: 28
            minimumValue: -1
            maximumValue: 1
            sliderValue: -0.3
            sliderColor: Skin.lineStrong
        }
    }
}
