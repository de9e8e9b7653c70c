pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Mirel.App
import Mirel.DesignSystem

// One entry of the transcript: the user's bubble on the trailing side, a
// reply on the leading side (avatar and name, thinking and approval cards,
// images, the Markdown body) or a pass line; under user and reply entries a
// hover bar to copy, quote and retry. The block keeps no transcript state:
// what the user asks for goes out through its signals, which the stage
// hands to the session.
Item {
    id: root

    // The message, as MessageListModel's roles give it.
    property string messageID
    property string role: "user"
    property string status: "sent"
    // The message's text: `content` as the stage passes it (a messageText
    // value, read only where the characters are needed, so that a growing
    // reply is not copied into the script engine at every change), or
    // `text` for a block made by hand. Content wins when set.
    property string text
    property var content
    property var senderName
    property var senderRole
    property var toolSummary
    property var approval
    property var errorText
    property var startedAtMs
    property var completedAtMs
    property var progressSteps
    property var attachments

    property bool compact: false
    // The part of the block in sight, in its own coordinates: only the
    // pieces of its text that meet it, or lie within viewMargin of it, are
    // built.
    property real viewTop: -Infinity
    property real viewBottom: Infinity
    property real viewMargin: 0
    // {assistantMaxWidth, userMaxWidth, horizontalPadding}.
    property var widths: ({assistantMaxWidth: 760, userMaxWidth: 560, horizontalPadding: 28})
    // What the block reads of the session: {bots (BotListModel), currentBotID,
    // isGroupChat, selectedModel, codeFont, userDisplayName, userColorHex}.
    property var context: ({})

    // True while the pointer is over the block, and for 1.2 s after a copy.
    readonly property bool hovering: hover.hovered
    property bool copied: false

    signal retryRequested(string messageID)
    signal replyRequested(var quote)
    signal imageSelected(var images, int index)
    signal approvalAnswered(string messageID, string state)
    signal botProfileRequested(string botID)
    signal userProfileRequested()

    readonly property bool isUser: role === "user"
    readonly property bool isAssistant: role === "assistant"
    readonly property bool isPass: role === "pass"
    readonly property bool isStreaming: status === "streaming"
    // A text longer than one piece is laid out in pieces.
    readonly property bool pieced: (content !== undefined ? content.length : text.length) > 3000
    readonly property bool hasText: content !== undefined ? !content.blank : !MessageBlockRules.isBlank(text)
    readonly property bool hasImages: !!attachments && attachments.length > 0
    readonly property var steps: progressSteps ? progressSteps : []
    readonly property bool showsThinking: isAssistant && (isStreaming || (typeof toolSummary === "string")
                                                          || startedAtMs !== undefined && startedAtMs !== null
                                                          || steps.length > 0)
    // Read again whenever the context changes, bot list changes included.
    // The bot with no id when there is none.
    readonly property var resolvedAssistantBot: MessageBlockRules.resolvedAssistantBot(
        isAssistant && context ? context.bots : null, senderName, !!context.isGroupChat, context.currentBotID || "")
    readonly property string resolvedAssistantName: isAssistant && context
        ? MessageBlockRules.resolvedAssistantName(context.bots, senderName, !!context.isGroupChat,
                                                  context.currentBotID || "") : ""
    readonly property bool showsHoverBar: !isPass
    readonly property bool hoverBarVisible: !isStreaming && (hovering || copied)

    // The message's characters.
    function plainText() { return content !== undefined ? content.text : text }
    function copyText() {
        MirelClipboard.setText(plainText())
        copied = true
        // Every copy schedules its own reset and none is cancelled: the
        // first to finish clears the flag.
        copyReset.createObject(root)
    }
    function reply() {
        replyRequested(MessageBlockRules.replyQuote(context.bots, role, senderName, plainText(),
                                                    context.currentBotID || ""))
    }
    function retry() { retryRequested(messageID) }

    Component {
        id: copyReset
        Timer {
            interval: 1200
            running: true
            onTriggered: {
                root.copied = false
                destroy()
            }
        }
    }

    objectName: "chat.message." + messageID
    implicitHeight: frame.implicitHeight
    Accessible.role: Accessible.ListItem
    Accessible.name: isAssistant ? resolvedAssistantName : plainText()
    // A reply is read out once it has come in, not at every delta: while
    // it streams the binding reads nothing of the growing text.
    Accessible.description: isAssistant && !isStreaming ? plainText() : ""

    HoverHandler {
        id: hover
    }

    Column {
        id: frame
        width: root.width
        spacing: 4

        Repeater {
            model: root.isUser ? 1 : 0
            Column {
                objectName: "chat.userBubble"
                width: frame.width
                spacing: 4

                Row {
                    anchors.right: parent.right
                    spacing: 8
                    layoutDirection: Qt.RightToLeft

                    MirelPlainButton {
                        id: userAvatar
                        objectName: "chat.userAvatar"
                        readonly property string helpText: qsTranslate("L10n", "查看用户资料")
                        Accessible.role: Accessible.Button
                        Accessible.name: helpText
                        ToolTip.text: helpText
                        ToolTip.visible: hovered
                        ToolTip.delay: 600
                        hoverEnabled: true
                        focusPolicy: Qt.TabFocus
                        topPadding: 4.5
                        padding: 0
                        background: null
                        contentItem: UserAvatarBadge {
                            objectName: "chat.userAvatar.badge"
                            size: 26
                            displayName: root.context.userDisplayName || ""
                            colorHex: root.context.userColorHex || "#2563EB"
                            // The button's own help text is the one shown.
                            showsTooltip: false
                        }
                        onClicked: root.userProfileRequested()
                    }

                    Rectangle {
                        id: bubble
                        objectName: "chat.userBubble.bubble"
                        readonly property real maxContentWidth: Math.max(0, root.widths.userMaxWidth - 26)
                        width: Math.min(root.widths.userMaxWidth, bubbleContent.naturalWidth + 26)
                        height: bubbleContent.implicitHeight + 17
                        radius: 12
                        color: MirelTokens.Colors.bubbleUserBg
                        border.width: MirelTokens.hairlineWidth
                        border.color: root.status === "failed"
                                      ? MirelTokens.withOpacity(MirelTokens.Colors.statusDanger, 0.45)
                                      : MirelTokens.withOpacity(MirelTokens.Colors.borderHairline, 0.35)
                        opacity: root.status === "sending" ? 0.72 : 1

                        Column {
                            id: bubbleContent
                            x: 13
                            y: 8.5
                            width: parent.width - 26
                            spacing: 8
                            readonly property Item grid: gridRepeater.count > 0 ? gridRepeater.itemAt(0) : null
                            readonly property real naturalWidth: Math.max(grid ? grid.implicitWidth : 0,
                                                    userText.visible ? Math.min(bubble.maxContentWidth, userText.implicitWidth)
                                                    : userPieces.active ? bubble.maxContentWidth : 0)

                            Repeater {
                                id: gridRepeater
                                model: root.hasImages ? 1 : 0
                                ChatImageGridView {
                                    anchors.right: parent ? parent.right : undefined
                                    attachments: root.attachments
                                    availableWidth: bubble.maxContentWidth
                                    width: implicitWidth
                                    height: implicitHeight
                                    onSelected: (index) => root.imageSelected(root.attachments, index)
                                }
                            }
                            TextEdit {
                                id: userText
                                objectName: "chat.userBubble.text"
                                visible: root.hasText && !root.pieced
                                width: parent.width
                                text: visible ? MessageBlockRules.verbatimRichText(root.plainText(), 3.5) : ""
                                textFormat: TextEdit.RichText
                                readOnly: true
                                selectByMouse: true
                                activeFocusOnPress: false
                                wrapMode: TextEdit.Wrap
                                font: MirelTokens.Typography.chatBody
                                color: MirelTokens.Colors.textPrimary
                                selectionColor: MirelTokens.withOpacity(MirelTokens.Colors.accentPrimary, 0.3)
                                selectedTextColor: color
                                // Copies the selection as written, without the break points drawn
                                // into runs too long for a line.
                                Keys.onPressed: (event) => {
                                    if (event.matches(StandardKey.Copy) && selectedText.length > 0) {
                                        MirelClipboard.setText(RichText.copiedText(selectedText))
                                        event.accepted = true
                                    }
                                }
                            }
                            // A long text in pieces, of which only those in sight are built.
                            Item {
                                id: userPieces
                                readonly property bool active: root.hasText && root.pieced
                                readonly property Item item: userRepeater.count > 0 ? userRepeater.itemAt(0) : null
                                visible: active
                                width: parent.width
                                height: item ? item.height : 0
                                Repeater {
                                    id: userRepeater
                                    model: userPieces.active ? 1 : 0
                                    ChatBodyPieces {
                                        width: userPieces.width
                                        verbatim: true
                                        content: root.content !== undefined ? root.content : root.text
                                        cacheKey: root.messageID
                                        viewTop: root.viewTop - bubbleContent.y - userPieces.y
                                        viewBottom: root.viewBottom - bubbleContent.y - userPieces.y
                                        viewMargin: root.viewMargin
                                    }
                                }
                            }
                        }
                    }
                }

                MirelStatusText {
                    objectName: "chat.sending"
                    visible: root.status === "sending"
                    anchors.right: parent.right
                    text: L10n.Chat.sending
                    textFormat: Text.PlainText
                    font: MirelTokens.uiFont(11.5)
                    color: MirelTokens.Colors.textSecondary
                }

                Row {
                    objectName: "chat.failedRow"
                    visible: root.status === "failed"
                    // The error is read out as it appears, not only the
                    // retry button beside it.
                    Accessible.role: Accessible.AlertMessage
                    Accessible.name: failedText.text
                    anchors.right: parent.right
                    spacing: 8
                    Text {
                        id: failedText
                        objectName: "chat.failedText"
                        anchors.verticalCenter: parent.verticalCenter
                        text: typeof root.errorText === "string" ? root.errorText : L10n.Chat.failed
                        textFormat: Text.PlainText
                        font: MirelTokens.uiFont(11.5)
                        color: MirelTokens.Colors.statusDanger
                    }
                    // Made only for a failed message, as the row shows.
                    Repeater {
                        model: root.status === "failed" ? 1 : 0
                        StatusRetryButton {
                            objectName: "chat.retry." + root.messageID
                            anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                        }
                    }
                }
            }
        }
        Repeater {
            model: root.isPass ? 1 : 0
            Text {
                objectName: "chat.passLine"
                width: root.width
                text: root.plainText()
                textFormat: Text.PlainText
                font: {
                    const f = MirelTokens.uiFont(12)
                    return Qt.font({family: f.family, pointSize: f.pointSize, weight: f.weight, italic: true})
                }
                color: MirelTokens.Colors.textTertiary
                wrapMode: Text.Wrap
            }
        }
        Repeater {
            model: root.isAssistant ? 1 : 0
            Column {
                id: assistant
                objectName: "chat.assistantBlock"
                width: Math.min(root.width, root.widths.assistantMaxWidth)
                spacing: 8

                Row {
                    id: assistantHeader
                    objectName: "chat.assistantHeader"
                    spacing: 6
                    MirelPlainButton {
                        objectName: "chat.botAvatar"
                        readonly property string helpText: qsTranslate("L10n", "查看 Bot 简介")
                        anchors.verticalCenter: parent.verticalCenter
                        Accessible.role: Accessible.Button
                        Accessible.name: helpText
                        ToolTip.text: helpText
                        ToolTip.visible: hovered
                        ToolTip.delay: 600
                        hoverEnabled: true
                        focusPolicy: Qt.TabFocus
                        padding: 0
                        background: null
                        contentItem: MirelBotBadge {
                            objectName: "chat.botAvatar.badge"
                            size: 18
                            isGroup: false
                            isPrivate: false
                            status: root.isStreaming ? "running" : "idle"
                            colorHex: root.resolvedAssistantBot.id !== "" ? root.resolvedAssistantBot.iconColorHex : undefined
                        }
                        onClicked: root.botProfileRequested(root.resolvedAssistantBot.id !== ""
                                                            ? root.resolvedAssistantBot.id : (root.context.currentBotID || ""))
                    }
                    Text {
                        id: assistantName
                        objectName: "chat.assistantName"
                        // The role chip's width and the gap before it, while
                        // there is one (the chip tells it).
                        property real roleSpace: 0
                        anchors.verticalCenter: parent.verticalCenter
                        // One line: a long name is cut short, leaving room
                        // for the role chip in the column.
                        width: Math.min(implicitWidth, Math.max(0, assistant.width - x - roleSpace))
                        elide: Text.ElideRight
                        text: VisibleText.name(root.resolvedAssistantName)
                        textFormat: Text.PlainText
                        font: MirelTokens.uiFont(12, Font.DemiBold)
                        color: MirelTokens.Colors.textPrimary
                    }
                    Repeater {
                        model: typeof root.senderRole === "string" ? 1 : 0
                        Rectangle {
                            objectName: "chat.roleChip"
                            anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                            width: roleText.implicitWidth + 10
                            onWidthChanged: assistantName.roleSpace = width + assistantHeader.spacing
                            Component.onCompleted: assistantName.roleSpace = width + assistantHeader.spacing
                            Component.onDestruction: if (assistantName) assistantName.roleSpace = 0
                            height: roleText.implicitHeight
                            radius: 4
                            color: MirelTokens.Colors.bgSurface
                            border.width: 1
                            border.color: MirelTokens.Colors.borderHairline
                            Text {
                                id: roleText
                                anchors.centerIn: parent
                                text: typeof root.senderRole === "string" ? root.senderRole : ""
                                textFormat: Text.PlainText
                                font: MirelTokens.uiFont(10, Font.Medium)
                                color: MirelTokens.Colors.textSecondary
                            }
                        }
                    }
                }

                // Cards and images are built only for the messages that have them.
                Repeater {
                    model: root.showsThinking ? 1 : 0
                    ThinkingProcessCardView {
                        width: assistant.width
                        isStreaming: root.isStreaming
                        hasOutputText: root.hasText
                        toolSummary: root.toolSummary
                        modelName: root.context.selectedModel || ""
                        startedAtMs: root.startedAtMs
                        completedAtMs: root.completedAtMs
                        progressSteps: root.steps
                    }
                }

                Repeater {
                    model: root.approval ? 1 : 0
                    ApprovalCardView {
                        width: assistant.width
                        messageID: root.messageID
                        card: root.approval
                        onAnswered: (id, state) => root.approvalAnswered(id, state)
                    }
                }

                Repeater {
                    model: root.hasImages ? 1 : 0
                    ChatImageGridView {
                        attachments: root.attachments
                        availableWidth: assistant.width
                        width: implicitWidth
                        height: implicitHeight
                        onSelected: (index) => root.imageSelected(root.attachments, index)
                    }
                }

                Rectangle {
                    id: body
                    objectName: "chat.assistantBody"
                    visible: root.hasText
                    // A short reply gets a bubble of its own size.
                    width: Math.min(assistant.width, root.pieced ? Infinity : Math.ceil(document.naturalWidth) + 28)
                    height: visible ? (root.pieced ? replyPieces.height : document.height) + 22 : 0
                    radius: 12
                    color: MirelTokens.withOpacity(MirelTokens.Colors.bgSurface, 0.72)
                    border.width: MirelTokens.hairlineWidth
                    border.color: MirelTokens.withOpacity(MirelTokens.Colors.borderHairline, 0.65)
                    MarkdownDocumentView {
                        id: document
                        x: 14
                        y: 11
                        width: parent.width - 28
                        visible: !root.pieced
                        isChat: true
                        fontChoice: root.context.codeFont || "vevedoza"
                        // While the reply streams, its body follows the
                        // text at most once per frame, so a burst of deltas
                        // costs one layout of the body per frame.
                        content: !body.visible || root.pieced ? "" : root.content !== undefined ? root.content : root.text
                        followsFrames: root.isStreaming
                        // Not cached while it shows nothing: the pieces
                        // below keep the message's rendering there.
                        cacheKey: !body.visible || root.pieced ? "" : root.messageID
                    }
                    // A long reply in pieces, of which only those in sight
                    // are built.
                    Item {
                        id: replyPieces
                        readonly property Item item: piecesRepeater.count > 0 ? piecesRepeater.itemAt(0) : null
                        x: 14
                        y: 11
                        width: parent.width - 28
                        height: item ? item.height : 0
                        visible: body.visible && root.pieced
                        Repeater {
                            id: piecesRepeater
                            model: body.visible && root.pieced ? 1 : 0
                            ChatBodyPieces {
                                width: replyPieces.width
                                fontChoice: root.context.codeFont || "vevedoza"
                                content: root.content !== undefined ? root.content : root.text
                                followsFrames: root.isStreaming
                                cacheKey: root.messageID
                                viewTop: root.viewTop - body.y - replyPieces.y
                                viewBottom: root.viewBottom - body.y - replyPieces.y
                                viewMargin: root.viewMargin
                            }
                        }
                    }
                }

                Rectangle {
                    objectName: "chat.streamingDot"
                    visible: root.hasText && root.isStreaming
                    width: 6
                    height: 6
                    radius: 3
                    color: MirelTokens.withOpacity(MirelTokens.Colors.accentPrimary, 0.8)
                }

                MirelStatusText {
                    objectName: "chat.stopped"
                    visible: root.status === "stopped"
                    text: L10n.Chat.stopped
                    textFormat: Text.PlainText
                    font: MirelTokens.uiFont(11.5)
                    color: MirelTokens.Colors.textSecondary
                }

                Row {
                    objectName: "chat.assistantFailedRow"
                    visible: root.status === "failed"
                    Accessible.role: Accessible.AlertMessage
                    Accessible.name: L10n.Chat.failed
                    spacing: 8
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: L10n.Chat.failed
                        textFormat: Text.PlainText
                        font: MirelTokens.uiFont(11.5)
                        color: MirelTokens.Colors.statusDanger
                    }
                    Repeater {
                        model: root.status === "failed" ? 1 : 0
                        StatusRetryButton {
                            objectName: "chat.assistantRetry"
                            anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                            framed: false
                        }
                    }
                }
            }
        }

        Item {
            id: hoverBar
            objectName: "chat.hoverBar." + root.messageID
            visible: root.showsHoverBar
            width: parent.width
            height: 22
            opacity: root.hoverBarVisible ? 1 : 0
            enabled: root.hoverBarVisible
            Behavior on opacity {
                NumberAnimation { duration: 120; easing.type: Easing.OutQuad }
            }
            // The buttons exist while the bar shows or fades: a row scrolled
            // past without a pointer over it makes none.
            Repeater {
                model: root.hoverBarVisible || hoverBar.opacity > 0 ? 1 : 0
                Row {
                    spacing: 4
                    anchors.right: root.isUser ? hoverBar.right : undefined
                    anchors.rightMargin: root.isUser ? 34 : 0
                    anchors.left: root.isUser ? undefined : hoverBar.left
                    height: hoverBar.height

                    MinimalIconActionButton {
                        objectName: "chat.copy." + root.messageID
                        symbol: root.copied ? "checkmark" : "doc.on.doc"
                        helpText: root.copied ? qsTranslate("L10n", "已复制") : qsTranslate("L10n", "复制")
                        tint: root.copied ? MirelTokens.Colors.statusRunning : undefined
                        onClicked: root.copyText()
                    }
                    MinimalIconActionButton {
                        objectName: "chat.reply." + root.messageID
                        symbol: "arrowshape.turn.up.left"
                        helpText: qsTranslate("L10n", "引用回复")
                        onClicked: root.reply()
                    }
                    MinimalIconActionButton {
                        objectName: "chat.hoverRetry." + root.messageID
                        visible: root.isAssistant
                        symbol: "arrow.clockwise"
                        helpText: L10n.Chat.retry
                        onClicked: root.retry()
                    }
                }
            }
        }
    }

    // One square button of the hover bar.
    component MinimalIconActionButton: MirelPlainButton {
        id: iconButton
        property string symbol
        property string helpText
        // A fixed glyph colour; undefined follows the hover state.
        property var tint
        Accessible.role: Accessible.Button
        Accessible.name: helpText
        ToolTip.text: helpText
        ToolTip.visible: hovered
        ToolTip.delay: 600
        hoverEnabled: true
        focusPolicy: Qt.TabFocus
        implicitWidth: 22
        implicitHeight: 22
        padding: 0
        contentItem: MirelSymbol {
            systemName: iconButton.symbol
            size: 12
            color: iconButton.tint !== undefined ? iconButton.tint
                 : iconButton.hovered ? MirelTokens.Colors.textPrimary : MirelTokens.Colors.textTertiary
        }
        background: Rectangle {
            radius: 6
            color: iconButton.hovered ? MirelTokens.Colors.bgSurfaceHover : "transparent"
        }
    }

    // A plain-styled text button of the status rows.
    component StatusRetryButton: MirelPlainButton {
        id: retryButton
        property bool framed: true
        text: L10n.Chat.retry
        Accessible.role: Accessible.Button
        Accessible.name: text
        focusPolicy: Qt.TabFocus
        leftPadding: framed ? 8 : 0
        rightPadding: framed ? 8 : 0
        topPadding: framed ? 2 : 0
        bottomPadding: framed ? 2 : 0
        contentItem: Text {
            text: retryButton.text
            textFormat: Text.PlainText
            font: MirelTokens.uiFont(11, Font.Medium)
            color: MirelTokens.Colors.textPrimary
        }
        background: Rectangle {
            visible: retryButton.framed
            radius: 6
            color: MirelTokens.Colors.bgSurface
            border.width: 1
            border.color: MirelTokens.Colors.borderHairline
        }
        onClicked: root.retry()
    }



}
