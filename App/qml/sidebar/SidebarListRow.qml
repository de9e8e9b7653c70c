import QtQuick
import Mirel.DesignSystem
import Mirel.App

// What the header and empty rows of the sidebar list (SidebarListModel)
// share: the row's section, the drop target for its section (in the tag and workspace
// groupings), the tint of the section under a drag, and the end of a drag
// whose row leaves the list. SidebarHeaderRow, SidebarBotRow and
// SidebarEmptyRow draw the three kinds (a bot row is its DemoBotRow
// itself and carries the same parts); a drag itself is the sidebar's
// (`host.beginDrag`), so that its picture can leave the row.
Item {
    id: root
    // What the row reaches of the sidebar holding it.
    required property SidebarRowHost host
    readonly property AppSession session: host.session
    readonly property LayoutController layoutController: host.layoutController
    readonly property SidebarMenus menus: host.menus
    readonly property string grouping: host.grouping
    // The roles every kind reads; each kind declares its own others, so
    // that a reused row is handed only the roles it shows.
    required property int index
    required property string sectionTitle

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

    // The section under a drag is tinted, all its rows together; each row
    // takes drops for its section.
    SidebarSectionDrop {
        anchors.fill: parent
        host: root.host
        sectionTitle: root.sectionTitle
    }
}
