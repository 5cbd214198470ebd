import QtQml

// A component that makes no item: it stands in for a layer whose root is of the wrong kind.
QtObject {
    property int answer: 42
}
