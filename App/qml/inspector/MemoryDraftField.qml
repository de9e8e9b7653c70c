import QtQuick
import Mirel.DesignSystem

// A bordered text field (a focus scope: focus given to it goes to the text) of the memory composer: one line, or (multiline)
// a field that grows from two to four lines and then scrolls.
FocusScope {
    id: root
    property string a11yId
    property string placeholder
    property string text
    property bool multiline: false
    signal edited(string value)

    readonly property real lineHeight: fontMetrics.height
    objectName: a11yId
    height: multiline ? Math.min(Math.max(edit.contentHeight, 2 * lineHeight), 4 * lineHeight) + 12
                      : lineHeight + 12
    activeFocusOnTab: false

    Rectangle {
        anchors.fill: parent
        radius: 6
        color: MirelTokens.Colors.bgWindow
        border.width: 1
        border.color: edit.activeFocus ? MirelTokens.Colors.accentPrimary : MirelTokens.Colors.borderHairline
    }

    FontMetrics { id: fontMetrics; font: edit.font }

    // The whole bordered box takes a click, not only the line of text in
    // it: a press beside or below the text puts the caret at its end.
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.IBeamCursor
        onPressed: {
            edit.forceActiveFocus()
            edit.cursorPosition = edit.length
        }
    }

    Flickable {
        id: flick
        anchors { fill: parent; leftMargin: 8; rightMargin: 8; topMargin: 6; bottomMargin: 6 }
        contentWidth: width
        contentHeight: edit.contentHeight
        clip: true
        interactive: root.multiline && contentHeight > height
        boundsBehavior: Flickable.StopAtBounds

        TextEdit {
            id: edit
            focus: true
            width: flick.width
            text: root.text
            font: MirelTokens.uiFont(12.5)
            color: MirelTokens.Colors.textPrimary
            selectionColor: MirelTokens.Colors.accentPrimary
            wrapMode: root.multiline ? TextEdit.Wrap : TextEdit.NoWrap
            textFormat: TextEdit.PlainText
            activeFocusOnTab: true
            Accessible.role: Accessible.EditableText
            Accessible.name: root.placeholder
            onTextChanged: if (text !== root.text) root.edited(text)
            onCursorRectangleChanged: {
                if (cursorRectangle.y < flick.contentY)
                    flick.contentY = cursorRectangle.y
                else if (cursorRectangle.y + cursorRectangle.height > flick.contentY + flick.height)
                    flick.contentY = cursorRectangle.y + cursorRectangle.height - flick.height
            }
            // A single line takes no line break; Return does nothing there.
            Keys.onReturnPressed: event => event.accepted = !root.multiline
            Keys.onEnterPressed: event => event.accepted = !root.multiline
            // Tab moves the focus on instead of typing a tab.
            Keys.onTabPressed: event => edit.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
            Keys.onBacktabPressed: event => edit.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
        }

        Text {
            visible: edit.text.length === 0
            text: root.placeholder
            font: edit.font
            color: MirelTokens.Colors.textTertiary
            textFormat: Text.PlainText
        }
    }
}
