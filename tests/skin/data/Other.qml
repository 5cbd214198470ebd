import QtQml

QtObject {
    property string name: "other"
}
