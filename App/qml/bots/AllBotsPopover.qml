import QtQuick
import QtQuick.Controls
import Qt.labs.qmlmodels
import Mirel.DesignSystem
import Mirel.App

// The rows are made by a DelegateChooser, in a context of their own where
// Qt 6.4 refuses bound components, so qmllint cannot follow their reads of
// this view's ids.
// qmllint disable unqualified

// The all-bots popover of the IDE header: every bot and group chat, found
// by the search field (a bot whose name or one of whose tags holds the
// trimmed query, in any case) and arranged by the grouping tabs (tag, time
// or workspace, in the order the sidebar shares). A click on a row makes its
// bot current, which closes the popover; every row carries the bot context
// menu and drags its bot onto a tag or workspace section of this list. The
// query and the chosen tab are the session's, the tab order the layout
// controller's. Only the rows in view exist.
Item {
    id: root
    objectName: "allBots.popover"
    required property AppSession session
    required property LayoutController layoutController

    readonly property SidebarArea sidebar: session.sidebar
    readonly property var groupTexts: ["tag", "time", "workspace"]
    readonly property string grouping: groupTexts[sidebar.allBotsGroup] || "tag"
    readonly property var tabTitles: ({
        tag: L10n.Sidebar.groupTag,
        time: L10n.Sidebar.groupTime,
        workspace: L10n.Sidebar.groupWorkspace,
    })
    readonly property alias listModel: rows
    // Bots drag onto the sections of these groupings.
    readonly property bool dropEnabled: grouping === "tag" || grouping === "workspace"
    readonly property alias list: list

    // A bot id dropped on the section `title`: the bot moves to that tag
    // ("无标签": no tag) or workspace.
    function dropOnSection(text, title) {
        if (grouping === "tag")
            session.roster.edits.moveBotToTag(text, title === "无标签" ? "" : title)
        else if (grouping === "workspace")
            session.roster.edits.moveBotToWorkspace(text, title)
    }
    function selectGroup(text) {
        const index = groupTexts.indexOf(text)
        if (index >= 0)
            sidebar.allBotsGroup = index
    }

    width: 300
    implicitWidth: 300
    implicitHeight: Math.min(460, column.implicitHeight + 20)
    height: implicitHeight
    Accessible.role: Accessible.Pane
    Accessible.name: L10n.AllBots.title

    SidebarListModel {
        id: rows
        inputs: root.sidebar.listInputs
        searchText: root.sidebar.allBotsQuery
        groupKind: root.grouping
        timeSortMode: root.layoutController.sidebar.timeSortMode
        defaultWorkspaceTitle: L10n.Sidebar.defaultWorkspace
        // A search shows only the sections that keep a bot.
        leavesOutEmptiedSections: true
    }

    // One frame: the floating glass (the popover material, an opaque fill on
    // this platform, where nothing behind a popover is blurred) under the glass
    // outline, and a hairline that keeps its edge in sight on a light window
    // (the window system draws no popover frame or shadow here).
    MirelGlassSurface {
        anchors.fill: parent
        material: "popover"
        radius: 12
    }
    Rectangle {
        anchors.fill: parent
        radius: 12
        color: "transparent"
        border.width: 1
        border.color: MirelTokens.Colors.borderGlassInner
    }
    Rectangle {
        anchors.fill: parent
        radius: 12
        color: "transparent"
        border.width: 1
        border.color: MirelTokens.Colors.borderHairline
    }

    Column {
        id: column
        x: 10
        y: 10
        width: root.width - 20
        spacing: 8

        Text {
            textFormat: Text.PlainText
            width: parent.width
            text: L10n.AllBots.title
            font: MirelTokens.uiFont(12, Font.DemiBold)
            color: MirelTokens.Colors.textPrimary
        }
        MirelSearchField {
            width: parent.width
            a11yId: "allBots.search"
            placeholder: L10n.Sidebar.searchPlaceholder
            text: root.sidebar.allBotsQuery
            onTextEdited: text => root.sidebar.allBotsQuery = text
        }
        MirelGroupTabs {
            width: parent.width
            a11yId: "allBots.groupSwitcher"
            options: root.layoutController.sidebar.sidebarGroupOrder.map(kind => ({ value: kind, title: root.tabTitles[kind] })) // qmllint disable type
            selection: root.grouping
            dragKey: value => value
            reorder: (key, target) => {
                if (root.groupTexts.indexOf(key) >= 0)
                    root.layoutController.sidebar.reorderSidebarGroup(key, target)
            }
            move: (value, step) => root.layoutController.sidebar.moveSidebarGroup(value, step)
            resetOrder: () => root.layoutController.sidebar.resetSidebarGroupOrder()
            onActivated: value => root.selectGroup(value)
        }

        ListView {
            id: list
            objectName: "allBots.list"
            width: parent.width
            // At most 460 points in all.
            height: Math.min(contentHeight, 460 - 20 - y)
            clip: true
            spacing: 1
            boundsBehavior: Flickable.StopAtBounds
            model: rows
            // Shown while the rows do not all fit (the content's height can stand a
            // point or so over the list's while rows are re-laid).
            ScrollBar.vertical: ScrollBar { policy: list.visibleArea.heightRatio < 0.99 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }

            // The list keeps the rows in view where they are when rows come
            // and go around them; one shown from its top stays at its top.
            Connections {
                target: rows
                function onRowsReplaced() {
                    rowsArea.markChanged()
                    if (list.contentY <= list.originY + 0.5)
                        list.positionViewAtBeginning()
                }
            }
            // Items of rows that leave (a narrower search) are parked and
            // used again for the rows that come, one delegate per kind of
            // row so that each builds only its own part.
            reuseItems: true
            // A short band of rows made beyond the view, so that a search
            // keystroke lays out few items besides those in view.
            cacheBuffer: 100
            onContentYChanged: rowsArea.markChanged()
            // Over the rows (a child of the list, not of its content; it
            // draws nothing and takes no input): a keystroke or a scroll
            // step that changes them all marks their area changed as one
            // rectangle.
            ChangedArea {
                id: rowsArea
                parent: list
                z: 1
                anchors.fill: parent
            }
            // No current row: selection is the session's current bot. A current
            // item would follow its row through every insertion above it (a reset
            // then shows the list at that row) and hold its item after its row
            // is taken out.
            currentIndex: -1
            delegate: DelegateChooser {
                role: "kind"
                DelegateChoice {
                    roleValue: "header"
                    AllBotsSectionRow {
                        id: header
                        width: list.width
                        dropEnabled: root.dropEnabled
                        onDroppedOnSection: (text, sectionTitle) => root.dropOnSection(text, sectionTitle)
                        height: 26
                        Text {
                            objectName: "allBots.section." + header.sectionTitle
                            anchors { left: parent.left; leftMargin: 8; right: parent.right; rightMargin: 8; bottom: parent.bottom; bottomMargin: 3 }
                            textFormat: Text.PlainText
                            text: header.sectionTitle
                            elide: Text.ElideRight
                            font: MirelTokens.uiFont(11, Font.DemiBold)
                            color: MirelTokens.Colors.textSecondary
                        }
                    }
                }
                DelegateChoice {
                    roleValue: "empty"
                    AllBotsSectionRow {
                        id: empty
                        width: list.width
                        dropEnabled: root.dropEnabled
                        onDroppedOnSection: (text, sectionTitle) => root.dropOnSection(text, sectionTitle)
                        height: 24
                        Text {
                            objectName: "allBots.emptySection." + empty.sectionTitle
                            anchors { left: parent.left; leftMargin: 8; verticalCenter: parent.verticalCenter }
                            textFormat: Text.PlainText
                            text: root.grouping === "tag" ? qsTranslate("L10n", "拖入 Bot 到此标签") : qsTranslate("L10n", "暂无 Bot")
                            font: MirelTokens.uiFont(11.5)
                            color: MirelTokens.Colors.textTertiary
                        }
                    }
                }
                DelegateChoice {
                    roleValue: "bot"
                    MirelPlainButton {
                        id: button
                        required property int index
                        required property string botID
                        required property string name
                        required property bool isGroup
                        required property string status
                        required property string meta
                        required property string colorHex
                        // Parked for reuse; a row taken out while something
                        // still holds its item hides as a parked one does.
                        property bool pooled: false
                        ListView.onPooled: pooled = true
                        ListView.onReused: pooled = false
                        visible: index >= 0 && !pooled

                        width: list.width
                        height: root.layoutController.sidebar.defaultBotRowHeight
                        objectName: "allBots.row." + botID
                        Accessible.role: Accessible.Button
                        Accessible.name: name
                        focusPolicy: Qt.TabFocus
                        padding: 0
                        Keys.onPressed: event => contextMenu.takeMenuKey(event)
                        Keys.onReturnPressed: performClick()
                        Keys.onEnterPressed: performClick()
                        contentItem: DemoBotRow {
                            showsFocus: button.activeFocus
                            name: button.name
                            isGroup: button.isGroup
                            status: button.status
                            isSelected: button.botID === root.session.roster.currentBotID
                            meta: button.meta
                            colorHex: button.colorHex
                            rowHeight: root.layoutController.sidebar.defaultBotRowHeight
                        }
                        background: null
                        // Not the release of the right-click that opened
                        // the bot's menu.
                        onClicked: if (!contextMenu.menuOpen) root.session.selectBot(button.botID)

                        RowDragSource {
                            anchors.fill: parent
                            dragEnabled: root.dropEnabled
                            payload: button.botID
                            label: button.name
                        }
                        BotRenameContextMenu {
                            id: contextMenu
                            anchors.fill: parent
                            botID: button.botID
                            botName: button.name
                            session: root.session
                        }
                    }
                }
            }
        }
    }
}
