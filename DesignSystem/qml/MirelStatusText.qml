import QtQuick
import Mirel.DesignSystem

// A line that reports what just happened (a notice, a status, an error),
// in the form assistive technology reads out as it changes: a status bar
// whose name is the text (an alert with `alert`), so every new text reaches
// the screen reader as a name change, and the line appearing as an alert
// showing. Plain text, as every text from outside is.
Text {
    id: line
    property bool alert: false

    textFormat: Text.PlainText
    Accessible.role: alert ? Accessible.AlertMessage : Accessible.StatusBar
    Accessible.name: line.text
}
