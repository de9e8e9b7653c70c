import QtQuick

// The text format lint must refuse this file: the label shows a name from
// outside with no textFormat, so Qt Quick would guess rich text.
Item {
    property string fileName: "<b>secret</b>.md"
    Text {
        textFormat: Text.PlainText
        text: "a literal is fine either way"
    }
    Text {
        // A brace in a string or a comment changes nothing: }
        elide: Text.ElideRight
        text: parent.fileName + "}"
    }
}
