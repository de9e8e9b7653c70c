pragma ComponentBehavior: Bound

import QtQuick
import Mirel.App
import Mirel.DesignSystem

// One piece of inline Markdown, drawn by the chat stage's inline text view:
// selectable, wrapped, its marks styled and any markup in it shown as text.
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
    readonly property Item textItem: inline.textItem

    implicitWidth: textItem.implicitWidth
    implicitHeight: textItem.implicitHeight
    height: implicitHeight

    MarkdownInlineText {
        id: inline
        width: root.width
        // The text is bound below, from the source or the runs.
        source: ""
        font: root.shownFont
        compact: false
        // The inline view styles its runs; colour, strike-through, letter
        // spacing and case come from the text item's own font and colour,
        // and its text from the source or the runs given here.
        Component.onCompleted: {
            inline.textItem.color = Qt.binding(() => root.color)
            inline.textItem.font = Qt.binding(() => root.shownFont)
            inline.textItem.text = Qt.binding(() => root.runs.length > 0
                                                    ? MarkdownInline.htmlOfRuns(root.runs, root.shownFont)
                                                    : MarkdownInline.html(root.source, root.shownFont))
        }
    }
}
