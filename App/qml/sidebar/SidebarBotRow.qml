import QtQuick
import Mirel.DesignSystem
import Mirel.App

// A bot of a section of the sidebar list: a DemoBotRow whose inputs are the
// list's roles, set on it by the view, so its parts read them with no
// property in between. A click opens the bot's chat, a click on the avatar
// its profile, a drag carries its id, a right-click opens the bot's context
// menu (the one the sidebar holds for all its rows); like every row of the list it takes drops for its section, tints
// with its section under a drag and ends a drag whose row leaves the list.
DemoBotRow {
    id: root
    // What the row reaches of the sidebar holding it.
    required property SidebarRowHost host
    readonly property AppSession session: host.session
    readonly property LayoutController layoutController: host.layoutController
    required property int index
    required property string sectionTitle
    required property string botID
    required name
    required isGroup
    required status
    required meta
    required tag
    required workspaceHint
    required colorHex

    objectName: "sidebar.bot." + botID
    rowHeight: layoutController.sidebar.botRowHeight
    isSelected: botID === session.roster.currentBotID && botID.length > 0
    avatarTappable: true
    onAvatarTapped: session.tabs.openBotProfile(botID, layoutController)

    // A row dropped from the list (or parked for reuse) mid-drag ends it.
    // A drag of this row is under way.
    property bool dragActive: false
    function dropOutOfDrag() {
        if (dragActive)
            host.cancelDrag()
    }
    // Parked for reuse.
    property bool pooled: false
    ListView.onPooled: {
        pooled = true
        dropOutOfDrag()
    }
    ListView.onReused: pooled = false
    Component.onDestruction: dropOutOfDrag()
    // A row taken out of the list while something still holds its item (the
    // row a drag started from) is left where it was, on top of the rows
    // that came in its place: hidden, it neither shows nor takes input.
    visible: index >= 0 && !pooled

    // The row takes the keyboard in the list's order: Return (or Space)
    // opens its chat, the Menu key its context menu.
    activeFocusOnTab: true
    Accessible.onPressAction: session.selectBot(botID)
    Keys.onPressed: event => host.botMenu.takeMenuKeyFor(event, root, botID, name)
    Keys.onReturnPressed: session.selectBot(botID)
    Keys.onEnterPressed: session.selectBot(botID)
    Keys.onSpacePressed: session.selectBot(botID)
    TapHandler {
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onTapped: (eventPoint, button) => {
            if (button === Qt.RightButton)
                root.host.botMenu.popupMenuFor(root, root.botID, root.name, eventPoint.position)
            else
                root.session.selectBot(root.botID)
        }
    }
    DragHandler {
        target: null
        onActiveChanged: {
            root.dragActive = active
            active ? root.host.beginDrag(root.botID, root.name, centroid.scenePosition)
                   : root.host.endDrag()
        }
        onCentroidChanged: if (active) root.host.moveDrag(centroid.scenePosition)
    }

    // The section under a drag is tinted, all its rows together, under the
    // row's parts; each row takes drops for its section.
    SidebarSectionDrop {
        z: -1
        anchors.fill: parent
        host: root.host
        sectionTitle: root.sectionTitle
    }
}
