import QtQuick
import Mirel.DesignSystem
import Mirel.App

// A bot of a section of the sidebar list: its DemoBotRow; a click opens the
// bot's chat, a click on the avatar its profile, a drag carries its id, a
// right-click opens the bot's context menu.
SidebarListRow {
    id: root
    height: layoutController.sidebar.botRowHeight
    readonly property bool isSelected: botID.length > 0 && botID === session.roster.currentBotID

    DemoBotRow {
        id: botRow
        objectName: "sidebar.bot." + root.botID
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter }
        name: root.name
        isGroup: root.isGroup
        status: root.status
        isSelected: root.isSelected
        meta: root.meta
        tag: root.tag
        workspaceHint: root.workspaceHint
        colorHex: root.colorHex
        rowHeight: root.layoutController.sidebar.botRowHeight
        avatarTappable: true
        onAvatarTapped: root.session.tabs.openBotProfile(root.botID, root.layoutController)
        // The row takes the keyboard in the list's order: Return (or Space)
        // opens its chat, the Menu key its context menu.
        activeFocusOnTab: true
        Accessible.onPressAction: root.session.selectBot(root.botID)
        Keys.onPressed: event => contextMenu.takeMenuKey(event)
        Keys.onReturnPressed: root.session.selectBot(root.botID)
        Keys.onEnterPressed: root.session.selectBot(root.botID)
        Keys.onSpacePressed: root.session.selectBot(root.botID)
        TapHandler { onTapped: root.session.selectBot(root.botID) }
        DragHandler {
            target: null
            onActiveChanged: {
                root.dragActive = active
                active ? root.host.beginDrag(root.botID, root.name, centroid.scenePosition)
                       : root.host.endDrag()
            }
            onCentroidChanged: if (active) root.host.moveDrag(centroid.scenePosition)
        }
    }

    BotRenameContextMenu {
        id: contextMenu
        anchors.fill: parent
        botID: root.botID
        botName: root.name
        session: root.session
    }
}
