import QtQuick
import QtQuick.Controls

// The text format lint must refuse this file: the label shows a name from
// outside with no textFormat, so Qt Quick would guess rich text, and so
// would a tooltip object of its own showing it.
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
    ToolTip {
        text: parent.fileName
    }
}
