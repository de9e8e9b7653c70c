import QtQuick
import Mirel.DesignSystem

// The welcome of an empty conversation: for one bot (or none) its badge,
// its workspace and three prompts; for a group up to three overlapping
// member badges and two prompts. Choosing a prompt hands its text on; it is
// not sent.
MirelEmptyStateView {
    id: root
    objectName: "chat.emptyState"

    // The current bot, null when there is none.
    property var currentBot: null
    property bool isGroupChat: false
    // The group's members, in the group's order.
    property var members: []

    signal promptSelected(string text)

    readonly property string name: currentBot ? currentBot.name : "Mirel"
    readonly property string workspace: currentBot ? currentBot.workspace.trim() : ""
    readonly property var shownMembers: members.slice(0, 3)

    title: isGroupChat ? qsTranslate("L10n", "「%1」群聊已就绪").arg(name)
                       : qsTranslate("L10n", "你好，我是「%1」").arg(name)
    subtitle: isGroupChat ? qsTranslate("L10n", "在下方输入消息即可发起协作，使用 @成员名 可指定特定 Bot 优先回复。")
                          : qsTranslate("L10n", "已连接工作区文件与本地终端，可直接让我阅读代码、修改文档或执行任务。")
    badgeText: !isGroupChat && workspace.length > 0 ? qsTranslate("L10n", "工作区 · ") + workspace : undefined
    prompts: isGroupChat
             ? ["@" + (members.length > 0 ? members[0].name : qsTranslate("L10n", "成员"))
                + qsTranslate("L10n", " 给出方案背景与设计目标"),
                qsTranslate("L10n", "大家一起评审当前工作区的核心改动")]
             : [qsTranslate("L10n", "帮我梳理当前工作区的核心架构"),
                qsTranslate("L10n", "检查最近修改的文件并总结风险"),
                qsTranslate("L10n", "根据 README 生成一份快速上手指南")]
    selectPrompt: function(text) { root.promptSelected(text) }

    // The empty state makes its header with a Loader, in a context of its
    // own where Qt 6.4 refuses bound components, so qmllint cannot follow
    // the header's reads of this view's id.
    // qmllint disable unqualified
    header: isGroupChat ? groupHeader : singleHeader

    Component {
        id: singleHeader
        MirelBotBadge {
            objectName: "chat.emptyState.badge"
            size: root.compact ? 40 : 48
            isGroup: false
            isPrivate: false
            status: root.currentBot && root.currentBot.id !== "" ? root.currentBot.status : "idle"
            colorHex: root.currentBot && root.currentBot.id !== "" ? root.currentBot.iconColorHex : undefined
        }
    }
    Component {
        id: groupHeader
        Row {
            objectName: "chat.emptyState.members"
            spacing: -8
            Repeater {
                model: root.shownMembers
                delegate: Item {
                    id: member
                    required property var modelData
                    width: 32
                    height: 32
                    MirelBotBadge {
                        size: 32
                        isGroup: false
                        isPrivate: false
                        status: "idle"
                        colorHex: member.modelData.iconColorHex
                    }
                    Rectangle {
                        anchors.fill: parent
                        anchors.margins: -1
                        radius: 8
                        color: "transparent"
                        border.width: 2
                        border.color: MirelTokens.Colors.bgWindow
                    }
                }
            }
        }
    }
    // qmllint enable unqualified
}
