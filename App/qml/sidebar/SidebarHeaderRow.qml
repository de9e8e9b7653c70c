import QtQuick
import Mirel.DesignSystem

// A section header of the sidebar list: the chevron (workspace grouping),
// the title, the drag handle of a named workspace, the count and the
// ellipsis menu. A click folds a workspace section, a right click opens the
// header's menu, a drag of a named workspace carries "ws-reorder:" and its
// title.
SidebarListRow {
    id: root
    height: 10 + 17 + 3
    required property int sectionCount
    required property bool collapsed
    // The root of the workspace section this header heads, empty when none.
    readonly property string workspaceID: grouping === "workspace" ? menus.workspaceIdForName(sectionTitle) : ""
    readonly property bool dragsWorkspace: grouping === "workspace" && sectionTitle !== L10n.Sidebar.defaultWorkspace

    objectName: "sidebar.section." + root.sectionTitle
    Accessible.role: Accessible.Heading
    Accessible.name: root.sectionTitle
    // The header takes the keyboard in the list's order: Return or
    // Space folds a workspace section, the Menu key (or Shift+F10)
    // opens the header's menu.
    activeFocusOnTab: true
    function fold() {
        if (root.grouping === "workspace")
            root.session.sidebar.toggleWorkspaceSectionCollapsed(root.sectionTitle)
    }
    Accessible.onPressAction: fold()
    Keys.onReturnPressed: fold()
    Keys.onEnterPressed: fold()
    Keys.onSpacePressed: fold()
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
            event.accepted = true
            root.menus.popupHeaderMenu(root.grouping, root.sectionTitle, root, Qt.point(16, root.height))
        }
    }

    Rectangle {
        anchors { fill: parent; leftMargin: 8; rightMargin: 8; topMargin: 6 }
        radius: 6
        color: "transparent"
        visible: root.activeFocus
        border.width: 2
        border.color: MirelTokens.Colors.accentPrimary
    }

    Item {
        id: headerContent
        anchors { fill: parent; leftMargin: 16; rightMargin: 16; topMargin: 10; bottomMargin: 3 }

        // Its width and the title's place follow the grouping, not
        // whether the header is shown, so a header the list parks and
        // takes back is not laid out again for it.
        MirelSymbol {
            id: chevron
            readonly property bool shown: root.grouping === "workspace"
            visible: shown
            width: shown ? 10 : 0
            anchors { left: parent.left; verticalCenter: parent.verticalCenter }
            systemName: root.collapsed ? "chevron.right" : "chevron.down"
            size: 9
            weight: Font.DemiBold
            color: MirelTokens.Colors.textTertiary
        }
        Text {
            id: headerTitle
            anchors {
                left: chevron.right; leftMargin: chevron.shown ? 5 : 0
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
                textFormat: Text.PlainText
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
                Accessible.onPressAction: overflowArea.open()
                MirelSymbol {
                    anchors.centerIn: parent
                    systemName: "ellipsis"
                    size: 11
                    weight: Font.Medium
                    color: MirelTokens.Colors.textTertiary
                }
                // Takes the click, so the header under it does not fold.
                MouseArea {
                    id: overflowArea
                    anchors.fill: parent
                    function open() {
                        root.grouping === "tag" ? root.menus.popupTagMenu(root.sectionTitle, overflowArea)
                                                : root.menus.popupWorkspaceMenu(root.workspaceID, overflowArea)
                    }
                    onClicked: open()
                }
            }
        }
    }
    TapHandler {
        onTapped: root.fold()
    }
    TapHandler { // pointer only: the header's Menu key opens the same menu
        acceptedButtons: Qt.RightButton
        onTapped: eventPoint => root.menus.popupHeaderMenu(root.grouping, root.sectionTitle, root,
                                                           eventPoint.position)
    }
    DragHandler {
        enabled: root.dragsWorkspace
        target: null
        onActiveChanged: {
            root.dragActive = active
            active ? root.host.beginDrag("ws-reorder:" + root.sectionTitle, root.sectionTitle, centroid.scenePosition)
                   : root.host.endDrag()
        }
        onCentroidChanged: if (active) root.host.moveDrag(centroid.scenePosition)
    }
}
