import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem

// The profile pages' plain multi-line editor: `text` is shown, and every
// edit is reported with `edited` (the page keeps the text). While an input
// method composes, nothing is synchronised either way; both directions
// resume with the next change after the composition.
Item {
    id: root
    property string text
    property string a11yId
    // What a screen reader reads for the editor: the label the page shows
    // over it.
    property string title
    signal edited(string text)
    // The height the text wants, padding included.
    readonly property real contentHeight: area.implicitHeight

    onTextChanged: {
        if (!area.inputMethodComposing && area.text !== root.text)
            area.text = root.text
    }

    ScrollView {
        anchors.fill: parent
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
        TextArea {
            id: area
            objectName: root.a11yId
            Accessible.role: Accessible.EditableText
            Accessible.name: root.title
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            selectByMouse: true
            leftPadding: 4
            rightPadding: 4
            topPadding: 6
            bottomPadding: 6
            background: null
            font: MirelTokens.uiFont(12.5)
            color: MirelTokens.Colors.textPrimary
            selectionColor: MirelTokens.withOpacity(MirelTokens.Colors.accentPrimary, 0.3)
            selectedTextColor: MirelTokens.Colors.textPrimary
            Component.onCompleted: text = root.text
            onTextChanged: {
                if (!inputMethodComposing && text !== root.text)
                    root.edited(text)
            }
        }
    }
}
