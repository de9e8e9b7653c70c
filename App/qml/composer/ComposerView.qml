pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import Mirel.DesignSystem
import Mirel.App

// The input area at the bottom of the chat stage: one rounded card holding
// the reply-quote banner, the staged images, the growing editor with its
// placeholder and the toolbar (attach, permission and model menus, send or
// stop), with the slash and mention popover floating above it. Images
// dropped on the card are staged. Everything lasting lives in the session's
// composer: the draft, the quote, the images, the preset and the model;
// the view keeps only the editor's height and the completion's selection.
Item {
    id: root
    objectName: "chat.composer"

    required property AppSession session
    property bool compact: false

    readonly property ConversationArea conversation: session.conversation
    readonly property ComposerArea composer: session.composer
    readonly property bool hasQuote: composer.replyQuote.author.length > 0
                                     || composer.replyQuote.excerpt.length > 0
    readonly property ComposerImages images: composer.images
    readonly property int pendingCount: images.pendingImages.count
    readonly property bool isStreaming: conversation.isStreaming
    // Nothing is sent with no bot to keep it (the last one was deleted).
    readonly property bool hasBot: session.roster.currentBot.id.length > 0
    readonly property bool canSend: hasBot && (composer.draftHasText || pendingCount > 0)
    readonly property bool isReadOnly: composer.permissionPreset === ComposerPermissionPresets.ComposerPermissionPreset.readOnly
    readonly property real editorHeight: textView.measuredHeight
    readonly property bool isComposing: textView.isComposing
    readonly property alias completion: completion
    readonly property alias textView: textView

    readonly property real sidePadding: compact ? 12 : 24
    readonly property real bottomPadding: compact ? 10 : 14

    implicitHeight: card.height + bottomPadding
    // The popover covers the transcript above the card.
    z: 50
    Accessible.role: Accessible.Grouping

    // Sends what the field shows, an unfinished composition included.
    function submit() {
        textView.commitComposition()
        root.composer.sendDraft()
    }

    ComposerCompletion {
        id: completion
        composer: root.composer
        bots: root.session.roster.bots
        onDraftChosen: (text) => root.composer.draft = text
    }

    Connections {
        target: root.composer
        // The draft is put away for another bot: what is being composed goes
        // with it.
        function onDraftCommitRequested() {
            textView.commitComposition()
        }
    }

    Connections {
        target: root.images
        function onImagePickRequested() {
            imagePicker.open()
        }
    }

    FileDialog {
        id: imagePicker
        objectName: "chat.composer.imagePicker"
        fileMode: FileDialog.OpenFiles
        currentFolder: WindowSupport.homeFolder()
        acceptLabel: qsTranslate("L10n", "添加图片")
        nameFilters: [qsTranslate("L10n", "图片") + " (*.png *.jpg *.jpeg *.gif *.webp *.heic *.tif *.tiff *.bmp *.svg)"]
        onAccepted: root.images.stageImages(selectedFiles)
    }

    Item {
        id: card
        objectName: "chat.composer.card"
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.max(0, Math.min(760, root.width - 2 * root.sidePadding))
        height: column.implicitHeight + 10 + 9

        ComposerSoftShadow {
            anchors.fill: parent
            radius: 12
            blur: 10
            offsetY: 3
            strength: 0.045
        }
        Rectangle {
            anchors.fill: parent
            radius: 12
            color: MirelTokens.Colors.bgWindow
            border.width: MirelTokens.hairlineWidth
            border.color: MirelTokens.withOpacity(MirelTokens.Colors.borderHairline, 0.65)
        }

        Column {
            id: column
            x: 14
            y: 10
            width: parent.width - 28
            spacing: 8

            // "回复 author：excerpt" over the next message.
            Rectangle {
                id: quoteBanner
                objectName: "chat.composer.quote"
                visible: root.hasQuote
                width: parent.width
                height: quoteRow.implicitHeight + 12
                radius: 8
                color: MirelTokens.Colors.bgSurface

                Row {
                    id: quoteRow
                    x: 10
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 20
                    spacing: 8

                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 2.5
                        height: 18
                        radius: width / 2
                        color: MirelTokens.Colors.accentPrimary
                    }
                    Text {
                        objectName: "chat.composer.quote.text"
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - 2.5 - clearQuote.width - 2 * parent.spacing - 4
                        // Both placeholders in one pass: a "%1" inside the
                        // author stays text and is not filled with the excerpt.
                        text: qsTranslate("L10n", "回复 %1：%2").replace(/%([12])/g, (whole, n) =>
                                  n === "1" ? root.composer.replyQuote.author : root.composer.replyQuote.excerpt)
                        textFormat: Text.PlainText
                        maximumLineCount: 1
                        elide: Text.ElideRight
                        font: MirelTokens.uiFont(11.5)
                        color: MirelTokens.Colors.textSecondary
                    }
                    MirelPlainButton {
                        id: clearQuote
                        objectName: "chat.composer.clearQuote"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 16
                        height: 16
                        // Tab reaches it; a click leaves the keyboard in the field.
                        focusPolicy: Qt.TabFocus
                        MirelFocusRing { shown: clearQuote.visualFocus; radius: height / 2 + 3 }
                        Accessible.role: Accessible.Button
                        Accessible.name: qsTranslate("L10n", "取消回复")
                        onClicked: root.composer.clearReplyQuote()
                        background: null
                        contentItem: MirelSymbol {
                            systemName: "xmark"
                            size: 9
                            weight: Font.DemiBold
                            color: MirelTokens.Colors.textTertiary
                        }
                    }
                }
            }

            ComposerImageStagingStrip {
                visible: root.pendingCount > 0
                width: parent.width
                height: visible ? implicitHeight : 0
                attachments: root.images.pendingImages
                onPreview: (index) => root.images.previewPendingImage(index)
                onRemove: (id) => root.images.removePendingImage(id)
            }

            Item {
                id: editor
                width: parent.width
                height: root.editorHeight

                Text {
                    objectName: "chat.composer.placeholder"
                    visible: root.composer.draftIsEmpty && !root.isComposing
                    x: 4
                    y: 3
                    width: parent.width - 4
                    text: root.hasQuote ? qsTranslate("L10n", "回复 %1…").arg(root.composer.replyQuote.author)
                                        : qsTranslate("L10n", "向 Mirel 提问，/ 调用指令，@ 引用成员，Enter 发送…")
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font: MirelTokens.Typography.chatBody
                    color: MirelTokens.Colors.textTertiary
                }

                ComposerTextView {
                    id: textView
                    objectName: "chat.composer.input"
                    anchors.fill: parent
                    composer: root.composer
                    maxHeight: 180
                    Accessible.name: qsTranslate("L10n", "向 Mirel 提问，/ 调用指令，@ 引用成员，Enter 发送…")
                    submit: () => root.submit()
                    moveAutocomplete: (step) => completion.moveAutocomplete(step)
                    confirmAutocomplete: () => completion.confirmAutocomplete()
                    dismissAutocomplete: () => completion.dismissAutocomplete()
                    pasteImages: () => root.images.handlePastedImages()
                }
            }

            // The view-only preset holds: say what it refuses.
            Text {
                objectName: "chat.composer.readOnlyNotice"
                visible: root.isReadOnly
                width: parent.width
                text: L10n.Chat.readOnlyNotice
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: MirelTokens.uiFont(11.5)
                color: MirelTokens.Colors.textSecondary
            }

            Item {
                id: toolbar
                width: parent.width
                height: 28

                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6

                    MirelPlainButton {
                        id: attachButton
                        objectName: "chat.composer.attach"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 26
                        height: 26
                        // Tab reaches it; a click leaves the keyboard in the field.
                        focusPolicy: Qt.TabFocus
                        MirelFocusRing { shown: attachButton.visualFocus; radius: height / 2 + 3 }
                        hoverEnabled: true
                        Accessible.role: Accessible.ButtonMenu
                        Accessible.name: L10n.Chat.attach
                        ToolTip.text: L10n.Chat.attach
                        ToolTip.visible: hovered
                        ToolTip.delay: 600
                        onClicked: attachMenu.open()
                        background: Rectangle {
                            radius: width / 2
                            color: MirelTokens.Colors.bgSurface
                        }
                        contentItem: MirelSymbol {
                            systemName: "plus"
                            size: 12
                            weight: Font.Medium
                            color: MirelTokens.Colors.textSecondary
                        }

                        ComposerMenu {
                            id: attachMenu
                            objectName: "chat.composer.attach.menu"
                            ComposerMenuItem {
                                objectName: "chat.composer.attach.images"
                                text: qsTranslate("L10n", "添加图片…")
                                onTriggered: root.images.pickPendingImages()
                            }
                            MenuSeparator {}
                            ComposerMenuItem {
                                objectName: "chat.composer.attach.slash"
                                text: qsTranslate("L10n", "插入斜杠指令 (/)")
                                onTriggered: completion.insertSlashCommand()
                            }
                            ComposerMenuItem {
                                objectName: "chat.composer.attach.mention"
                                text: qsTranslate("L10n", "引用 Bot 或成员 (@)")
                                onTriggered: completion.insertMentionMarker()
                            }
                            MenuSeparator {}
                            ComposerMenuItem {
                                objectName: "chat.composer.attach.clear"
                                text: qsTranslate("L10n", "清空当前输入")
                                onTriggered: {
                                    root.composer.draft = ""
                                    root.composer.clearReplyQuote()
                                }
                            }
                        }
                    }

                    MirelPlainButton {
                        id: permissionButton
                        objectName: "chat.composer.permission"
                        anchors.verticalCenter: parent.verticalCenter
                        // Tab reaches it; a click leaves the keyboard in the field.
                        focusPolicy: Qt.TabFocus
                        MirelFocusRing { shown: permissionButton.visualFocus; radius: height / 2 + 3 }
                        leftPadding: 7
                        rightPadding: 7
                        topPadding: 4
                        bottomPadding: 4
                        Accessible.role: Accessible.ButtonMenu
                        Accessible.name: permissionTitle.text
                        onClicked: permissionMenu.open()
                        background: Item {}
                        contentItem: Row {
                            spacing: 4
                            MirelSymbol {
                                anchors.verticalCenter: parent.verticalCenter
                                systemName: "checkmark.shield"
                                size: 11
                                weight: Font.Medium
                                color: MirelTokens.Colors.textSecondary
                            }
                            Text {
                                id: permissionTitle
                                anchors.verticalCenter: parent.verticalCenter
                                text: ComposerChoices.presetTitle(root.composer.permissionPreset)
                                textFormat: Text.PlainText
                                maximumLineCount: 1
                                font: MirelTokens.uiFont(12)
                                color: MirelTokens.Colors.textSecondary
                            }
                            MirelSymbol {
                                anchors.verticalCenter: parent.verticalCenter
                                systemName: "chevron.down"
                                size: 8.5
                                weight: Font.DemiBold
                                color: MirelTokens.Colors.textSecondary
                            }
                        }

                        ComposerMenu {
                            id: permissionMenu
                            objectName: "chat.composer.permission.menu"
                            Repeater {
                                model: ComposerChoices.presets
                                delegate: ComposerMenuItem {
                                    required property int modelData
                                    objectName: "chat.composer.permission." + ComposerChoices.presetRawValue(modelData)
                                    text: ComposerChoices.presetTitle(modelData)
                                    isCurrent: modelData === root.composer.permissionPreset
                                    onTriggered: root.composer.choosePermissionPreset(modelData)
                                }
                            }
                        }
                    }

                    MirelPlainButton {
                        id: modelButton
                        objectName: "chat.composer.model"
                        anchors.verticalCenter: parent.verticalCenter
                        // Tab reaches it; a click leaves the keyboard in the field.
                        focusPolicy: Qt.TabFocus
                        MirelFocusRing { shown: modelButton.visualFocus; radius: height / 2 + 3 }
                        leftPadding: 8
                        rightPadding: 8
                        topPadding: 4
                        bottomPadding: 4
                        readonly property int activeEngine: root.session.engine.activeEngine
                        readonly property bool engineBusy: root.session.engine.engineBusy
                        readonly property bool engineUp: activeEngine !== EngineChoices.EngineChoice.none && !engineBusy
                        Accessible.role: Accessible.ButtonMenu
                        Accessible.name: modelLabel.text
                        onClicked: {
                            // The catalogue is read afresh each time the menu opens.
                            modelMenu.names = ComposerChoices.modelDisplayNames()
                            modelMenu.open()
                        }
                        background: Rectangle {
                            radius: height / 2
                            color: MirelTokens.withOpacity(MirelTokens.Colors.bgSurface, 0.85)
                        }
                        contentItem: Row {
                            spacing: 5
                            Rectangle {
                                objectName: "chat.composer.model.dot"
                                anchors.verticalCenter: parent.verticalCenter
                                width: 6
                                height: 6
                                radius: 3
                                color: modelButton.engineUp ? MirelTokens.Colors.statusRunning
                                                            : MirelTokens.Colors.textTertiary
                            }
                            Text {
                                id: modelLabel
                                objectName: "chat.composer.model.label"
                                anchors.verticalCenter: parent.verticalCenter
                                text: modelButton.engineBusy ? L10n.Settings.engineSwitching
                                    : modelButton.activeEngine === EngineChoices.EngineChoice.mirelServer
                                      ? ComposerChoices.mirelServerTag + " · " + root.composer.selectedModel
                                    : modelButton.activeEngine === EngineChoices.EngineChoice.none ? L10n.Settings.engineUnavailable
                                    : root.composer.selectedModel
                                textFormat: Text.PlainText
                                maximumLineCount: 1
                                // In a narrow pane the label gives way
                                // before it reaches the send button.
                                readonly property real room: toolbar.width - sendButton.width - 8 - modelButton.x
                                                             - modelButton.leftPadding - modelButton.rightPadding
                                                             - 6 - modelChevron.width - 2 * 5
                                width: Math.max(0, Math.min(implicitWidth, room))
                                elide: Text.ElideRight
                                font: MirelTokens.uiFont(12, Font.Medium)
                                color: MirelTokens.Colors.textSecondary
                            }
                            MirelSymbol {
                                id: modelChevron
                                anchors.verticalCenter: parent.verticalCenter
                                systemName: "chevron.down"
                                size: 8.5
                                weight: Font.DemiBold
                                color: MirelTokens.Colors.textSecondary
                            }
                        }

                        ComposerMenu {
                            id: modelMenu
                            objectName: "chat.composer.model.menu"
                            property var names: []
                            // With no engine up and no switch under way, the
                            // menu offers to start the engine again.
                            readonly property bool offersRetry: modelButton.activeEngine === EngineChoices.EngineChoice.none
                                                                && !modelButton.engineBusy
                            ComposerMenuItem {
                                objectName: "chat.composer.model.retryEngine"
                                text: L10n.Chat.retry
                                visible: modelMenu.offersRetry
                                height: visible ? implicitHeight : 0
                                onTriggered: root.session.engine.retryEngine()
                            }
                            MenuSeparator {
                                visible: modelMenu.offersRetry
                                height: visible ? implicitHeight : 0
                            }
                            Repeater {
                                model: modelMenu.names
                                delegate: ComposerMenuItem {
                                    required property string modelData
                                    objectName: "chat.composer.model." + modelData
                                    text: modelData
                                    isCurrent: modelData === root.composer.selectedModel
                                    onTriggered: root.composer.chooseModel(modelData)
                                }
                            }
                        }
                    }
                }

                MirelPlainButton {
                    id: sendButton
                    objectName: root.isStreaming ? "chat.composer.stop" : "chat.composer.send"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: 28
                    height: 28
                    enabled: root.isStreaming || root.canSend
                    opacity: enabled ? 1 : 0.42
                    // Tab reaches it (the keyboard's only way to stop a
                    // reply); a click leaves the keyboard in the field.
                    focusPolicy: Qt.TabFocus
                    MirelFocusRing { shown: sendButton.visualFocus; radius: height / 2 + 3 }
                    hoverEnabled: true
                    readonly property string helpText: root.isStreaming ? L10n.Chat.stop : L10n.Chat.send
                    Accessible.role: Accessible.Button
                    Accessible.name: helpText
                    ToolTip.text: helpText
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                    onClicked: root.isStreaming ? root.conversation.stopStreaming() : root.submit()
                    background: Rectangle {
                        radius: width / 2
                        color: root.isStreaming ? MirelTokens.Colors.textPrimary : MirelTokens.Colors.accentPrimary
                    }
                    // The glyph stands out from its fill in both appearances:
                    // white on the accent, the window's colour on the
                    // primary-text disc of the stop button.
                    contentItem: MirelSymbol {
                        systemName: root.isStreaming ? "stop.fill" : "arrow.up"
                        size: root.isStreaming ? 10 : 12
                        weight: Font.Bold
                        color: root.isStreaming ? MirelTokens.Colors.bgWindow : "white"
                    }
                }
            }
        }

        // Files and images dropped anywhere on the card are staged.
        DropArea {
            id: drop
            objectName: "chat.composer.dropTarget"
            anchors.fill: parent
            function imageFormat(formats) {
                for (let i = 0; i < formats.length; ++i) {
                    if (formats[i].startsWith("image/"))
                        return formats[i]
                }
                return ""
            }
            onEntered: (drag) => {
                drag.accepted = drag.hasUrls || imageFormat(drag.formats).length > 0
            }
            onDropped: (event) => {
                const providers = []
                let suggestedName = ""
                for (let i = 0; i < event.urls.length; ++i) {
                    const url = event.urls[i].toString()
                    if (url.startsWith("file:"))
                        providers.push({fileURL: event.urls[i]})
                    else if (suggestedName.length === 0)
                        suggestedName = decodeURIComponent(url.split("?")[0].split("/").pop())
                }
                const format = imageFormat(event.formats)
                if (providers.length === 0 && format.length > 0)
                    providers.push({imageData: event.getDataAsArrayBuffer(format), suggestedName: suggestedName})
                if (root.images.handleDroppedImageProviders(providers))
                    event.acceptProposedAction()
                else
                    event.accepted = false
            }
        }

        // The popover stands 8 points above the card, on its left edge.
        ComposerAutocompletePopover {
            objectName: "chat.composer.autocomplete"
            visible: completion.isActive
            completion: completion
            anchors.left: parent.left
            anchors.bottom: parent.top
            anchors.bottomMargin: 8
        }
    }
}
