import QtQuick

// A stand-in for the library's progress dialogs: the two counters the main window adds to.
Item {
    property int analyzedTracks: 0
    property int scannedTracks: 0
    property int totalTracks: 0
}
