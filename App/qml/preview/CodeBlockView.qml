import QtQuick
import Mirel.DesignSystem
import Mirel.Preview

// A fenced code block, drawn by the chat stage's highlighted code view with
// the fence's language, or none when the info string is empty. Until that
// view is part of the resources the code shows monospaced, as written.
Item {
    id: root
    property string language
    property string text
    // Carried from the document view; the code view does not use it.
    property string fontChoice: "vevedoza"

    // What the highlighted view is given: no language for an empty fence.
    readonly property var shownLanguage: language.length > 0 ? language : undefined

    objectName: "preview.code"
    implicitHeight: highlighted.status === Loader.Ready ? highlighted.item.implicitHeight : plain.implicitHeight
    height: implicitHeight

    Loader {
        id: highlighted
        width: root.width
        Component.onCompleted: if (PreviewDocuments.hasChatView("HighlightedCodeBlockView")) setSource(Qt.resolvedUrl("../chat/HighlightedCodeBlockView.qml"))
        onLoaded: {
            item.code = Qt.binding(() => root.text)
            item.language = Qt.binding(() => root.shownLanguage)
        }
    }
    Rectangle {
        id: plain
        visible: highlighted.status !== Loader.Ready
        width: root.width
        implicitHeight: code.implicitHeight + 24
        height: implicitHeight
        radius: 8
        color: MirelTokens.Colors.bgSurface
        border.width: 1
        border.color: MirelTokens.Colors.borderHairline
        TextEdit {
            id: code
            objectName: "preview.code.plain"
            x: 12
            y: 12
            width: parent.width - 24
            text: root.text
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font: MirelTokens.monoFont("vevedoza", 12.5)
            color: MirelTokens.Colors.textPrimary
        }
    }
}
