import QtQuick
import Mirel.App
import Mirel.DesignSystem

// A message's body in chat, laid out in pieces: the rows ChatMarkdownBody
// makes of the text (prose runs, blocks, and the pieces of a paragraph,
// list or plain text too long for one text item), stacked, of which only
// those in sight are built. The rest keep their place at an estimated
// height until they come near the view. Ctrl+A in a body of several pieces
// selects the whole message, and Ctrl+C then copies its text as stored.
Item {
    id: root

    // The text: a messageText value, or a plain text.
    property var content
    // The message id the rows are cached under (none: not cached).
    property string cacheKey
    // While the reply streams, the body follows its text at most once per frame.
    property bool followsFrames: false
    // Shown as written (a user's message) rather than as Markdown.
    property bool verbatim: false
    property string fontChoice: "vevedoza"
    // The part of the body in sight, in its own coordinates; the pieces
    // that meet it are built.
    property real viewTop: -Infinity
    property real viewBottom: Infinity
    // Pieces this far out of sight are built too.
    property real viewMargin: 0
    // How far the parts of a code block cut into rows are scrolled sideways.
    readonly property SideScrollState sideScroll: SideScrollState {}
    // Set by Ctrl+A in a piece: the whole message is selected.
    property bool wholeSelected: false
    property Item selectionOwner: null

    readonly property alias segmentsSource: chatBody
    readonly property alias window: pieces
    readonly property int rowCount: pieces.rowCount
    // The width the body needs: a short text its own line, the rest all
    // they are given.
    readonly property real naturalWidth: pieces.naturalWidth

    // A piece wholly above the part in sight changed its height by
    // `delta`, after the body was first laid out.
    signal shiftedAbove(real delta)

    function wholeText() {
        return content === undefined || content === null ? ""
             : typeof content === "string" ? content : content.text
    }


    implicitHeight: pieces.contentHeight
    height: implicitHeight

    // The delegates and components below read this view's ids and the
    // Loader's `segment` through the context they are made in.
    // qmllint disable unqualified
    Repeater {
        id: rows
        model: pieces
        Loader {
            id: row
            required property var modelData
            required property int index
            required property real rowY
            readonly property string segmentKind: modelData.kind
            readonly property string blockKind: modelData.kind === "block" ? modelData.block.kind : ""
            property var segment: modelData
            y: rowY
            // No width of its own: the rows take the body's, and a Loader of
            // a set width would read a text's implicit width, which lays the
            // whole text out once more, unwrapped, at every change.
            sourceComponent: segmentKind === "prose" ? proseComponent
                           : segmentKind === "verbatim" ? verbatimComponent
                           : blockKind === "blockquote" ? quoteComponent
                           : blockKind === "table" ? tableComponent
                           : blockKind === "code" ? codeComponent
                           : blockKind === "mermaid" ? mermaidComponent : proseComponent
            onHeightChanged: if (status === Loader.Ready) pieces.setMeasuredHeight(index, height)
            onLoaded: pieces.setMeasuredHeight(index, height)
        }
    }

    // Declared after the rows: objects finish their creation last first, so
    // the body has its rows before the Repeater above finishes, and a row of
    // the transcript is laid out at its full height the moment it is made.
    ChatMarkdownBody {
        id: chatBody
        messageID: root.cacheKey
        content: root.content === undefined || root.content === null ? "" : root.content
        verbatim: root.verbatim
        followsFrames: root.followsFrames
        dark: MirelTokens.dark
        markerColor: MirelTokens.Colors.textSecondary
    }
    ChatSegmentWindow {
        id: pieces
        body: chatBody
        width: root.width
        top: root.viewTop
        bottom: root.viewBottom
        margin: root.viewMargin
        onShiftedAbove: (delta) => root.shiftedAbove(delta)
    }
    FrameAnimation {
        running: chatBody.behind
        onTriggered: chatBody.catchUp()
    }
    // The pieces of the margins, one a frame.
    FrameAnimation {
        running: pieces.growing
        onTriggered: pieces.grow()
    }

    // What the text pieces share: selection, the whole message's selection
    // and its copy.
    component PieceText: TextEdit {
        id: pieceText
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        textFormat: TextEdit.RichText
        font: MirelTokens.Typography.chatBody
        color: MirelTokens.Colors.textPrimary
        selectionColor: MirelTokens.withOpacity(MirelTokens.Colors.accentPrimary, 0.3)
        selectedTextColor: color
        function followWholeSelection() {
            if (root.wholeSelected)
                selectAll()
        }
        Component.onCompleted: followWholeSelection()
        Connections {
            target: root
            function onWholeSelectedChanged() {
                if (root.wholeSelected)
                    pieceText.selectAll()
                else if (root.selectionOwner !== pieceText)
                    pieceText.deselect()
            }
        }
        // A selection made anew ends the whole message's: the piece it is
        // made in keeps it, the others let theirs go.
        onSelectedTextChanged: if (root.wholeSelected && (selectionStart > 0 || selectionEnd < length)) {
                                   root.selectionOwner = pieceText
                                   root.wholeSelected = false
                                   root.selectionOwner = null
                               }
        Keys.onPressed: (event) => {
            if (event.matches(StandardKey.SelectAll) && root.rowCount > 1) {
                root.wholeSelected = true
                event.accepted = true
            } else if (event.matches(StandardKey.Copy) && root.wholeSelected) {
                MirelClipboard.setText(root.wholeText())
                event.accepted = true
            } else if (event.matches(StandardKey.Copy) && selectedText.length > 0) {
                // The selection as written, without the break points drawn
                // into runs too long for a line.
                MirelClipboard.setText(RichText.copiedProse(selectedText))
                event.accepted = true
            }
        }
    }

    Component {
        id: proseComponent
        PieceText {
            id: proseText
            objectName: "preview.markdown.prose"
            width: root.width
            // Paragraph by paragraph: a reply streaming into its last
            // paragraph lays out and draws only that one again.
            RichTextBlocks {
                document: proseText.textDocument
                paragraphs: segment.paragraphs
            }
        }
    }
    Component {
        id: verbatimComponent
        PieceText {
            objectName: "chat.userBubble.text"
            width: root.width
            text: segment.html
            activeFocusOnPress: false
        }
    }
    Component {
        id: quoteComponent
        Rectangle {
            objectName: "preview.markdown.quote"
            width: root.width
            height: quoteText.height + 16
            radius: 8
            color: MirelTokens.Colors.bgSurface
            InlineText {
                id: quoteText
                x: 14
                y: 8
                width: parent.width - 28
                source: segment.block.text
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
            objectName: "preview.table"
            width: root.width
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
                fontChoice: root.fontChoice
            }
        }
    }
    Component {
        id: codeComponent
        CodeBlockView {
            readonly property bool cut: !!segment.block.continued || !!segment.block.continues
            width: root.width
            language: segment.block.language
            text: segment.block.text
            // A part of a long block: drawn as one block with the others,
            // scrolled sideways with them, and its copy button copies the
            // whole block.
            continued: !!segment.block.continued
            continues: !!segment.block.continues
            blockIndex: segment.block.blockIndex !== undefined ? segment.block.blockIndex : -1
            sideScroll: root.sideScroll
            wholeTextFrom: cut ? chatBody : null
            // Drawn already with the body.
            highlightedHtml: segment.html || ""
            fontChoice: root.fontChoice
        }
    }
    Component {
        id: mermaidComponent
        MermaidBlockView {
            width: root.width
            source: segment.block.text
        }
    }
}
