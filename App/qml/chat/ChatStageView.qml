pragma ComponentBehavior: Bound


import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Mirel.App
import Mirel.DesignSystem

// The conversation surface: the current bot's or group's transcript, one
// MessageBlockView per message in a list that builds only the rows in view,
// a welcome state for an empty conversation, and the composer pinned to the
// bottom edge with the transcript scrolling under it. While the view is at
// the bottom it follows every change there; scrolling up lets go (the jump
// button then counts the changes) and coming back to the bottom follows
// again.
Item {
    id: root
    objectName: "panel.chat.stage"

    // The application session.
    property AppSession session
    // The window's layout controller, for the profiles an avatar opens.
    property LayoutController layoutController: null
    property bool compact: false
    // The composer placed under the transcript; its host fills it.
    property Component composer: null
    // The members popover of the group strip is shown.
    property bool showsMembersPopover: false

    // --- What the stage reads of the session ---
    readonly property ConversationArea conversation: session ? session.conversation : null
    readonly property ComposerArea composerArea: session ? session.composer : null
    readonly property RosterArea roster: session ? session.roster : null
    readonly property MessageListModel messages: conversation ? conversation.messages : null
    readonly property int messageCount: messages ? messages.count : 0
    readonly property BotListModel bots: roster ? roster.bots : null
    // Counts the changes of the bot list, whose model object stays the same.
    property int botsRevision: 0
    readonly property string currentBotID: roster ? roster.currentBotID : ""
    // The bot with no id when there is none.
    readonly property var currentBot: roster ? roster.currentBot : null
    readonly property bool hasCurrentBot: !!currentBot && currentBot.id !== ""
    readonly property bool isGroupChat: roster ? roster.isGroupChat : false
    // Counts the changes of the groups' members.
    property int membersRevision: 0
    // The current group's own members as the roster stores them (bots), in
    // the group's order; empty outside a group chat.
    readonly property var groupMembers: isGroupChat && botsRevision >= 0 && membersRevision >= 0
                                        ? ChatStageRules.groupMembers(bots, roster.groupMemberIDs(currentBotID)) : []
    // What every message block reads of the session.
    readonly property var blockContext: ({
        bots: bots,
        botsRevision: botsRevision,
        currentBotID: currentBotID,
        isGroupChat: isGroupChat,
        selectedModel: composerArea ? composerArea.selectedModel : "",
        codeFont: session && session.files.codeFont === CodeFonts.CodeFont.sfMono ? "sfmono" : "vevedoza",
        // Read after the profile revision, so that a profile edit redraws.
        userDisplayName: session && session.profiles.profileRevision >= 0 ? session.profiles.userDisplayName() : "",
        userColorHex: session && session.profiles.profileRevision >= 0 ? session.profiles.userAvatarColorHex() : "",
    })

    // A single bot has no strip and no popover.
    onIsGroupChatChanged: if (!isGroupChat) showsMembersPopover = false

    // --- View-local state ---
    property alias scrollState: follow
    property int scrollNonce: 0
    property real containerWidth: 0
    readonly property var widths: ChatStageRules.bubbleWidths(containerWidth, compact)
    readonly property alias transcript: transcript
    readonly property real columnMaxWidth: compact ? Infinity : 820
    // The clear space under the last message that scrolling to the bottom
    // brings to the bottom of the visible area.
    readonly property real bottomAnchorHeight: 12

    ChatScrollFollow {
        id: follow
        bottomThreshold: 40
    }
    Connections {
        target: root.bots
        function onRowsReplaced() { root.botsRevision += 1 }
    }
    Connections {
        target: root.roster
        function onGroupMembersChanged() { root.membersRevision += 1 }
    }

    // --- What the stage asks of the session ---
    function setDraft(text) { composerArea.draft = text }
    function retry(messageID) { conversation.retry(messageID) }
    function setReplyQuote(quote) { composerArea.replyQuote = quote }
    function openLightbox(images, index) { composerArea.lightbox.open(images, index) }
    // `state` is the card's answer: "approved", "alwaysAllowed" or "denied".
    function setApproval(messageID, state) {
        const choices = {
            approved: ApprovalChoices.ApprovalChoice.approved,
            alwaysAllowed: ApprovalChoices.ApprovalChoice.alwaysAllowed,
            denied: ApprovalChoices.ApprovalChoice.denied,
        }
        if (choices[state] !== undefined)
            conversation.approvals.setApproval(messageID, choices[state])
    }
    function openBotProfile(botID) { if (session) session.tabs.openBotProfile(botID, layoutController) }
    function openUserProfile() { if (session) session.tabs.openUserProfile(layoutController) }
    // The board is a tab of the chat layout's inspector: the layout and the
    // inspector pane are brought on screen with it, so that the button never
    // adds a tab nobody sees.
    // Leaving the IDE layout replaces this stage: what comes after it uses
    // only values taken before.
    function openBoard() {
        if (!session)
            return
        const layout = layoutController
        session.tabs.openInspector(InspectorKinds.InspectorKind.board)
        if (!layout)
            return
        if (layout.mode === "ide")
            layout.toggleMode()
        if (layout.panes.rightCollapsed)
            layout.panes.toggleRight()
    }

    // Scrolls so that the bottom anchor meets the bottom of the visible area.
    function scrollToBottom(animated) {
        if (!transcript.visible)
            return
        transcript.scrollToEnd(animated)
    }

    onCurrentBotIDChanged: {
        // Another conversation: follow its bottom from the start.
        follow.switchConversation()
        scrollNonce += 1
    }
    onScrollNonceChanged: {
        // Asked for (the jump button, another conversation): any flick of
        // the user's ends here, and where it stopped is not theirs to judge.
        transcript.autoScrolling = true
        transcript.cancelFlick()
        transcript.autoScrolling = false
        scrollToBottom(true)
    }

    Rectangle {
        anchors.fill: parent
        color: root.compact ? "transparent" : MirelTokens.Colors.bgWindow
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // The group strip, built only in a group chat.
        Repeater {
            model: root.isGroupChat ? 1 : 0
            ChatGroupStripView {
                Layout.fillWidth: true
                session: root.session
                currentBot: root.currentBot
                members: root.groupMembers
                compact: root.compact
                showsMembersPopover: root.showsMembersPopover
                onBoardRequested: root.openBoard()
                onShowsMembersPopoverChanged: root.showsMembersPopover = showsMembersPopover
            }
        }

        Item {
            id: conversationArea
            objectName: "chat.conversation"
            Layout.fillWidth: true
            Layout.fillHeight: true

            // The welcome state, built only while the conversation is empty.
            Repeater {
                model: root.messageCount === 0 ? 1 : 0
                ChatEmptyStateView {
                    width: conversationArea.width
                    height: conversationArea.height - composerStack.height
                    compact: root.compact
                    isGroupChat: root.isGroupChat
                    currentBot: root.hasCurrentBot ? root.currentBot : null
                    members: root.groupMembers
                    onPromptSelected: text => root.setDraft(text)
                }
            }

            ListView {
                id: transcript
                objectName: "chat.transcript"
                anchors.fill: parent
                visible: root.messageCount > 0
                model: visible ? root.messages : null
                spacing: 22
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                // Rows are built for the visible area and a screen around it.
                cacheBuffer: Math.max(0, height)
                reuseItems: false
                // 18 above the first row; below the last, the 12-point bottom
                // anchor and the composer stack, which lies over the last
                // rows: they scroll up from under it.
                topMargin: 18
                bottomMargin: root.bottomAnchorHeight + composerStack.height
                // The thin overlay bar, beside the rows it scrolls: from the
                // top margin down to the composer, which lies over the rest.
                ScrollBar.vertical: MirelOverlayScrollBar {
                    objectName: "chat.transcript.scrollBar"
                    topPadding: transcript.topMargin
                    bottomPadding: transcript.bottomMargin
                }

                // Set while the stage itself moves the view.
                property bool autoScrolling: false
                readonly property real columnWidth: Math.min(width, root.columnMaxWidth)
                readonly property real columnX: (width - columnWidth) / 2 + root.widths.horizontalPadding
                readonly property real blockWidth: Math.max(0, columnWidth - 2 * root.widths.horizontalPadding)
                // Where the bottom anchor meets the bottom of the visible
                // area, above the composer.
                readonly property real bottomY: Math.max(originY - topMargin, originY + contentHeight + bottomMargin - height)
                readonly property real distanceFromBottom: bottomY - contentY
                // The bottom lies out of sight, and no ease towards it is
                // under way: the jump button shows, however the view got
                // there.
                readonly property bool bottomOutOfSight: visible && !settle.running && !autoScrolling && !followPending
                                                         && distanceFromBottom > follow.bottomThreshold
                // Set from a move of the bottom until the pinned view follows it.
                property bool followPending: false
                // The id of the last user message seen, so that a new one
                // brings the view to the bottom once.
                property string lastUserMessageID: ""

                // bottomY and distanceFromBottom worked out from the view's
                // own figures. A layout sets the content's height and origin
                // one after the other, and the handlers of those changes (and
                // of bottomY's) may run before the bindings built on them
                // have caught up: what follows the bottom reads these, never
                // the bound properties.
                function currentBottomY() {
                    return Math.max(originY - topMargin, originY + contentHeight + bottomMargin - height)
                }
                function currentDistanceFromBottom() {
                    return currentBottomY() - contentY
                }

                function scrollToEnd(animated) {
                    if (autoScrolling)
                        return
                    if (!animated) {
                        settle.stop()
                        autoScrolling = true
                        // Lays the last rows out first: their heights are
                        // only estimates until they are built.
                        positionViewAtEnd()
                        contentY = currentBottomY()
                        autoScrolling = false
                        return
                    }
                    const bottom = currentBottomY()
                    if (Math.abs(bottom - contentY) < 0.5) {
                        settle.stop()
                        return
                    }
                    // A change that left the bottom where it was (most
                    // deltas add words to a line) lets the running ease-out
                    // finish: starting it over on every delta would keep
                    // the view a line or two short of the bottom while a
                    // reply streams.
                    if (settle.running && Math.abs(settle.to - bottom) < 0.5)
                        return
                    // Each change starts a short ease-out towards the bottom
                    // from wherever the view is now.
                    settle.stop()
                    settle.from = contentY
                    settle.to = bottom
                    settle.start()
                }
                // A change while pinned eases down to the bottom, except
                // while the user moves the view: their wheel or drag wins,
                // and where it leaves the view decides whether to follow.
                function followBottom() {
                    followPending = false
                    if (follow.isPinnedToBottom && !moving)
                        root.scrollToBottom(true)
                }
                function followBottomLater() {
                    if (followPending)
                        return
                    followPending = true
                    Qt.callLater(followBottom) // qmllint disable type
                }
                function followMovedBottom() {
                    if (follow.isPinnedToBottom && !moving && !settle.running && !autoScrolling
                            && Math.abs(currentDistanceFromBottom()) > 0.5)
                        followBottom()
                }
                // The user's own position decides whether the view follows.
                function noteUserPosition() {
                    if (!autoScrolling && !settle.running)
                        follow.updateScrollOffset(currentDistanceFromBottom())
                }

                NumberAnimation {
                    id: settle
                    target: transcript
                    property: "contentY"
                    duration: 150
                    easing.type: Easing.OutQuad
                    // Rows built on the way may have moved the bottom.
                    onFinished: if (follow.isPinnedToBottom && transcript.currentDistanceFromBottom() > 0.5)
                                    transcript.followBottomLater()
                }

                onWidthChanged: if (width > 0) root.containerWidth = width
                onMovementStarted: settle.stop()
                onContentYChanged: {
                    if (moving || !follow.isPinnedToBottom)
                        noteUserPosition()
                }
                onMovementEnded: {
                    noteUserPosition()
                    // Changes that came while the user held the view were
                    // not followed; a view left pinned catches up with them.
                    if (follow.isPinnedToBottom && currentDistanceFromBottom() > 0.5)
                        followBottomLater()
                }
                onContentHeightChanged: followBottom()
                // Rows above the view built or re-laid out (a new width after
                // a layout switch, a card that grew) move the bottom without
                // a change of the content's height: a pinned view follows it.
                // Looked at after the change has run its course: the jump
                // button showing or going moves the bottom too, and a follow
                // started inside that change would feed back into it.
                onBottomYChanged: if (follow.isPinnedToBottom)
                                      Qt.callLater(followMovedBottom) // qmllint disable type
                onHeightChanged: if (follow.isPinnedToBottom && !moving) root.scrollToBottom(false)
                onVisibleChanged: if (visible) Qt.callLater(root.scrollToBottom, false) // qmllint disable type
                Component.onCompleted: {
                    if (width > 0)
                        root.containerWidth = width
                    if (visible)
                        Qt.callLater(root.scrollToBottom, false) // qmllint disable type
                }

                delegate: Item {
                    id: row
                    required property var model
                    width: ListView.view.width
                    height: block.implicitHeight

                    MessageBlockView {
                        id: block
                        x: transcript.columnX
                        width: transcript.blockWidth
                        messageID: row.model.id
                        role: row.model.role
                        status: row.model.status
                        content: row.model.messageText
                        senderName: row.model.senderName
                        senderRole: row.model.senderRole
                        toolSummary: row.model.toolSummary
                        approval: row.model.approval
                        errorText: row.model.errorText
                        startedAtMs: row.model.startedAtMs
                        completedAtMs: row.model.completedAtMs
                        progressSteps: row.model.progressSteps
                        attachments: row.model.attachments
                        compact: root.compact
                        widths: root.widths
                        context: root.blockContext
                        // The visible area, and a screen above and below
                        // it: the pieces of a long text there are built
                        // before they come into view.
                        viewTop: transcript.contentY - row.y
                        viewBottom: transcript.contentY - row.y + transcript.height
                        viewMargin: transcript.height
                        onRetryRequested: (id) => root.retry(id)
                        onReplyRequested: (quote) => root.setReplyQuote(quote)
                        onImageSelected: (images, index) => root.openLightbox(images, index)
                        onApprovalAnswered: (id, state) => root.setApproval(id, state)
                        onBotProfileRequested: (botID) => root.openBotProfile(botID)
                        onUserProfileRequested: root.openUserProfile()
                    }
                }

                // A message the user has just sent brings the view to the
                // bottom wherever it was: a reply is on its way there.
                function noteNewUserMessage() {
                    const count = root.messageCount
                    for (let i = count - 1; i >= 0 && i >= count - 2; --i) {
                        const row = root.messages.get(i)
                        if (row.role !== "user")
                            continue
                        if (row.id !== lastUserMessageID) {
                            lastUserMessageID = row.id
                            follow.jumpToBottom()
                            root.scrollNonce += 1
                        }
                        return
                    }
                }

                Connections {
                    target: root.messages
                    function onCountChanged() { transcript.noteNewUserMessage() }
                    // One call per real change of the transcript, whatever
                    // it was: an appended message, a delta, a new step.
                    function onRowsReplaced() {
                        if (follow.receiveIncomingMessages(1))
                            transcript.followBottom()
                    }
                }
            }

            // The composer stack, over the bottom of the transcript.
            Item {
                id: composerStack
                objectName: "chat.composerStack"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: composerColumn.implicitHeight + 6

                Rectangle {
                    anchors.fill: parent
                    enabled: false
                    gradient: Gradient {
                        GradientStop {
                            position: 0
                            color: root.compact ? "transparent" : MirelTokens.withOpacity(MirelTokens.Colors.bgWindow, 0)
                        }
                        GradientStop {
                            position: 0.5
                            color: root.compact ? "transparent" : MirelTokens.withOpacity(MirelTokens.Colors.bgWindow, 0.92)
                        }
                        GradientStop {
                            position: 1
                            color: root.compact ? "transparent" : MirelTokens.Colors.bgWindow
                        }
                    }
                }

                Column {
                    id: composerColumn
                    y: 6
                    width: parent.width
                    spacing: 8

                    MirelPlainButton {
                        id: jumpButton
                        objectName: "chat.jumpBottom"
                        visible: follow.showsJumpButton || transcript.bottomOutOfSight
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: L10n.Chat.jumpToBottom + (follow.unreadCount >= 1 ? " (" + follow.unreadCount + ")" : "")
                        Accessible.role: Accessible.Button
                        Accessible.name: text
                        focusPolicy: Qt.TabFocus
                        leftPadding: 10
                        rightPadding: 10
                        implicitHeight: 24
                        implicitWidth: jumpLabel.implicitWidth + leftPadding + rightPadding
                        contentItem: Text {
                            id: jumpLabel
                            text: jumpButton.text
                            textFormat: Text.PlainText
                            font: MirelTokens.uiFont(11.5, Font.Medium)
                            color: MirelTokens.Colors.textPrimary
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                        }
                        background: Rectangle {
                            radius: height / 2
                            color: MirelTokens.Colors.bgSurface
                            border.width: 1
                            border.color: MirelTokens.Colors.borderHairline
                        }
                        onClicked: {
                            follow.jumpToBottom()
                            root.scrollNonce += 1
                        }
                    }

                    Loader {
                        objectName: "chat.composer.slot"
                        width: parent.width
                        active: root.composer !== null
                        visible: active
                        sourceComponent: root.composer
                    }
                }
            }
        }
    }
}
