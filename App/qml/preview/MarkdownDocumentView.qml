import QtQuick
import Mirel.App
import Mirel.DesignSystem

// A parsed Markdown document as one column of rendered blocks. In the file
// preview every block is its own view; in chat, runs of headings,
// paragraphs, task lists and lists merge into one selectable text, and only
// quotes, tables, code and diagrams stay separate. Holds no state: the rows
// are worked out again whenever an input changes.
Item {
    id: root
    // {blocks: [...]} as PreviewDocuments.markdownDocument() gives it; the
    // preview's input.
    property var document: ({blocks: []})
    // In chat: the reply's text, and the message id its parse and drawing
    // are cached under (none: not cached).
    property string source
    property string cacheKey
    // In chat, in place of `source` when set: the text as a messageText
    // value, passed on to the body without a copy in the script engine.
    property var content
    // In chat, while the reply streams: the body follows its text at most
    // once per frame.
    property bool followsFrames: false
    property string fontChoice: "vevedoza"
    property bool isChat: false
    // In the preview's page: {block, x}, how far the parts of the cut block
    // `block` are scrolled sideways, shared by the rows that show them.
    property SideScrollState sideScroll: null

    // One row per block in the preview; in chat, rows made by the body
    // model, prose runs merged with their inline Markdown applied.
    readonly property var segments: {
        const blocks = !isChat && document && document.blocks ? document.blocks : []
        const out = []
        for (let i = 0; i < blocks.length; ++i)
            out.push({kind: "block", block: blocks[i]})
        return out
    }
    readonly property int rowCount: isChat ? chatBody.segments.count : segments.length
    // In chat, the width the rows take: a short prose run its own line, the
    // rest all they are given. A chat bubble fits a short reply.
    readonly property real naturalWidth: {
        let widest = 0
        for (let i = 0; i < rows.count; ++i) {
            const row = rows.itemAt(i)
            if (row)
                widest = Math.max(widest, row.naturalWidth)
        }
        return widest
    }

    implicitHeight: column.height
    height: implicitHeight

    Column {
        id: column
        objectName: "preview.markdown"
        width: root.width
        spacing: 0
        // The delegates and components below read this view's ids through the
        // context they are made in. A Loader makes its items in a context of its own,
        // where Qt 6.4 refuses bound components, so qmllint cannot follow these reads.
        // qmllint disable unqualified
        Repeater {
            id: rows
            model: root.isChat ? chatBody.segments : root.segments
            Item {
                id: row
                required property var modelData
                required property int index
                readonly property string segmentKind: modelData.kind
                readonly property string blockKind: modelData.kind === "block" ? modelData.block.kind : ""
                readonly property real bottomPadding: index === root.rowCount - 1 ? 0 : 9
                readonly property real naturalWidth: modelData.naturalWidth !== undefined && modelData.naturalWidth >= 0
                                                     ? modelData.naturalWidth : Infinity
                objectName: "preview.markdown.row"
                width: column.width
                height: loader.height + bottomPadding
                Loader {
                    id: loader
                    // A prose text sizes itself: a Loader of a set width
                    // would read its implicit width, which lays the whole
                    // text out once more, unwrapped, at every change.
                    width: row.segmentKind === "prose" ? undefined : parent.width
                    property var segment: row.modelData
                    sourceComponent: row.segmentKind === "prose" ? proseComponent
                                   : row.blockKind === "heading" ? headingComponent
                                   : row.blockKind === "paragraph" ? paragraphComponent
                                   : row.blockKind === "blockquote" ? quoteComponent
                                   : row.blockKind === "table" ? tableComponent
                                   : row.blockKind === "tasks" ? tasksComponent
                                   : row.blockKind === "list" ? listComponent
                                   : row.blockKind === "code" ? codeComponent
                                   : row.blockKind === "mermaid" ? mermaidComponent : paragraphComponent
                }
            }
        }
    }

    // Declared after the rows: objects finish their creation last first, so
    // the body has its rows before the Repeater above finishes, and a row of
    // the transcript is laid out at its full height the moment it is made.
    ChatMarkdownBody {
        id: chatBody
        messageID: root.isChat ? root.cacheKey : ""
        content: !root.isChat ? "" : root.content !== undefined ? root.content : root.source
        followsFrames: root.isChat && root.followsFrames
        dark: MirelTokens.dark
        markerColor: MirelTokens.Colors.textSecondary
    }
    FrameAnimation {
        running: chatBody.behind
        onTriggered: chatBody.catchUp()
    }

    Component {
        id: proseComponent
        TextEdit {
            id: proseText
            objectName: "preview.markdown.prose"
            width: root.width
            textFormat: TextEdit.RichText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font: MirelTokens.Typography.chatBody
            color: MirelTokens.Colors.textPrimary
            selectionColor: MirelTokens.withOpacity(MirelTokens.Colors.accentPrimary, 0.3)
            selectedTextColor: color
            // Paragraph by paragraph: a reply streaming into its last
            // paragraph lays out and draws only that one again.
            RichTextBlocks {
                document: proseText.textDocument
                paragraphs: segment.paragraphs
            }
            // Copies the selection as written, without the break points drawn
            // into runs too long for a line.
            Keys.onPressed: (event) => {
                if (event.matches(StandardKey.Copy) && selectedText.length > 0) {
                    MirelClipboard.setText(RichText.copiedProse(selectedText))
                    event.accepted = true
                }
            }
        }
    }
    Component {
        id: headingComponent
        Item {
            id: heading
            readonly property int level: segment.block.level
            readonly property real size: level === 1 ? 17.5 : level === 2 ? 15.5 : level === 3 ? 14.5 : 13.5
            readonly property real topPadding: level === 1 ? 0 : level === 2 ? 10 : 4
            objectName: "preview.h" + level
            width: parent ? parent.width : 0
            height: text.height + topPadding
            InlineText {
                id: text
                y: heading.topPadding
                width: parent.width
                source: segment.block.text
                font: MirelTokens.uiFont(heading.size, Font.DemiBold)
                color: heading.level >= 4 ? MirelTokens.Colors.textSecondary : MirelTokens.Colors.textPrimary
                letterSpacing: heading.level === 1 ? -0.3 : heading.level >= 4 ? 0.4 : 0
                capitalization: heading.level >= 4 ? Font.AllUppercase : Font.MixedCase
            }
            Rectangle {
                objectName: "preview.h2.rule"
                visible: heading.level === 2
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: MirelTokens.Colors.borderHairline
            }
        }
    }
    Component {
        id: paragraphComponent
        InlineText {
            width: parent ? parent.width : 0
            source: segment.block.text
            runs: segment.block.inlineRuns || []
            font: MirelTokens.Typography.chatBody
        }
    }
    Component {
        id: quoteComponent
        // A part of a long quote drops its rounded edge and padding where the
        // quote goes on in the row above or below.
        Item {
            id: quote
            objectName: "preview.markdown.quote"
            readonly property real topInset: segment.block.continued ? 0 : 8
            readonly property real bottomInset: segment.block.continues ? 0 : 8
            width: parent ? parent.width : 0
            height: quoteText.height + topInset + bottomInset
            clip: segment.block.continued || segment.block.continues
            Rectangle {
                y: quote.topInset - 8
                width: parent.width
                height: quote.height + 16 - quote.topInset - quote.bottomInset
                radius: 8
                color: MirelTokens.Colors.bgSurface
            }
            InlineText {
                id: quoteText
                x: 14
                y: quote.topInset
                width: parent.width - 28
                source: segment.block.text
                runs: segment.block.inlineRuns || []
                font: MirelTokens.uiFont(13)
                color: MirelTokens.Colors.textSecondary
            }
            Rectangle {
                width: 3
                height: parent.height
                color: MirelTokens.Colors.accentPrimary
            }
        }
    }
    Component {
        id: tableComponent
        Flickable {
            id: tableArea
            objectName: "preview.table"
            width: parent ? parent.width : 0
            height: table.height
            contentWidth: table.width
            contentHeight: table.height
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            MarkdownTableView {
                id: table
                headers: segment.block.headers
                rows: segment.block.rows
                columnSamples: segment.block.columnSamples || []
                continued: !!segment.block.continued
                continues: !!segment.block.continues
                fontChoice: root.fontChoice
            }
            SideScrollLink {
                flickable: tableArea
                shared: segment.block.continued || segment.block.continues ? root.sideScroll : null
                blockIndex: segment.block.blockIndex !== undefined ? segment.block.blockIndex : -1
            }
        }
    }
    Component {
        id: tasksComponent
        Column {
            width: parent ? parent.width : 0
            spacing: 6
            Repeater {
                model: segment.block.tasks
                Row {
                    id: task
                    required property var modelData
                    objectName: "preview.markdown.task"
                    readonly property bool checked: modelData.checked
                    width: parent.width
                    spacing: 6
                    MirelSymbol {
                        objectName: "preview.markdown.taskMark"
                        topPadding: 2
                        systemName: task.checked ? "checkmark.square.fill" : "square"
                        size: 13
                        color: task.checked ? MirelTokens.Colors.accentPrimary : MirelTokens.Colors.textTertiary
                    }
                    InlineText {
                        width: parent.width - 6 - 20
                        source: task.modelData.text
                        font: MirelTokens.uiFont(13.5)
                        strikeout: task.checked
                        color: task.checked ? MirelTokens.Colors.textSecondary : MirelTokens.Colors.textPrimary
                    }
                }
            }
        }
    }
    Component {
        id: listComponent
        Column {
            id: list
            readonly property bool ordered: segment.block.ordered
            // The number of the first item, when this is a later part of a long list.
            readonly property int start: segment.block.start || 0
            // The numbers stand right-aligned in a column as wide as the
            // widest number of the whole list (at least 18), so that every
            // part of a long list puts its items at the same place.
            readonly property int last: segment.block.last || (start + segment.block.items.length)
            readonly property real markerWidth: ordered ? Math.max(18, Math.ceil(Math.max(lastNumber.advanceWidth, widestDigits.advanceWidth))) : 18
            TextMetrics {
                id: lastNumber
                font: MirelTokens.uiFont(13.5)
                text: list.last + "."
            }
            TextMetrics {
                id: widestDigits
                font: MirelTokens.uiFont(13.5)
                text: "0".repeat(String(list.last).length) + "."
            }
            x: 4
            width: parent ? parent.width - 4 : 0
            spacing: 4
            Repeater {
                model: segment.block.items
                Row {
                    required property var modelData
                    required property int index
                    width: list.width
                    spacing: 8
                    Text {
                        objectName: "preview.markdown.listMarker"
                        width: list.markerWidth
                        horizontalAlignment: Text.AlignRight
                        text: list.ordered ? (list.start + index + 1) + "." : "\u2022"
                        textFormat: Text.PlainText
                        font: MirelTokens.uiFont(13.5)
                        color: MirelTokens.Colors.textSecondary
                    }
                    InlineText {
                        width: parent.width - list.markerWidth - 8
                        source: modelData
                        font: MirelTokens.uiFont(13.5)
                    }
                }
            }
        }
    }
    Component {
        id: codeComponent
        CodeBlockView {
            width: parent ? parent.width : 0
            language: segment.block.language
            text: segment.block.text
            continued: !!segment.block.continued
            continues: !!segment.block.continues
            wholeText: segment.block.wholeText || ""
            codeRuns: segment.block.codeRuns || []
            sideScroll: root.sideScroll
            blockIndex: segment.block.blockIndex !== undefined ? segment.block.blockIndex : -1
            // Drawn already with the body in chat.
            highlightedHtml: segment.html || ""
            fontChoice: root.fontChoice
        }
    }
    Component {
        id: mermaidComponent
        MermaidBlockView {
            width: parent ? parent.width : 0
            source: segment.block.text
        }
    }
}
