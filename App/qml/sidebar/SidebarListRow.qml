import QtQuick
import Mirel.DesignSystem

// One row of the sidebar list (SidebarListModel): a section header, a bot
// of a section, or the text an empty section shows. Every row is a drop
// target for its section (in the tag and workspace groupings); a bot row
// drags the bot's id, a workspace header (not the default one) drags
// "ws-reorder:" and its title. The drag itself is the sidebar's
// (`sidebar.beginDrag`), so that its picture can leave the row.
Item {
    id: root
    required property var sidebar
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
    readonly property bool dropEnabled: grouping === "tag" || grouping === "workspace"
    readonly property bool dragsWorkspace: kind === "header" && grouping === "workspace" && !isDefaultWorkspace
    readonly property bool dropHighlighted: dropEnabled && sidebar.dropSection === sectionTitle && sidebar.dragging

    // A row dropped from the list (or parked for reuse) mid-drag ends it.
    function dropOutOfDrag() {
        if (headerDrag.active || botDrag.active)
            sidebar.cancelDrag()
    }
    ListView.onPooled: dropOutOfDrag()
    Component.onDestruction: dropOutOfDrag()

    height: kind === "header" ? 10 + 17 + 3 : kind === "bot" ? layoutController.botRowHeight : 26

    // The section under a drag is tinted, all its rows together.
    Rectangle {
        anchors { fill: parent; leftMargin: 4; rightMargin: 4 }
        radius: 6
        visible: root.dropHighlighted
        color: MirelTokens.withOpacity(MirelTokens.Colors.accentPrimary, 0.08)
    }

    // --- Header ---
    Item {
        id: header
        visible: root.kind === "header"
        objectName: visible ? "sidebar.section." + root.sectionTitle : ""
        anchors.fill: parent
        Accessible.role: Accessible.Heading
        Accessible.name: root.sectionTitle

        Item {
            id: headerContent
            anchors { fill: parent; leftMargin: 16; rightMargin: 16; topMargin: 10; bottomMargin: 3 }

            MirelSymbol {
                id: chevron
                visible: root.grouping === "workspace"
                width: visible ? 10 : 0
                anchors { left: parent.left; verticalCenter: parent.verticalCenter }
                systemName: root.collapsed ? "chevron.right" : "chevron.down"
                size: 9
                weight: Font.DemiBold
                color: MirelTokens.Colors.textTertiary
            }
            Text {
                id: headerTitle
                anchors {
                    left: chevron.right; leftMargin: chevron.visible ? 5 : 0
                    right: trailing.left; rightMargin: 5
                    verticalCenter: parent.verticalCenter
                }
                text: root.sectionTitle
                elide: Text.ElideRight
                textFormat: Text.PlainText
                font: MirelTokens.uiFont(11, Font.DemiBold)
                color: MirelTokens.Colors.textSecondary
            }
            Row {
                id: trailing
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                spacing: 5
                MirelSymbol {
                    objectName: visible ? "sidebar.sectionHandle." + root.sectionTitle : ""
                    visible: root.dragsWorkspace
                    anchors.verticalCenter: parent.verticalCenter
                    systemName: "line.3.horizontal"
                    size: 9.5
                    color: MirelTokens.Colors.textTertiary
                    opacity: 0.65
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: String(root.sectionCount)
                    font: MirelTokens.uiFont(10.5, Font.Normal)
                    color: MirelTokens.Colors.textTertiary
                }
                Item {
                    id: overflow
                    readonly property bool shown: (root.grouping === "workspace" && root.workspaceID.length > 0)
                                                  || (root.grouping === "tag" && root.sectionTitle !== root.menus.untaggedTitle)
                    objectName: shown ? (root.grouping === "tag" ? "tag.menu." + root.sectionTitle
                                                                 : "workspace.menu." + root.workspaceID) : ""
                    visible: shown
                    width: 18
                    height: 18
                    anchors.verticalCenter: parent.verticalCenter
                    Accessible.role: Accessible.ButtonMenu
                    Accessible.name: root.sectionTitle
                    MirelSymbol {
                        anchors.centerIn: parent
                        systemName: "ellipsis"
                        size: 11
                        weight: Font.Medium
                        color: MirelTokens.Colors.textTertiary
                    }
                    // Takes the click, so the header under it does not fold.
                    MouseArea {
                        anchors.fill: parent
                        onClicked: root.grouping === "tag" ? root.menus.popupTagMenu(root.sectionTitle)
                                                           : root.menus.popupWorkspaceMenu(root.workspaceID)
                    }
                }
            }
        }
        TapHandler {
            onTapped: if (root.grouping === "workspace") root.session.roster.toggleWorkspaceSectionCollapsed(root.sectionTitle)
        }
        TapHandler {
            acceptedButtons: Qt.RightButton
            onTapped: root.menus.popupHeaderMenu(root.grouping, root.sectionTitle)
        }
        DragHandler {
            id: headerDrag
            enabled: root.dragsWorkspace
            target: null
            onActiveChanged: active ? root.sidebar.beginDrag("ws-reorder:" + root.sectionTitle, root.sectionTitle, centroid.scenePosition)
                                    : root.sidebar.endDrag()
            onCentroidChanged: if (active) root.sidebar.moveDrag(centroid.scenePosition)
        }
    }

    // --- Bot ---
    DemoBotRow {
        id: botRow
        visible: root.kind === "bot"
        objectName: visible ? "sidebar.bot." + root.botID : ""
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter }
        name: root.name
        isGroup: root.isGroup
        status: root.status
        isSelected: root.isSelected
        meta: root.meta
        tag: root.tag
        workspaceHint: root.workspaceHint
        colorHex: root.colorHex
        rowHeight: root.layoutController.botRowHeight
        avatarTappable: true
        onAvatarTapped: if (typeof root.session.openBotProfile === "function") root.session.openBotProfile(root.botID)
        TapHandler { onTapped: root.session.selectBot(root.botID) }
        DragHandler {
            id: botDrag
            enabled: root.kind === "bot"
            target: null
            onActiveChanged: active ? root.sidebar.beginDrag(root.botID, root.name, centroid.scenePosition)
                                    : root.sidebar.endDrag()
            onCentroidChanged: if (active) root.sidebar.moveDrag(centroid.scenePosition)
        }
    }

    // --- Empty section ---
    Text {
        visible: root.kind === "empty"
        objectName: visible ? "sidebar.emptySection." + root.sectionTitle : ""
        anchors { left: parent.left; leftMargin: 16; verticalCenter: parent.verticalCenter }
        text: root.grouping === "tag" ? "拖入 Bot 到此标签" : "暂无 Bot"
        font: MirelTokens.uiFont(11.5, Font.Normal)
        color: MirelTokens.Colors.textTertiary
    }

    DropArea {
        anchors.fill: parent
        enabled: root.dropEnabled
        keys: ["text/plain"]
        onEntered: root.sidebar.dropSection = root.sectionTitle
        onExited: if (root.sidebar.dropSection === root.sectionTitle) root.sidebar.dropSection = ""
        onDropped: drop => {
            // A drag of this sidebar carries its text itself; one from
            // elsewhere brings plain text.
            const text = drop.source && drop.source.payload !== undefined ? String(drop.source.payload)
                                                                          : drop.getDataAsString("text/plain")
            root.sidebar.dropSection = ""
            if (text.length > 0) {
                root.sidebar.dropText(text, root.sectionTitle)
                drop.accept(Qt.CopyAction)
            }
        }
    }
}
