pragma ComponentBehavior: Bound

import QtQuick
import Mirel.App
import Mirel.DesignSystem

// A fenced code block, drawn by the chat stage's highlighted code view with
// the fence's language, or none when the info string is empty. A part of a
// long block cut into rows shows only its lines: the band with the language
// and the copy button (which copies the whole block) above the first part,
// the rounded bottom edge below the last.
Item {
    id: root
    property string language
    property string text
    // Carried from the document view; the code view does not use it.
    property string fontChoice: "vevedoza"
    // The code already coloured (the chat body draws it with the reply and
    // keeps it); empty: the code view colours it itself.
    property string highlightedHtml
    // A part of a cut block: the token kinds of its text as the whole block
    // is coloured ([length, kind, ...]), so a string or comment that began in
    // an earlier part keeps its colour here. Empty: the part's own colours.
    property var codeRuns: []
    // A part of a cut block: whether the block began in an earlier row /
    // goes on in a later one, and the whole block's code.
    property bool continued: false
    property bool continues: false
    property string wholeText
    // Or the body that gives the whole block's code when it is copied.
    property ChatMarkdownBody wholeTextFrom: null
    // Shared with the other parts of the block: how far they are scrolled sideways.
    property SideScrollState sideScroll: null
    property int blockIndex: -1

    // What the highlighted view is given: no language for an empty fence.
    readonly property var shownLanguage: language.length > 0 ? language : undefined
    // The code view's padding around its lines.
    readonly property real codePadding: 12
    readonly property real hiddenAbove: continued ? highlighted.codeArea.y + codePadding : 0
    readonly property real hiddenBelow: continues ? codePadding : 0

    objectName: "preview.code"
    implicitHeight: highlighted.implicitHeight - hiddenAbove - hiddenBelow
    height: implicitHeight
    clip: continued || continues

    HighlightedCodeBlockView {
        id: highlighted
        y: -root.hiddenAbove
        width: root.width
        code: root.text
        copiedText: root.wholeText
        copiedFrom: root.wholeTextFrom
        copiedBlock: root.blockIndex
        language: root.shownLanguage
        highlightedHtml: root.highlightedHtml.length > 0 ? root.highlightedHtml
                       : root.codeRuns.length > 0 ? HighlightedCode.htmlOfRuns(root.text, root.codeRuns, MirelTokens.dark)
                       : ""
    }
    SideScrollLink {
        flickable: highlighted.codeArea
        shared: root.continued || root.continues ? root.sideScroll : null
        blockIndex: root.blockIndex
    }
}
