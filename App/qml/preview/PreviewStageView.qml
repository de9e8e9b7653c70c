import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem
import Mirel.App

// One workspace file under a thin navigation bar (back, forward, breadcrumbs,
// reload, rendered/source switch), or an empty state with two shortcuts when
// there is no file. The file is shown by its name's kind: Markdown, live
// HTML, plain text, coloured source or a picture; its text is loaded off the
// main thread through the shared preview cache (PreviewStageModel).
Item {
    id: root
    objectName: "panel.preview.stage"
    required property AppSession session
    // A file node value; none (undefined, {}) shows the empty state.
    property var file
    // True in the IDE centre column, false in the inspector.
    property bool fillsWindow: true

    // The live HTML view, loaded by URL only when the first HTML page is
    // shown, so that QtWebEngine (and the view's own module) loads only then.
    // While it is empty an HTML page shows its source as code.
    property url htmlViewSource: Qt.resolvedUrl("HtmlPreviewView.qml")

    readonly property alias stage: stage
    readonly property bool hasFile: stage.kind.length > 0
    readonly property bool sourceMode: session.files.previewMode === PreviewModes.PreviewMode.source
    readonly property string fontChoice: session.files.codeFont === CodeFonts.CodeFont.sfMono ? "sfmono" : "vevedoza"

    Accessible.role: Accessible.Pane
    Accessible.name: L10n.Panel.preview

    PreviewStageModel {
        id: stage
        session: root.session
        file: root.file
        fillsWindow: root.fillsWindow
    }

    Rectangle {
        anchors.fill: parent
        visible: root.fillsWindow
        color: MirelTokens.Colors.bgWindow
    }

    MirelEmptyStateView {
        objectName: "preview.empty"
        anchors.fill: parent
        visible: !root.hasFile
        title: L10n.Preview.emptyTitle
        subtitle: L10n.Preview.emptySubtitle
        primaryAction: ({
                "title": L10n.Preview.quickOpen,
                "shortcut": CommandKeys.keyText("quickSearch"),
                "action": function () {
                    root.session.files.showsQuickSearch = true
                }
            })
        secondaryAction: ({
                "title": L10n.Preview.openTerminal,
                "shortcut": CommandKeys.keyText("toggleTerminal"),
                "action": function () {
                    // The IDE centre shows the drawer below it; the chat
                    // layout has no drawer, so its inspector opens the
                    // terminal as a tab of its own.
                    if (root.fillsWindow)
                        root.session.terminal.toggleTerminal(false, false, null)
                    else
                        root.session.terminal.revealTerminal(true)
                }
            })
        header: Component {
            MirelEmptyIconTile {
                systemName: "doc.text"
                accent: true
            }
        }
    }

    // The navigation bar.
    Item {
        id: subbar
        objectName: "preview.subbar"
        visible: root.hasFile
        width: parent.width
        height: root.hasFile ? 32 : 0

        Row {
            id: leading
            x: 16
            height: parent.height
            spacing: 8
            PreviewNavChevron {
                anchors.verticalCenter: parent.verticalCenter
                a11yId: "preview.nav.back"
                systemName: "chevron.left"
                enabled: stage.canGoBack
                onClicked: stage.goBack()
            }
            PreviewNavChevron {
                anchors.verticalCenter: parent.verticalCenter
                a11yId: "preview.nav.forward"
                systemName: "chevron.right"
                enabled: stage.canGoForward
                onClicked: stage.goForward()
            }
        }
        Text {
            textFormat: Text.PlainText
            objectName: "preview.breadcrumbs"
            anchors.left: leading.right
            anchors.leftMargin: 8
            anchors.right: trailing.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: stage.breadcrumbs
            font: MirelTokens.uiFont(11.5)
            color: MirelTokens.Colors.textSecondary
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Row {
            id: trailing
            anchors.right: parent.right
            anchors.rightMargin: 16
            height: parent.height
            spacing: 8
            MirelPlainButton {
                id: refresh
                objectName: "preview.refresh"
                anchors.verticalCenter: parent.verticalCenter
                width: 24
                height: 22
                hoverEnabled: true
                focusPolicy: Qt.NoFocus
                Accessible.role: Accessible.Button
                Accessible.name: L10n.Preview.refresh
                ToolTip.text: L10n.Preview.refresh
                ToolTip.visible: hovered
                ToolTip.delay: 600
                contentItem: MirelSymbol {
                    systemName: "arrow.clockwise"
                    size: 11
                    weight: Font.Medium
                    color: refresh.hovered ? MirelTokens.Colors.textPrimary : MirelTokens.Colors.textSecondary
                }
                background: Rectangle {
                    radius: 5
                    color: refresh.hovered ? MirelTokens.Colors.bgSurfaceHover : "transparent"
                }
                onClicked: stage.reload()
            }
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: modes.implicitWidth + 4
                height: modes.implicitHeight + 4
                radius: 6
                color: MirelTokens.Colors.bgSurface
                Row {
                    id: modes
                    x: 2
                    y: 2
                    Repeater {
                        model: [
                            { "title": L10n.Preview.rendered, "mode": PreviewModes.PreviewMode.rendered, "raw": "rendered" },
                            { "title": L10n.Preview.source, "mode": PreviewModes.PreviewMode.source, "raw": "source" }
                        ]
                        // The chips read the stage's ids through the context they
                        // are made in, which qmllint cannot follow.
                        // qmllint disable unqualified
                        delegate: MirelPlainButton {
                            id: chip
                            required property var modelData
                            readonly property bool selected: root.session.files.previewMode === modelData.mode
                            objectName: "preview.mode." + modelData.raw
                            focusPolicy: Qt.NoFocus
                            Accessible.role: Accessible.RadioButton
                            Accessible.name: modelData.title
                            Accessible.checked: selected
                            leftPadding: 8
                            rightPadding: 8
                            topPadding: 2
                            bottomPadding: 2
                            contentItem: Text {
                                textFormat: Text.PlainText
                                text: chip.modelData.title
                                font: MirelTokens.uiFont(11, chip.selected ? Font.Medium : Font.Normal)
                                color: chip.selected ? MirelTokens.Colors.textPrimary : MirelTokens.Colors.textSecondary
                            }
                            background: Rectangle {
                                radius: 4
                                color: chip.selected ? MirelTokens.Colors.bgWindow : "transparent"
                            }
                            onClicked: root.session.files.previewMode = modelData.mode
                        }
                        // qmllint enable unqualified
                    }
                }
            }
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: MirelTokens.Colors.borderHairline
        }
    }

    // A large file shows only its head: say so above the content.
    Rectangle {
        id: notice
        objectName: "preview.truncated"
        visible: root.hasFile && stage.loadedID === stage.file.id && stage.truncated
        anchors.top: subbar.bottom
        width: parent.width
        height: visible ? 26 : 0
        color: MirelTokens.withOpacity(MirelTokens.Colors.statusWaiting, 0.12)
        Text {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            x: 16
            width: parent.width - 32
            text: L10n.Preview.truncated
            font: MirelTokens.uiFont(11)
            color: MirelTokens.Colors.textSecondary
            elide: Text.ElideRight
        }
    }

    Loader {
        id: content
        objectName: "preview.content"
        anchors.top: notice.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        // Shown once the file has been looked at (and its text read), so
        // another file's content never shows under this file's bar, and a
        // picture is decoded only from a regular file.
        active: root.hasFile && stage.loadedID === stage.file.id
        sourceComponent: root.contentFor(stage.kind, root.sourceMode, stage.binary, stage.special, stage.imageTooLarge,
                                         String(root.htmlViewSource).length > 0)
    }

    function contentFor(kind, sourceMode, binary, special, imageTooLarge, hasHtmlView) {
        if (special)
            return specialBody
        if (kind === "image" && !sourceMode)
            return imageTooLarge ? tooLargeBody : imageBody
        if (binary)
            return binaryBody
        if (sourceMode)
            return sourceBody
        switch (kind) {
        case "markdown": return markdownBody
        case "htmlWeb": return hasHtmlView ? htmlBody : sourceBody
        case "plainText": return plainTextBody
        }
        return codeBody
    }

    // The bodies below are made by the content Loader in a context of its
    // own; they read the stage's ids through the context they are written
    // in, which qmllint cannot follow (the empty state's header rules out
    // bound components in this file).
    // qmllint disable unqualified

    // The raw text in the code font, without colours.
    Component {
        id: sourceBody
        PreviewCodeView {
            lines: stage.lines
            colored: false
            fontChoice: root.fontChoice
        }
    }
    // A source file, coloured by token when its language is known.
    Component {
        id: codeBody
        PreviewCodeView {
            lines: stage.lines
            colored: true
            fontChoice: root.fontChoice
        }
    }
    Component {
        id: plainTextBody
        PlainTextPreviewView {
            page: stage.plainText
            fillsWindow: root.fillsWindow
        }
    }
    // The document's blocks as rows of a list, so that only the blocks in
    // sight are built however long the file is. In the inspector they sit
    // on a card that wraps a short document and, for a long one, fills the
    // pane with the rows scrolling inside it.
    Component {
        id: markdownBody
        Item {
            id: markdownFrame
            readonly property real cardInset: root.fillsWindow ? 0 : 12
            readonly property real innerInset: root.fillsWindow ? 0 : 18
            ComposerSoftShadow {
                visible: !root.fillsWindow
                x: card.x
                y: card.y
                width: card.width
                height: card.height
                radius: 12
                blur: 10
                offsetY: 3
                strength: 0.05
            }
            Rectangle {
                id: card
                visible: !root.fillsWindow
                x: markdownFrame.cardInset
                y: markdownFrame.cardInset
                width: markdownFrame.width - 2 * markdownFrame.cardInset
                height: Math.min(markdownFrame.height - 2 * markdownFrame.cardInset,
                                 page.contentHeight + 2 * markdownFrame.innerInset)
                radius: 12
                color: MirelTokens.Colors.bgWindow
                border.width: 1
                border.color: MirelTokens.Colors.borderHairline
            }
            ListView {
                id: page
                objectName: "preview.markdownPage"
                readonly property real columnWidth: root.fillsWindow ? Math.min(720, width - 64) : width
                readonly property real columnX: root.fillsWindow ? (width - columnWidth) / 2 : 0
                x: markdownFrame.cardInset + markdownFrame.innerInset
                y: markdownFrame.cardInset + markdownFrame.innerInset
                width: markdownFrame.width - 2 * x
                height: root.fillsWindow ? markdownFrame.height : Math.max(0, card.height - 2 * markdownFrame.innerInset)
                topMargin: root.fillsWindow ? 24 : 0
                bottomMargin: root.fillsWindow ? 24 : 0
                clip: true
                spacing: 0
                boundsBehavior: Flickable.StopAtBounds
                flickableDirection: Flickable.VerticalFlick
                model: stage.markdown
                // Where the parts of one cut code block or table are scrolled
                // sideways: they move together.
                readonly property SideScrollState sideScroll: SideScrollState {}
                // Rows made in one turn of the event loop (the first screen,
                // a jump far away) are built at once up to so many text items,
                // the rest in short slices between frames, each shown at the
                // height rows of its kind have had until it is built. A row
                // made below the first one pushes down only what comes after
                // it; one made above it (the view put at its end) moves the
                // view by as much as it grows, so what is in sight stays.
                readonly property int itemsPerTurn: 30
                // Plain objects, so that the bindings that read them do not
                // follow their changes: {items, last, upwards} of the rows made
                // this turn, and per kind the height of one unit (item, table
                // row, code line) of the row of that kind built last.
                readonly property var turn: ({ "items": 0, "last": -1, "upwards": false })
                readonly property var unitHeight: ({})
                function unitsOf(block) {
                    switch (block.kind) {
                    case "list": return Math.max(1, block.items.length)
                    case "tasks": return Math.max(1, block.tasks.length)
                    case "table": return block.rows.length + (block.continued ? 0 : 1)
                    case "code": return block.text.split("\n").length
                    }
                    return 1
                }
                function itemsOf(block) {
                    if (block.kind === "table")
                        return page.unitsOf(block) * Math.max(1, block.headers.length, block.rows.length > 0 ? block.rows[0].length : 1)
                    return block.kind === "list" || block.kind === "tasks" ? page.unitsOf(block) : 1
                }
                // How a row is built: 0 at once, 1 later below the rows made
                // first this turn, 2 later above them.
                function buildMode(block, index) {
                    const first = page.turn.items === 0
                    if (first)
                        Qt.callLater(page.nextTurn)
                    else if (index < page.turn.last)
                        page.turn.upwards = true
                    page.turn.last = index
                    const items = page.itemsOf(block)
                    const now = first || page.turn.items + items <= page.itemsPerTurn
                    page.turn.items += items
                    return now ? 0 : page.turn.upwards ? 2 : 1
                }
                function nextTurn() {
                    page.turn.items = 0
                    page.turn.last = -1
                    page.turn.upwards = false
                }
                function estimatedHeight(block) {
                    const perUnit = page.unitHeight[block.kind]
                    return (perUnit !== undefined ? perUnit : 24) * page.unitsOf(block)
                }
                delegate: Item {
                    id: blockRow
                    required property var block
                    required property int index
                    readonly property int buildMode: page.buildMode(blockRow.block, blockRow.index)
                    // Built later above the rows in sight: keeps them in place
                    // while it takes its height (the list itself does so for
                    // a first row wholly above the view).
                    property bool holdsBelow: buildMode === 2
                    property real shownHeight: -1
                    width: page.width
                    // The parts of one cut block follow each other as its
                    // lines do; a list's items keep their spacing.
                    height: (blockView.item && blockView.height > 0 ? blockView.height : page.estimatedHeight(blockRow.block))
                            + (index === page.count - 1 ? 0
                               : !blockRow.block.continues ? 9
                               : blockRow.block.kind === "tasks" ? 6
                               : blockRow.block.kind === "list" ? 4 : 0)
                    onHeightChanged: {
                        const before = shownHeight
                        shownHeight = height
                        if (holdsBelow && before >= 0 && y + before > page.contentY)
                            page.contentY += height - before
                    }
                    Timer {
                        running: blockRow.holdsBelow && blockView.status === Loader.Ready
                        interval: 300
                        onTriggered: blockRow.holdsBelow = false
                    }
                    Loader {
                        id: blockView
                        x: page.columnX
                        width: page.columnWidth
                        asynchronous: blockRow.buildMode !== 0
                        onHeightChanged: {
                            if (item && height > 0)
                                page.unitHeight[blockRow.block.kind] = height / page.unitsOf(blockRow.block)
                        }
                        sourceComponent: MarkdownDocumentView {
                            document: ({ "blocks": [blockRow.block] })
                            sideScroll: page.sideScroll
                            fontChoice: root.fontChoice
                            isChat: false
                        }
                    }
                }
            }
        }
    }
    Component {
        id: imageBody
        PreviewImageView {
            source: stage.fileUrl
            reloadEpoch: stage.reloadEpoch
        }
    }
    Component {
        id: binaryBody
        MirelEmptyStateView {
            objectName: "preview.binary"
            compact: true
            title: L10n.Preview.binary
            subtitle: stage.file.name
            header: Component {
                MirelEmptyIconTile {
                    systemName: "doc"
                    compact: true
                }
            }
        }
    }
    Component {
        id: specialBody
        MirelEmptyStateView {
            objectName: "preview.special"
            compact: true
            title: L10n.Preview.special
            subtitle: stage.file.name
            header: Component {
                MirelEmptyIconTile {
                    systemName: "doc"
                    compact: true
                }
            }
        }
    }
    Component {
        id: tooLargeBody
        MirelEmptyStateView {
            objectName: "preview.imageTooLarge"
            compact: true
            title: L10n.Preview.imageTooLarge
            subtitle: stage.file.name
            header: Component {
                MirelEmptyIconTile {
                    systemName: "photo"
                    compact: true
                }
            }
        }
    }
    // The one place the live HTML view is loaded, by URL, so that its module
    // (and QtWebEngine) loads only now.
    Component {
        id: htmlBody
        Loader {
            objectName: "preview.htmlLoader"
            source: root.htmlViewSource
            onLoaded: {
                item.filePath = Qt.binding(() => stage.filePath)
                item.rootPath = Qt.binding(() => stage.rootPath)
                if (item.reloadToken !== undefined)
                    item.reloadToken = Qt.binding(() => stage.reloadEpoch)
                // What it shows while the file is not on disk.
                if (item.fallbackHtml !== undefined)
                    item.fallbackHtml = Qt.binding(() => stage.source)
            }
        }
    }
    // qmllint enable unqualified

    MirelOverlayScroller {}
}
