import QtQuick
import Mirel.DesignSystem
import Mirel.App

// The strip above the bot list: the search field, the new-bot button and
// the group tabs (reorderable by drag and by their menu). All state is the
// layout controller's.
Item {
    id: root
    required property LayoutController layoutController
    signal newBot()

    readonly property var tabTitles: ({ "tag": L10n.Sidebar.groupTag, "time": L10n.Sidebar.groupTime,
                                        "workspace": L10n.Sidebar.groupWorkspace })

    implicitHeight: column.implicitHeight + 18

    Column {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; leftMargin: 12; rightMargin: 12; topMargin: 10 }
        spacing: 8
        Row {
            width: parent.width
            spacing: 6
            MirelSearchField {
                width: parent.width - plus.width - 6
                placeholder: L10n.Sidebar.searchPlaceholder
                a11yId: "sidebar.search"
                text: root.layoutController.sidebar.searchText
                onTextEdited: text => root.layoutController.sidebar.searchText = text
            }
            MirelIconButton {
                id: plus
                systemName: "plus"
                helpText: L10n.Sidebar.newBot
                a11yId: "sidebar.newBot"
                filled: true
                anchors.verticalCenter: parent.verticalCenter
                onClicked: root.newBot()
            }
        }
        MirelGroupTabs {
            width: parent.width
            a11yId: "sidebar.groupSwitcher"
            options: root.layoutController.sidebar.sidebarGroupOrder.map(kind => ({ value: kind, title: root.tabTitles[kind] })) // qmllint disable type
            selection: root.layoutController.sidebar.sidebarGroup
            dragKey: value => value
            reorder: (key, target) => {
                if (key === "tag" || key === "time" || key === "workspace")
                    root.layoutController.sidebar.reorderSidebarGroup(key, target)
            }
            move: (value, step) => root.layoutController.sidebar.moveSidebarGroup(value, step)
            resetOrder: () => root.layoutController.sidebar.resetSidebarGroupOrder()
            onActivated: value => root.layoutController.sidebar.sidebarGroup = value
        }
    }
    Rectangle {
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: 1
        color: MirelTokens.Colors.borderHairline
    }
}
