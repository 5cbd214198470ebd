import QtQuick

// A component that does not compile: it stands in for a layer whose file is broken.
Item {
    width: 10
    height: 
}
