import QtQuick
import Mirel.DesignSystem

// The line an empty section of the sidebar list shows.
SidebarListRow {
    id: root
    height: 26

    Text {
        textFormat: Text.PlainText
        objectName: "sidebar.emptySection." + root.sectionTitle
        anchors { left: parent.left; leftMargin: 16; verticalCenter: parent.verticalCenter }
        text: root.grouping === "tag" ? "拖入 Bot 到此标签" : "暂无 Bot"
        font: MirelTokens.uiFont(11.5, Font.Normal)
        color: MirelTokens.Colors.textTertiary
    }
}
