import QtQuick
import Mirel.DesignSystem
import Mirel.App

// The plug-ins panel: the built-in plug-ins, seven switches for interaction
// and preview extensions, and the official sub-agents and connectors. The
// rows are fixed texts; the switches only store a flag (two in the session,
// five in the user defaults, shared by every open panel).
Flickable {
    id: root
    objectName: "panel.plugins.shell"
    required property InspectorArea area

    readonly property var corePlugins: [
        { id: "workspace-tools", icon: "wrench.and.screwdriver", title: "工作区工具套件",
          pkg: "@tarnwell-ai/qex-tools", desc: "本机文件读/写/编辑、目录列表、全文检索与受控 Bash 执行。", badge: "内置" },
        { id: "llm-tarnwell", icon: "cpu", title: "Tarnwell 官方模型引擎",
          pkg: "@tarnwell-ai/qex-llm-tarnwell", desc: "支持 Tarnwell-M5.1-Lite / M5-Pro、多模态图片与推理深度控制。", badge: "内置" },
        { id: "compaction", icon: "arrow.trianglehead.2.clockwise", title: "上下文自动压缩与图片卸载",
          pkg: "@tarnwell-ai/qex-compaction", desc: "长会话自动摘要历史并卸载早期图片字节，降低延迟与费用。", badge: "内置" },
        { id: "memory", icon: "brain", title: "团队与 Bot 记忆系统",
          pkg: "mirel.memory", desc: "支持单 Bot 私有记忆与团队共享记忆的检索、写入与撤销。", badge: "内置" },
        { id: "sorvan-ios", icon: "iphone.gen3", title: "QEX Sorvan 手机远程访问",
          pkg: "qex-sorvan-ios", desc: "支持 LAN / Tailscale / Cloudflare / EasyTier 扫码配对连接。", badge: "内置" }
    ]
    readonly property var officialConnectors: [
        { id: "subagent-claude", icon: "sparkle", title: "Claude Code 子智能体",
          pkg: "@tarnwell-ai/qex-subagent-claude-code", desc: "使用 Claude Code 原生认证与配置委派独立任务。", badge: "按需" },
        { id: "subagent-codex", icon: "terminal", title: "Codex 子智能体",
          pkg: "@tarnwell-ai/qex-subagent-codex", desc: "使用 Codex 原生认证与配置委派独立任务。", badge: "按需" },
        { id: "feishu", icon: "bubble.left.and.bubble.right", title: "飞书 / 企业微信 / 钉钉",
          pkg: "@tarnwell-ai/qex-feishu · wecom · dingtalk", desc: "官方消息与协作连接器（qex-official-bundles）。", badge: "连接器" },
        { id: "docs-pm", icon: "doc.richtext", title: "Notion / 腾讯文档 / Linear",
          pkg: "@tarnwell-ai/qex-notion · tencent-docs · linear", desc: "在对话中直接读取与协作外部文档及项目管理议题。", badge: "连接器" }
    ]
    // The switch rows; `key` names a stored flag, `session` a session switch.
    readonly property var switchRows: [
        { id: "markdown", icon: "doc.plaintext", title: L10n.PluginShell.markdown,
          pkg: "@tarnwell-ai/qex-preview-markdown", desc: L10n.PluginShell.markdownDesc, session: "pluginMarkdownOn" },
        { id: "mermaid", icon: "point.3.connected.trianglepath.dotted", title: L10n.PluginShell.mermaid,
          pkg: "@tarnwell-ai/qex-preview-mermaid", desc: L10n.PluginShell.mermaidDesc, session: "pluginMermaidOn" },
        { id: "terminal", icon: "apple.terminal", title: "内置集成终端",
          pkg: "@tarnwell-ai/qex-experimental-terminal-bundle", desc: "基于本机 PTY zsh 的原生终端抽屉。", key: "mirel.plugin.terminal" },
        { id: "sessionSearch", icon: "magnifyingglass", title: "会话全文检索",
          pkg: "@tarnwell-ai/qex-experimental-session-search", desc: "快速检索历史对话与 Bot 产出。", key: "mirel.plugin.sessionSearch" },
        { id: "sessionTitles", icon: "text.badge.star", title: "自动会话标题",
          pkg: "@tarnwell-ai/qex-experimental-session-titles-bundle", desc: "首轮对话完成后自动提炼标题。", key: "mirel.plugin.sessionTitles" },
        { id: "autoReview", icon: "checkmark.seal", title: "代码自动评审",
          pkg: "@tarnwell-ai/qex-experimental-auto-review", desc: "变更后自动执行静态检查与变更摘要。", key: "mirel.plugin.autoReview" },
        { id: "voiceInput", icon: "waveform", title: "语音输入与朗读",
          pkg: "qex-experimental-voice-input / read-aloud", desc: "支持语音转写与回复朗读。", key: "mirel.plugin.voiceInput" }
    ]

    function isOn(row) {
        return row.session ? root.area[row.session] : root.area.pluginSwitches[row.key] === true
    }
    function setOn(row, on) {
        if (row.session)
            root.area[row.session] = on
        else
            root.area.setPluginSwitch(row.key, on)
    }

    contentWidth: width
    contentHeight: column.implicitHeight
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    Accessible.role: Accessible.Pane
    Accessible.name: L10n.Panel.plugins

    MirelOverlayScroller {}

    // The rows read the panel's ids through the context they are made
    // in; the linter cannot follow reads from a delegate that has required
    // properties.
    // qmllint disable unqualified
    Column {
        id: column
        width: root.width
        topPadding: 10
        bottomPadding: 10
        leftPadding: 12
        rightPadding: 12
        spacing: 10

        PluginSectionHeader { width: column.width - 24; title: "核心内置"; count: root.corePlugins.length }
        Repeater {
            model: root.corePlugins
            delegate: PluginRowCard {
                required property var modelData
                width: column.width - 24
                meta: modelData
            }
        }
        PluginSectionHeader { width: column.width - 24; title: "交互与预览扩展"; count: 7; topInset: 4 }
        Repeater {
            model: root.switchRows
            delegate: PluginRowCard {
                required property var modelData
                width: column.width - 24
                meta: modelData
                isSwitch: true
                on: root.isOn(modelData)
                onToggled: value => root.setOn(modelData, value)
            }
        }
        PluginSectionHeader {
            width: column.width - 24
            title: "官方子智能体与连接器"
            count: root.officialConnectors.length
            topInset: 4
        }
        Repeater {
            model: root.officialConnectors
            delegate: PluginRowCard {
                required property var modelData
                width: column.width - 24
                meta: modelData
            }
        }
    }
    // qmllint enable unqualified
}
