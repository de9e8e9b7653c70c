import QtQuick
import Mirel.DesignSystem

// One row of the sidebar list (SidebarListModel): a section header (a drop
// target for bots; in the workspace grouping it collapses its section on a
// click and drags to reorder the workspaces), a bot (a button around its
// DemoBotRow that drags its id), or the text of an empty section.
Item {
    id: root
    required property var session
    required property var layoutController
    required property var menus
    required property string grouping
    required property bool isSelected
    required property string workspaceID
    required property string kind
    required property string sectionTitle
    required property int sectionCount
    required property bool collapsed
    required property string botID
    required property string name
    required property bool isGroup
    required property string status
    required property string meta
    required property string tag
    required property string workspaceHint
    required property string colorHex

    readonly property bool isDefaultWorkspace: sectionTitle === L10n.Sidebar.defaultWorkspace
    height: kind === "header" ? 34 : kind === "bot" ? layoutController.botRowHeight : 28

    // Header.
    Item {
        id: header
        visible: root.kind === "header"
        objectName: "sidebar.section." + root.sectionTitle
        anchors.fill: parent
        Accessible.role: Accessible.Heading
        Accessible.name: root.sectionTitle

        Rectangle {
            anchors.fill: parent
            radius: 6
            color: drop.containsDrag ? MirelTokens.Colors.bgSurfaceHover : "transparent"
        }
        Row {
            anchors { left: parent.left; right: parent.right; leftMargin: 16; rightMargin: 16; bottom: parent.bottom; bottomMargin: 3 }
            spacing: 5
            height: 20
            MirelSymbol {
                visible: root.grouping === "workspace"
                width: 10
                anchors.verticalCenter: parent.verticalCenter
                systemName: root.collapsed ? "chevron.right" : "chevron.down"
                size: 9
                weight: Font.DemiBold
                color: MirelTokens.Colors.textTertiary
            }
            Text {
                id: headerTitle
                anchors.verticalCenter: parent.verticalCenter
                text: root.sectionTitle
                font: MirelTokens.uiFont(11, Font.DemiBold)
                color: MirelTokens.Colors.textSecondary
            }
            Item { width: Math.max(0, parent.width - headerTitle.width - trailing.width - 30); height: 1 }
            Row {
                id: trailing
                spacing: 5
                anchors.verticalCenter: parent.verticalCenter
                MirelSymbol {
                    visible: root.grouping === "workspace" && !root.isDefaultWorkspace
                    systemName: "line.3.horizontal"
                    size: 9.5
                    color: MirelTokens.Colors.textTertiary
                    opacity: 0.65
                }
                Text {
                    text: String(root.sectionCount)
                    font: MirelTokens.uiFont(10.5, Font.Normal)
                    color: MirelTokens.Colors.textTertiary
                }
                MirelSymbol {
                    objectName: "sidebar.sectionMenu." + root.sectionTitle
                    visible: (root.grouping === "workspace" && root.workspaceID.length > 0)
                             || (root.grouping === "tag" && root.sectionTitle !== "无标签")
                    systemName: "ellipsis"
                    size: 11
                    color: MirelTokens.Colors.textTertiary
                    TapHandler {
                        onTapped: root.grouping === "tag" ? root.menus.popupTagMenu(root.sectionTitle)
                                                          : root.menus.popupWorkspaceMenu(root.workspaceID)
                    }
                }
            }
        }
        TapHandler {
            onTapped: if (root.grouping === "workspace") root.session.roster.toggleWorkspaceSectionCollapsed(root.sectionTitle)
        }
        DropArea {
            id: drop
            anchors.fill: parent
            keys: ["text/plain"]
            onDropped: event => {
                const text = event.getDataAsString("text/plain") || (event.source && event.source.dragText) || ""
                if (text.indexOf("bot:") === 0) {
                    const id = text.slice(4)
                    if (root.grouping === "tag")
                        root.session.roster.moveBotToTag(id, root.sectionTitle)
                    else if (root.grouping === "workspace")
                        root.session.roster.moveBotToWorkspace(id, root.sectionTitle)
                    event.accept()
                } else if (text.indexOf("workspace:") === 0 && root.grouping === "workspace") {
                    root.menus.callWorkspaces("reorderWorkspace", [text.slice(10), root.sectionTitle])
                    event.accept()
                }
            }
        }
    }

    // Bot.
    DemoBotRow {
        id: botRow
        visible: root.kind === "bot"
        objectName: "sidebar.bot." + root.botID
        anchors { left: parent.left; right: parent.right }
        name: root.name
        isGroup: root.isGroup
        status: root.status
        isSelected: root.isSelected
        meta: root.meta
        tag: root.tag
        workspaceHint: root.workspaceHint
        colorHex: root.colorHex
        rowHeight: root.layoutController.botRowHeight
        property string dragText: "bot:" + root.botID
        Drag.active: botDrag.active
        Drag.dragType: Drag.Automatic
        Drag.mimeData: ({ "text/plain": dragText })
        Drag.keys: ["text/plain"]
        TapHandler { onTapped: root.session.selectBot(root.botID) }
        DragHandler { id: botDrag; target: null }
    }

    // Empty section.
    Text {
        visible: root.kind === "empty"
        anchors { left: parent.left; leftMargin: 16; verticalCenter: parent.verticalCenter }
        text: root.grouping === "tag" ? "拖入 Bot 到此标签" : "暂无 Bot"
        font: MirelTokens.uiFont(11.5, Font.Normal)
        color: MirelTokens.Colors.textTertiary
    }
}
