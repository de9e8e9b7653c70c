import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem
import Mirel.App

// The context menu of one bot, attached to any view by filling it: a
// right-click (or the Menu key while the view has focus) opens it. Its items
// rename the bot (through the rename dialog), open the colour popover, copy
// the path of the bot's transcript file, move the bot to a custom tag or out
// of every tag, and delete it (after the confirmation). Every change goes
// through the session; the menu, the dialogs and the popover are built on
// first use. A right-click on the view opens the menu; its host may also
// call popupMenu(). A list of many bots holds one menu for all its rows
// instead (takesRightClick false, outside the rows): a row hands it the
// bot and itself as it opens (popupMenuFor(), takeMenuKeyFor()), and the
// menu lays itself over that row.
// The parts are made by a Loader, in a context of its own where Qt 6.4
// refuses bound components, so qmllint cannot follow their reads of this
// view's id.
// qmllint disable unqualified
Item {
    id: root
    required property string botID
    required property string botName
    required property AppSession session

    // View-local: what is presented, and the rename dialog's text.
    property bool showRenameAlert: false
    property bool showDeleteConfirm: false
    property bool showColorPopover: false
    property string draftName
    // The parts, once built (null before).
    readonly property Item parts: partsLoader.item as Item
    // True while the menu shows. A button it decorates clicks with any
    // mouse button, so the release of the right-click that opened the menu
    // also clicks it: such a button's click does nothing while this holds.
    readonly property bool menuOpen: parts !== null && parts.menu.visible // qmllint disable type

    readonly property var customTags: session.sidebar.customTags

    // A right-click on the view this menu fills opens it; a menu shared by
    // the rows of a list is opened by the rows themselves.
    property bool takesRightClick: true

    // Shown from the first use on: until then the view it decorates (a
    // row of a long list, say) carries no item of it.
    visible: partsLoader.active

    // Opens the menu at `at`, a point of this item.
    function popupMenu(at) {
        partsLoader.active = true
        partsLoader.item.menu.popup(root, at.x, at.y) // qmllint disable type
    }
    // The decorated view's key handler: the Menu key or Shift+F10 opens the
    // menu under the view's leading edge with its first item current, so
    // the arrows, Return and Escape work it as they do a menu bar's.
    function takeMenuKey(event) {
        if (event.key !== Qt.Key_Menu && !(event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier)))
            return
        event.accepted = true
        popupMenu(Qt.point(12, root.height))
        partsLoader.item.menu.currentIndex = 0 // qmllint disable type
    }
    // The shared menu of a list, for the bot `id` named `name` of the row
    // `view`: laid over the row, it opens at `at` (a point of the row), or
    // takes the row's Menu key or Shift+F10.
    function popupMenuFor(view, id, name, at) {
        takeView(view, id, name)
        popupMenu(at)
    }
    function takeMenuKeyFor(event, view, id, name) {
        if (event.key !== Qt.Key_Menu && !(event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier)))
            return
        takeView(view, id, name)
        takeMenuKey(event)
    }
    function takeView(view, id, name) {
        botID = id
        botName = name
        const at = view.mapToItem(root.parent, 0, 0)
        x = at.x
        y = at.y
        width = view.width
        height = view.height
    }
    function openRename() {
        draftName = botName
        showRenameAlert = true
    }
    function copyPath() {
        MirelClipboard.setText(session.conversation.transcriptFilePath(botID))
    }

    // On the decorated view itself: an item of handlers laid over it would
    // take its clicks.
    TapHandler { // pointer only: the view's Menu key (takeMenuKey) opens the same menu
        parent: root.parent
        enabled: root.takesRightClick
        acceptedButtons: Qt.RightButton
        onTapped: eventPoint => root.popupMenu(root.mapFromItem(root.parent, eventPoint.position))
    }

    onShowRenameAlertChanged: if (showRenameAlert) partsLoader.active = true
    onShowDeleteConfirmChanged: if (showDeleteConfirm) partsLoader.active = true
    onShowColorPopoverChanged: if (showColorPopover) partsLoader.active = true

    Loader {
        id: partsLoader
        active: false
        sourceComponent: Item {
            id: parts
            readonly property alias menu: menu
            readonly property alias colorPopover: colorPopover

            // Presents what the flags say (also when built by one of them).
            function present() {
                if (root.showRenameAlert && !renameAlert.visible)
                    renameAlert.open()
                if (root.showDeleteConfirm && !deleteConfirm.visible)
                    deleteConfirm.open()
                if (root.showColorPopover && !colorPopover.visible)
                    colorPopover.open()
            }
            Component.onCompleted: present()
            Connections {
                target: root
                function onShowRenameAlertChanged() { parts.present() }
                function onShowDeleteConfirmChanged() { parts.present() }
                function onShowColorPopoverChanged() { parts.present() }
            }

            SidebarMenu {
                id: menu
                objectName: "bot.contextMenu"
                implicitWidth: 184
                Action {
                    objectName: "bot.contextMenu.rename"
                    text: qsTranslate("L10n", "重命名")
                    onTriggered: root.openRename()
                }
                Action {
                    objectName: "bot.contextMenu.color"
                    text: qsTranslate("L10n", "头像颜色…")
                    onTriggered: root.showColorPopover = true
                }
                Action {
                    objectName: "bot.contextMenu.copyPath"
                    text: qsTranslate("L10n", "复制对话路径")
                    onTriggered: root.copyPath()
                }
                SidebarMenuSeparator {}
                Action {
                    property bool destructive: true
                    objectName: "bot.contextMenu.delete"
                    text: qsTranslate("L10n", "删除")
                    onTriggered: root.showDeleteConfirm = true
                }
            }
            // The submenu exists only while there are custom tags; it goes
            // in before the separator.
            Instantiator {
                active: root.customTags.length > 0
                delegate: SidebarMenu {
                    id: tagMenu
                    objectName: "bot.contextMenu.moveToTag"
                    title: qsTranslate("L10n", "移动到标签")
                    Instantiator {
                        model: root.customTags
                        delegate: Action {
                            id: tagAction
                            required property string modelData
                            required property int index
                            objectName: "bot.contextMenu.tag." + modelData
                            // The tag itself, no localisation key.
                            text: modelData
                            onTriggered: root.session.roster.edits.moveBotToTag(root.botID, tagAction.modelData)
                        }
                        onObjectAdded: (index, object) => tagMenu.insertAction(index, object)
                        onObjectRemoved: (index, object) => tagMenu.removeAction(object)
                    }
                    SidebarMenuSeparator {}
                    Action {
                        objectName: "bot.contextMenu.untagged"
                        text: qsTranslate("L10n", "无标签")
                        onTriggered: root.session.roster.edits.moveBotToTag(root.botID, "")
                    }
                }
                onObjectAdded: (index, object) => menu.insertMenu(3, object)
                onObjectRemoved: (index, object) => menu.removeMenu(object)
            }

            SidebarTextAlert {
                id: renameAlert
                a11yId: "bot.renameAlert"
                title: qsTranslate("L10n", "重命名 Bot")
                message: qsTranslate("L10n", "将「") + root.botName + qsTranslate("L10n", "」重命名为：")
                placeholder: qsTranslate("L10n", "输入新名称")
                confirmTitle: qsTranslate("L10n", "保存")
                onAboutToShow: text = root.draftName
                onTextChanged: root.draftName = text
                onClosed: root.showRenameAlert = false
                // Exactly as typed: the session trims and refuses a blank name.
                onConfirmed: root.session.roster.edits.renameBot(root.botID, root.draftName)
            }
            SidebarTextAlert {
                id: deleteConfirm
                a11yId: "bot.deleteConfirm"
                hasField: false
                destructive: true
                title: qsTranslate("L10n", "删除 Bot")
                message: qsTranslate("L10n", "确定删除「") + root.botName
                         + qsTranslate("L10n", "」吗？删除后将移除该会话及其本地聊天记录。")
                confirmTitle: qsTranslate("L10n", "删除")
                onClosed: root.showDeleteConfirm = false
                onConfirmed: root.session.roster.edits.deleteBot(root.botID)
            }
            Popup {
                id: colorPopover
                // In the window's overlay, placed beside the decorated view
                // (on its trailing edge) as it opens: the view may scroll
                // or be rebuilt under it.
                parent: root.Overlay.overlay
                padding: 0
                focus: true
                function place() {
                    const at = root.mapToItem(parent, root.width + 6, (root.height - implicitHeight) / 2)
                    const limit = parent ? parent.width - implicitWidth - 4 : at.x
                    x = Math.round(Math.max(4, Math.min(at.x, limit)))
                    y = Math.round(Math.max(4, at.y))
                }
                closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
                onClosed: root.showColorPopover = false
                onAboutToShow: {
                    place()
                    swatches.resetCustomColor()
                }
                background: null
                contentItem: BotColorSwatchPopover {
                    id: swatches
                    bots: root.session.roster.bots
                    botID: root.botID
                    onPicked: hex => root.session.roster.edits.setBotColor(root.botID, hex)
                }
            }
        }
    }
}
