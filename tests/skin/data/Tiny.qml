import QtQml

QtObject {
    property int answer: 42
}
