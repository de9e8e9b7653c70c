pragma ComponentBehavior: Bound

import QtQuick
import Mirel.App
import Mirel.DesignSystem

// One piece of inline Markdown, drawn as the chat stage's inline text view
// draws it: selectable, wrapped, its marks styled and any markup in it shown
// as text. One text item, its rich text made once: a long list or table
// makes many of these at once.
Item {
    id: root
    property string source
    // In place of `source` when set: the text already styled, as
    // [text, style, ...] (a part of a long paragraph, styled as the whole
    // paragraph is, so a span that goes on in the next part keeps its style).
    property var runs: []
    property font font: MirelTokens.Typography.chatBody
    property color color: MirelTokens.Colors.textPrimary
    property bool strikeout: false
    property real letterSpacing: 0
    property int capitalization: Font.MixedCase

    readonly property font shownFont: {
        const f = Qt.font({family: font.family, pointSize: font.pointSize, weight: font.weight,
                           italic: font.italic, strikeout: strikeout, letterSpacing: letterSpacing,
                           capitalization: capitalization})
        return f
    }
    readonly property Item textItem: label

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight
    height: implicitHeight

    TextEdit {
        id: label
        objectName: "markdown.inline.text"
        width: root.width
        readOnly: true
        selectByMouse: true
        activeFocusOnPress: false
        wrapMode: TextEdit.Wrap
        horizontalAlignment: TextEdit.AlignLeft
        textFormat: TextEdit.RichText
        color: root.color
        font: root.shownFont
        text: root.runs.length > 0 ? MarkdownInline.htmlOfRuns(root.runs, root.shownFont)
                                   : MarkdownInline.html(root.source, root.shownFont)
        // Copies the selection as written, without the break points drawn
        // into runs too long for a line.
        Keys.onPressed: (event) => {
            if (event.matches(StandardKey.Copy) && selectedText.length > 0) {
                MirelClipboard.setText(RichText.copiedText(selectedText))
                event.accepted = true
            }
        }
    }
}
