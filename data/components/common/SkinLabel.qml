import QtQuick

// Text in the skin's type. role: "body" (13 px), "label" (11 px, dim, for captions and units) or "title" (16 px).
Text {
    property string role: "body"
    property bool dim: role === "label"

    color: !enabled ? Skin.textOff : dim ? Skin.textDim : Skin.text
    font.family: Skin.fontFamily
    font.pixelSize: role === "title" ? Skin.fontTitle : role === "label" ? Skin.fontSmall : Skin.fontBody
    font.bold: role === "title"
    font.capitalization: role === "label" ? Font.AllUppercase : Font.MixedCase
    font.letterSpacing: role === "label" ? 0.5 : 0
    elide: Text.ElideRight
    verticalAlignment: Text.AlignVCenter
    textFormat: Text.PlainText
}
