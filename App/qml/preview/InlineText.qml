import QtQuick
import Mirel.DesignSystem
import Mirel.Preview

// One piece of inline Markdown, drawn by the chat stage's inline text view.
// Until that view is part of the resources the text shows as written:
// selectable, wrapped, never interpreted as markup.
Item {
    id: root
    property string source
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
    readonly property Item textItem: inline.status === Loader.Ready ? inline.item.textItem : plain

    implicitWidth: textItem.implicitWidth
    implicitHeight: textItem.implicitHeight
    height: implicitHeight

    Loader {
        id: inline
        width: root.width
        active: true
        Component.onCompleted: if (PreviewDocuments.hasChatView("MarkdownInlineText")) setSource(Qt.resolvedUrl("../chat/MarkdownInlineText.qml"))
        onLoaded: {
            item.source = Qt.binding(() => root.source)
            item.font = Qt.binding(() => root.shownFont)
            item.compact = false
            // The inline view styles its runs; colour, strike-through, letter
            // spacing and case come from the text item's own font and colour.
            item.textItem.color = Qt.binding(() => root.color)
            item.textItem.font = Qt.binding(() => root.shownFont)
        }
    }
    TextEdit {
        id: plain
        objectName: "preview.inlineText"
        visible: inline.status !== Loader.Ready
        width: root.width
        text: root.source
        textFormat: TextEdit.PlainText
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        font: root.shownFont
        color: root.color
        selectionColor: MirelTokens.withOpacity(MirelTokens.Colors.accentPrimary, 0.3)
        selectedTextColor: color
    }
}
