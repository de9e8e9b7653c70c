pragma ComponentBehavior: Bound

import QtQuick
import Mirel.App
import Mirel.DesignSystem

// A fenced code block, drawn by the chat stage's highlighted code view with
// the fence's language, or none when the info string is empty.
Item {
    id: root
    property string language
    property string text
    // Carried from the document view; the code view does not use it.
    property string fontChoice: "vevedoza"
    // The code already coloured (the chat body draws it with the reply and
    // keeps it); empty: the code view colours it itself.
    property string highlightedHtml

    // What the highlighted view is given: no language for an empty fence.
    readonly property var shownLanguage: language.length > 0 ? language : undefined

    objectName: "preview.code"
    implicitHeight: highlighted.implicitHeight
    height: implicitHeight

    HighlightedCodeBlockView {
        id: highlighted
        width: root.width
        code: root.text
        language: root.shownLanguage
        highlightedHtml: root.highlightedHtml
    }
}
