pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Qt.labs.qmlmodels
import Mirel.DesignSystem
import Mirel.App

// The chat layout's sidebar: the list controls, the header of the grouping,
// the bots filtered by the search text and grouped by tag, time or
// workspace (one list view over SidebarListModel's rows, so only the rows in
// view exist), the empty state and the settings footer. Pins of workspace
// sections and collapsed sections are the session's. It presents the
// new-bot sheet, and carries the drags of its rows: a bot onto a tag or
// workspace section, a workspace header onto another workspace section.
Item {
    id: root
    required property AppSession session
    required property LayoutController layoutController
    property bool showsSettingsFooter: true

    // The new-bot sheet and the workspace it starts in (empty: none).
    property bool showBotEditor: false
    property string newBotInitialWorkspaceID

    readonly property RosterArea roster: session.roster
    readonly property string grouping: layoutController.sidebar.sidebarGroup
    readonly property bool searching: layoutController.sidebar.searchText.trim().length > 0
    readonly property alias listModel: sections
    readonly property alias menus: sidebarMenus

    function openNewBot(workspaceID) {
        newBotInitialWorkspaceID = workspaceID
        showBotEditor = true
    }

    // A drag of one of the rows: `payload` is the text it carries, `label`
    // what its picture shows; points are in scene coordinates.
    function beginDrag(payload, label, scenePoint) {
        dragGhost.payload = payload
        dragGhost.label = label
        moveDrag(scenePoint)
        dragGhost.dragging = true
    }
    function moveDrag(scenePoint) {
        const p = root.mapFromItem(null, scenePoint.x, scenePoint.y)
        dragGhost.x = p.x - dragGhost.width / 2
        dragGhost.y = p.y - dragGhost.height / 2
    }
    function endDrag() {
        if (dragGhost.dragging)
            dragGhost.Drag.drop()
        cancelDrag()
    }
    // The row being dragged went away (the list was rebuilt under it): the
    // drag ends without a drop.
    function cancelDrag() {
        dragGhost.dragging = false
        rowHost.dropSection = ""
    }
    // What a text dropped on the section `title` does, by the grouping shown
    // now: a workspace header reorders the workspaces, anything else is
    // taken as a bot id and moves that bot to the section's tag or
    // workspace ("无标签": no tag).
    function dropText(text, title) {
        const prefix = "ws-reorder:"
        if (text.startsWith(prefix) && grouping === "workspace") {
            session.workspaces.reorderWorkspace(text.slice(prefix.length), title)
            return
        }
        if (grouping === "workspace")
            roster.edits.moveBotToWorkspace(text, title)
        else if (grouping === "tag")
            roster.edits.moveBotToTag(text, title === sidebarMenus.untaggedTitle ? "" : title)
    }

    SidebarListModel {
        id: sections
        inputs: root.session.sidebar.listInputs
        searchText: root.layoutController.sidebar.searchText
        groupKind: root.grouping
        timeSortMode: root.layoutController.sidebar.timeSortMode
        defaultWorkspaceTitle: L10n.Sidebar.defaultWorkspace
    }

    BotListControls {
        id: controls
        anchors { left: parent.left; right: parent.right; top: parent.top }
        layoutController: root.layoutController
        onNewBot: root.openNewBot("")
    }

    Item {
        id: groupHeader
        anchors { left: parent.left; right: parent.right; top: controls.bottom }
        height: 8 + 22

        // Tag grouping: the count and "+ 新建标签".
        Row {
            visible: root.grouping === "tag"
            anchors { left: parent.left; right: parent.right; leftMargin: 14; rightMargin: 14; bottom: parent.bottom }
            height: 22
            Text {
                textFormat: Text.PlainText
                id: tagCount
                objectName: "sidebar.botCount"
                anchors.verticalCenter: parent.verticalCenter
                text: "共 " + sections.botCount + " 个"
                font: MirelTokens.uiFont(11, Font.Medium)
                color: MirelTokens.Colors.textTertiary
            }
            Item { width: parent.width - tagCount.width - newTag.width; height: 1 }
            SidebarChipButton {
                id: newTag
                objectName: "sidebar.newTag"
                anchors.verticalCenter: parent.verticalCenter
                text: "+ 新建标签"
                onClicked: sidebarMenus.openNewTag()
            }
        }
        // Time grouping: the sort switch.
        Row {
            visible: root.grouping === "time"
            anchors { left: parent.left; right: parent.right; leftMargin: 12; rightMargin: 12; bottom: parent.bottom }
            height: 22
            Text {
                id: sortLabel
                anchors.verticalCenter: parent.verticalCenter
                text: "排序方式"
                font: MirelTokens.uiFont(11, Font.Medium)
                color: MirelTokens.Colors.textSecondary
            }
            Item { width: parent.width - sortLabel.width - sortSwitch.width; height: 1 }
            Rectangle {
                id: sortSwitch
                anchors.verticalCenter: parent.verticalCenter
                width: chips.width + 4
                height: chips.height + 4
                radius: 6
                color: MirelTokens.Colors.bgSurface
                Row {
                    id: chips
                    anchors.centerIn: parent
                    spacing: 2
                    Repeater {
                        model: [{ title: "按活跃", mode: "active" }, { title: "按创建", mode: "created" }]
                        delegate: MirelPlainButton {
                            id: chip
                            required property var modelData
                            readonly property bool selected: root.layoutController.sidebar.timeSortMode === modelData.mode
                            objectName: "sidebar.timeSort." + modelData.mode
                            Accessible.role: Accessible.Button
                            Accessible.name: modelData.title
                            implicitWidth: contentItem.implicitWidth + 14
                            implicitHeight: contentItem.implicitHeight + 4
                            onClicked: root.layoutController.sidebar.timeSortMode = modelData.mode
                            background: Rectangle {
                                radius: 4
                                color: chip.selected ? MirelTokens.Colors.bgSurfaceElevated : "transparent"
                            }
                            contentItem: Text {
                                textFormat: Text.PlainText
                                text: chip.modelData.title
                                horizontalAlignment: Text.AlignHCenter
                                font: MirelTokens.uiFont(10.5, chip.selected ? Font.Medium : Font.Normal)
                                color: chip.selected ? MirelTokens.Colors.textPrimary : MirelTokens.Colors.textSecondary
                            }
                        }
                    }
                }
            }
        }
        // Workspace grouping: the number of folders and "+ 添加工作区".
        Row {
            visible: root.grouping === "workspace"
            anchors { left: parent.left; right: parent.right; leftMargin: 14; rightMargin: 14; bottom: parent.bottom }
            height: 22
            Text {
                textFormat: Text.PlainText
                id: folderCount
                anchors.verticalCenter: parent.verticalCenter
                text: "已添加 " + root.session.workspaces.workspaces.count + " 个目录"
                font: MirelTokens.uiFont(11, Font.Medium)
                color: MirelTokens.Colors.textTertiary
            }
            Item { width: parent.width - folderCount.width - addWorkspace.width; height: 1 }
            SidebarChipButton {
                id: addWorkspace
                anchors.verticalCenter: parent.verticalCenter
                text: "+ " + L10n.Workspace.add
                onClicked: sidebarMenus.addWorkspace()
            }
        }
    }

    ListView {
        id: list
        objectName: "sidebar.list"
        anchors { left: parent.left; right: parent.right; top: groupHeader.bottom; bottom: footer.top }
        clip: true
        model: sections
        spacing: 2
        bottomMargin: 8
        boundsBehavior: Flickable.StopAtBounds
        reuseItems: true
        cacheBuffer: 0
        // No current row: selection is the session's current bot. A current
        // item would follow its row through every insertion above it (a reset
        // then shows the list at that row) and hold its item after its row
        // is taken out.
        currentIndex: -1
        // A press on a row starts a drag of it, never a flick: the list
        // scrolls by wheel and by its scroll bar.
        interactive: false
        ScrollBar.vertical: MirelOverlayScrollBar {}
        onContentYChanged: rowsArea.markChanged()

        WheelHandler {
            target: null
            onWheel: event => {
                const step = event.pixelDelta.y !== 0 ? event.pixelDelta.y : event.angleDelta.y / 120 * 48
                // Rows taken out or put in above those in view move the
                // origin, not the rows in view.
                const top = list.originY - list.topMargin
                const bottom = Math.max(top, list.originY + list.contentHeight + list.bottomMargin - list.height)
                list.contentY = Math.max(top, Math.min(bottom, list.contentY - step))
            }
        }

        // The list keeps the rows in view where they are when rows come and
        // go around them; one shown from its top stays at its top.
        Connections {
            target: sections
            function onRowsReplaced() {
                rowsArea.markChanged()
                if (list.contentY <= list.originY - list.topMargin + 0.5)
                    list.positionViewAtBeginning()
            }
        }

        // One delegate per kind of row, so that each row builds only its own
        // part and reuse keeps the kinds apart.
        delegate: DelegateChooser {
            role: "kind"
            DelegateChoice {
                roleValue: "header"
                SidebarHeaderRow { width: list.width; host: rowHost }
            }
            DelegateChoice {
                roleValue: "bot"
                SidebarBotRow { width: list.width; host: rowHost }
            }
            DelegateChoice {
                roleValue: "empty"
                SidebarEmptyRow { width: list.width; host: rowHost }
            }
        }
    }

    // Over the rows (it draws nothing and takes no input): a keystroke or
    // a scroll step that changes them all marks their area changed as one
    // rectangle.
    ChangedArea {
        id: rowsArea
        objectName: "sidebar.rowsArea"
        anchors.fill: list
    }

    SidebarEmptyState {
        objectName: "sidebar.emptyState"
        visible: sections.sectionCount === 0
        anchors { left: parent.left; right: parent.right; top: groupHeader.bottom; topMargin: 24 }
        searching: root.searching
        onNewBotRequested: root.openNewBot("")
        onClearSearchRequested: root.layoutController.sidebar.searchText = ""
    }

    // What the list's rows reach of the sidebar; their drags and drops come
    // back here.
    SidebarRowHost {
        id: rowHost
        session: root.session
        layoutController: root.layoutController
        menus: sidebarMenus
        botMenu: rowsBotMenu
        grouping: root.grouping
        dragging: dragGhost.dragging
        onDragBegun: (payload, label, scenePoint) => root.beginDrag(payload, label, scenePoint)
        onDragMoved: scenePoint => root.moveDrag(scenePoint)
        onDragEnded: root.endDrag()
        onDragCancelled: root.cancelDrag()
        onTextDropped: (text, title) => root.dropText(text, title)
    }

    // The bot rows' context menu: a row lays it over itself as it opens it.
    BotRenameContextMenu {
        id: rowsBotMenu
        botID: ""
        botName: ""
        session: root.session
        takesRightClick: false
    }

    SidebarMenus {
        id: sidebarMenus
        session: root.session
        onNewBotRequested: workspaceID => root.openNewBot(workspaceID)
    }

    // The picture under the pointer while a row is dragged; it carries the
    // drag to the sections' drop areas.
    Rectangle {
        id: dragGhost
        property string payload
        property string label
        property bool dragging: false
        visible: dragging
        z: 100
        width: Math.min(root.width - 16, ghostLabel.implicitWidth + 20)
        height: 24
        radius: 6
        color: MirelTokens.Colors.bgSurfaceElevated
        border.width: 1
        border.color: MirelTokens.Colors.borderHairline
        opacity: 0.92
        Drag.active: dragging
        Drag.dragType: Drag.Internal
        Drag.keys: ["text/plain"]
        Drag.mimeData: ({ "text/plain": payload })
        Drag.hotSpot.x: width / 2
        Drag.hotSpot.y: height / 2
        Text {
            id: ghostLabel
            anchors { fill: parent; leftMargin: 10; rightMargin: 10 }
            verticalAlignment: Text.AlignVCenter
            text: dragGhost.label
            elide: Text.ElideRight
            textFormat: Text.PlainText
            font: MirelTokens.uiFont(12, Font.Medium)
            color: MirelTokens.Colors.textPrimary
        }
    }

    NewBotSheetPopup {
        session: root.session
        initialWorkspaceID: root.newBotInitialWorkspaceID
        shown: root.showBotEditor
        onDismissed: root.showBotEditor = false
    }

    SettingsFooter {
        id: footer
        visible: root.showsSettingsFooter
        height: visible ? 44 : 0
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        layoutController: root.layoutController
    }
}
