import QtQuick
import Mirel.DesignSystem

// The single-line filter field with a magnifying glass. The caller owns
// `text` and writes it back from `textEdited`, which fires on every
// keystroke; the field never clears itself and has no submit action.
Item {
    id: root
    property string placeholder
    property string text
    property string a11yId: "searchField"
    signal textEdited(string text)

    readonly property bool focused: input.activeFocus
    readonly property color borderColor: MirelTokens.withOpacity(
                                             focused ? MirelTokens.Colors.accentPrimary
                                                     : MirelTokens.Colors.borderHairline, 0.65)
    readonly property alias input: input

    objectName: a11yId
    Accessible.role: Accessible.EditableText
    Accessible.name: placeholder
    implicitHeight: 30
    implicitWidth: 200

    // The caller's value wins whenever it changes.
    onTextChanged: if (input.text !== text) input.text = text

    Rectangle {
        anchors.fill: parent
        radius: 6
        color: MirelTokens.withOpacity(MirelTokens.Colors.bgWindow, 0.88)
        border.width: MirelTokens.hairlineWidth
        border.color: root.borderColor
    }

    Row {
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        spacing: 7
        MirelSymbol {
            id: glass
            anchors.verticalCenter: parent.verticalCenter
            systemName: "magnifyingglass"
            size: 11
            weight: Font.Medium
            color: MirelTokens.Colors.textTertiary
        }
        TextInput {
            id: input
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - glass.width - parent.spacing
            text: root.text
            font: MirelTokens.uiFont(12)
            color: MirelTokens.Colors.textPrimary
            selectionColor: MirelTokens.withOpacity(MirelTokens.Colors.accentPrimary, 0.3)
            selectedTextColor: MirelTokens.Colors.textPrimary
            clip: true
            selectByMouse: true
            activeFocusOnTab: true
            onTextEdited: root.textEdited(text)

            Text {
                textFormat: Text.PlainText
                anchors.fill: parent
                verticalAlignment: Text.AlignVCenter
                text: root.placeholder
                font: input.font
                color: MirelTokens.Colors.textTertiary
                elide: Text.ElideRight
                visible: input.text.length === 0 && input.preeditText.length === 0
            }
        }
    }
}
