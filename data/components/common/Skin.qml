pragma Singleton
import QtQuick

// The skin's visual language in one place: colours, type, shape and motion. Every component takes its values from
// here (import "../common"), so that the whole skin stays consistent.
QtObject {
    // Surfaces, lines and text.
    readonly property color ground: "#121417"
    readonly property color panel: "#1b1e23"
    readonly property color raised: "#252a31"
    readonly property color raisedHover: "#2e343d"
    readonly property color raisedPressed: "#1e2228"
    readonly property color line: "#323842"
    readonly property color lineStrong: "#4a5360"
    readonly property color text: "#e6e8eb"
    readonly property color textDim: "#9aa3ad"
    readonly property color textOff: "#5b636d"
    readonly property color focusRing: "#c9d1da"

    // State colours: playing, cue and warnings, sync and links, errors and recording.
    readonly property color play: "#3ddc84"
    readonly property color cue: "#ffb300"
    readonly property color sync: "#3fa9f5"
    readonly property color alert: "#ff4d4d"
    // The accent when no gear colour is given.
    readonly property color accent: "#0d9aac"

    // Ten hot-cue colours: evenly spaced hues at equal lightness.
    readonly property var hotCueColors: ["#eb5d47", "#ebbf47", "#b4eb47", "#52eb47", "#47eb9e",
                                         "#47d5eb", "#4773eb", "#7e47eb", "#e047eb", "#eb4794"]
    // Level meters: green, amber from -6 dB, red at 0 dB; the peak hold is a line of meterPeakWidth.
    readonly property color meterLow: "#3ddc84"
    readonly property color meterMid: "#ffb300"
    readonly property color meterHigh: "#ff4d4d"
    readonly property real meterMidDb: -6
    readonly property real meterHighDb: 0
    readonly property int meterPeakWidth: 2
    // A meter falls by its whole scale in this time (it rises at once).
    readonly property int meterFallMs: 1200

    // Type: labels, body, titles, read-outs of time and tempo (digits of equal width).
    readonly property string fontFamily: "Liberation Sans"
    readonly property string monoFamily: "DejaVu Sans Mono"
    readonly property int fontSmall: 11
    readonly property int fontBody: 13
    readonly property int fontTitle: 16
    readonly property int fontReadout: 24

    // Shape and space: a 4 px grid, 1 px lines, radius 3 for controls and 6 for windows and menus.
    readonly property int unit: 4
    readonly property int radius: 3
    readonly property int radiusLarge: 6
    readonly property int controlHeight: 24
    readonly property int rowHeight: 28
    readonly property int titleHeight: 30
    readonly property int titleButtonWidth: 25

    // Motion: short and ease-out, never delaying an action.
    readonly property int duration: 120
    readonly property int easing: Easing.OutCubic

    // The colour of a role: "play", "cue", "sync", "alert", or anything else for the given accent.
    function roleColor(role, accentColor) {
        switch (role) {
        case "play": return play
        case "cue": return cue
        case "sync": return sync
        case "alert": return alert
        }
        return accentColor !== undefined ? accentColor : accent
    }

    // The colour (a color or a colour name) with another opacity.
    function alpha(c, a) {
        var k = Qt.lighter(c, 1.0)
        return Qt.rgba(k.r, k.g, k.b, a)
    }

    // Dark or light text, whichever reads better on the background.
    function textOn(background) {
        var k = Qt.lighter(background, 1.0)
        var l = 0.2126 * lin(k.r) + 0.7152 * lin(k.g) + 0.0722 * lin(k.b)
        var onDark = 1.05 / (l + 0.05)
        var onLight = (l + 0.05) / 0.0575
        return onLight >= onDark ? ground : text
    }
    function lin(c) {
        return c <= 0.03928 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4)
    }

    // The address of a skin icon drawn at any size in a colour (the image provider "icons").
    function iconUrl(name, c) {
        return "image://icons/" + name + "?color=" + encodeURIComponent(String(c))
    }
}
