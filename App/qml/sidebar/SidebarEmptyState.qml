import QtQuick
import Mirel.DesignSystem

// What the sidebar shows when no section has a row: a prompt to create a
// bot, or (while a search text is set) the way out of the search.
MirelEmptyStateView {
    id: root
    required property bool searching
    signal newBotRequested()
    signal clearSearchRequested()

    compact: true
    title: root.searching ? "没有找到匹配的 Bot" : "暂无 Bot"
    subtitle: root.searching ? "未找到匹配的 Bot 或标签，可清空筛选条件或直接新建一个助手。"
                             : "创建一个 Bot 开始对话或关联工作区任务。"
    primaryAction: ({ title: "+ " + L10n.Sidebar.newBot, action: () => root.newBotRequested() })
    secondaryAction: root.searching ? { title: "清空搜索", action: () => root.clearSearchRequested() } : null
    header: root.searching ? searchIcon : botIcon

    Component {
        id: searchIcon
        MirelEmptyIconTile {
            systemName: "magnifyingglass"
            compact: true
        }
    }
    Component {
        id: botIcon
        MirelEmptyIconTile {
            systemName: "cpu"
            compact: true
        }
    }
}
