import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem

// A single-line field with a rounded hairline border; `secure` hides what
// is typed (and keeps it out of the clipboard). The accent border marks
// keyboard focus.
TextField {
    id: root
    property bool secure: false
    property string a11yId
    property real fontSize: 12.5

    objectName: a11yId
    Accessible.role: Accessible.EditableText
    Accessible.name: placeholderText
    Accessible.passwordEdit: secure
    // A password edit reads no name, so the placeholder goes out as the
    // description too: a screen reader still says what the field is for.
    Accessible.description: placeholderText
    echoMode: secure ? TextInput.Password : TextInput.Normal
    passwordCharacter: "•"
    selectByMouse: true
    font: MirelTokens.uiFont(fontSize)
    color: MirelTokens.Colors.textPrimary
    placeholderTextColor: MirelTokens.Colors.textTertiary
    selectionColor: MirelTokens.withOpacity(MirelTokens.Colors.accentPrimary, 0.3)
    selectedTextColor: MirelTokens.Colors.textPrimary
    leftPadding: 8
    rightPadding: 8
    topPadding: 5
    bottomPadding: 5
    implicitHeight: 26
    // A secure field lends nothing to the clipboard.
    Keys.onPressed: event => {
        if (secure && (event.matches(StandardKey.Copy) || event.matches(StandardKey.Cut)))
            event.accepted = true
    }

    background: Rectangle {
        radius: 6
        color: MirelTokens.Colors.bgWindow
        border.width: root.activeFocus ? 2 : 1
        border.color: root.activeFocus ? MirelTokens.Colors.accentPrimary : MirelTokens.Colors.borderHairline
    }
}
