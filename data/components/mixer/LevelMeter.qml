import QtQuick
import "../common"

// A level meter drawn in the skin's zones: green, amber from -6 dB, red from 0 dB, with the peak hold as a 2 px line.
// `level` and `peak` are linear amplitudes (1.0 is full scale); the scale runs from -48 dB to +6 dB. Vertical, the
// bar grows from the bottom. Bar and line rise at once and fall at the skin's fall time (Skin.meterFallMs for the
// whole scale), so a meter whose sound stops sinks to nothing instead of going dark.
Item {
    id: meter

    property real level: 0
    property real peak: 0
    property color groove: "#0d0f12"
    readonly property real floorDb: -48
    readonly property real topDb: 6

    // The height fraction of a linear amplitude.
    function fraction(amplitude) {
        if (!(amplitude > 0))
            return 0
        var db = 20 * Math.log(amplitude) / Math.LN10
        return Math.max(0, Math.min(1, (db - floorDb) / (topDb - floorDb)))
    }
    readonly property real levelFraction: fraction(level)
    readonly property real peakFraction: fraction(peak)
    // What the bar and the line show.
    property real shownLevel: 0
    property real shownPeak: 0

    function follow(animation, name, target) {
        animation.stop()
        if (target >= meter[name]) {
            meter[name] = target
            return
        }
        animation.from = meter[name]
        animation.to = target
        animation.duration = Math.max(1, Math.round((meter[name] - target) * Skin.meterFallMs))
        animation.start()
    }
    onLevelFractionChanged: follow(levelFall, "shownLevel", levelFraction)
    onPeakFractionChanged: follow(peakFall, "shownPeak", peakFraction)
    Component.onCompleted: {
        shownLevel = levelFraction
        shownPeak = peakFraction
    }
    NumberAnimation { id: levelFall; target: meter; property: "shownLevel"; easing.type: Easing.Linear }
    NumberAnimation { id: peakFall; target: meter; property: "shownPeak"; easing.type: Easing.Linear }
    readonly property real midFraction: fraction(Math.pow(10, Skin.meterMidDb / 20))
    readonly property real highFraction: fraction(Math.pow(10, Skin.meterHighDb / 20))

    implicitWidth: 5
    implicitHeight: 80

    Rectangle {
        anchors.fill: parent
        radius: 1
        color: meter.groove
        border.width: 1
        border.color: Skin.line
    }
    // The lit part: the three zones, cut at the level.
    Item {
        id: lit
        objectName: "lit"
        x: 1
        width: Math.max(0, meter.width - 2)
        height: Math.round((meter.height - 2) * meter.shownLevel)
        y: meter.height - 1 - height
        clip: true
        readonly property real full: meter.height - 2
        Rectangle {
            width: lit.width
            y: lit.height - lit.full * meter.midFraction
            height: lit.full * meter.midFraction
            color: Skin.meterLow
        }
        Rectangle {
            width: lit.width
            y: lit.height - lit.full * meter.highFraction
            height: lit.full * (meter.highFraction - meter.midFraction)
            color: Skin.meterMid
        }
        Rectangle {
            width: lit.width
            y: lit.height - lit.full
            height: lit.full * (1 - meter.highFraction)
            color: Skin.meterHigh
        }
    }
    // The peak hold, in the colour of its zone.
    Rectangle {
        visible: meter.shownPeak > 0
        x: 1
        width: Math.max(0, meter.width - 2)
        height: Skin.meterPeakWidth
        y: Math.min(meter.height - 1 - height, meter.height - 1 - Math.round((meter.height - 2) * meter.shownPeak))
        color: meter.shownPeak >= meter.highFraction ? Skin.meterHigh
             : meter.shownPeak >= meter.midFraction ? Skin.meterMid : Skin.text
    }
    // The 0 dB mark.
    Rectangle {
        x: 0
        width: meter.width
        height: 1
        y: meter.height - 1 - Math.round((meter.height - 2) * meter.highFraction)
        color: Skin.alpha(Skin.text, 0.35)
    }
}
