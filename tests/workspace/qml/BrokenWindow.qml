import QtQuick

// Does not compile: a window built from it has no content.
Item {
    width: 100 +
}
