import QtQuick
import "qrc:/data/components/common"

// A modal dialog for the workspace tests: its confirm button sends "ACTION_TEST_CONFIRM" with 7.
DialogFrame {
    title: "Switch layout?"
    message: "The workspace is rebuilt."
    confirmButtonText: "Switch"
    cancelButtonText: "Cancel"
    confirmAction: "ACTION_TEST_CONFIRM"
    confirmValue: 7
}
