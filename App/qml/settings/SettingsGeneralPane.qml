import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem
import Mirel.App

// The general tab: interface language, default model, reasoning effort,
// tool approval policy, context compaction, image offloading and automatic
// titles. Every change is stored at once and all seven preferences go to
// the running engine; choosing a model only sets the composer's model.
Column {
    id: root
    objectName: "settings.general.pane"
    required property AppSession session

    spacing: 14
    width: parent ? parent.width : 480
    Accessible.role: Accessible.Grouping
    Accessible.name: "通用设置"

    GeneralSettingsPane {
        id: prefs
        session: root.session
    }

    SettingsSectionCard {
        width: root.width
        title: "语言与默认工作流"
        SettingsRow {
            width: parent.width
            title: "界面语言"
            subtitle: "与 QEX 官方客户端语言偏好一致"
            MirelPicker {
                a11yId: "settings.general.language"
                title: qsTr("界面语言")
                width: 140
                options: [{ value: "system", title: qsTr("跟随系统") }, { value: "zh-CN", title: qsTr("简体中文") },
                          { value: "en", title: qsTr("English") }]
                selection: prefs.language
                onPicked: value => prefs.language = value
            }
        }
        SettingsRow {
            width: parent.width
            divider: true
            title: "默认模型"
            subtitle: "新建会话与 Bot 的默认推理模型（@tarnwell-ai/qex-agent-default-model）"
            MirelPicker {
                a11yId: "settings.general.model"
                title: "默认模型"
                width: 180
                options: prefs.modelNames.map(n => ({ value: n, title: n })) // qmllint disable type
                selection: root.session.composer.selectedModel
                onPicked: value => root.session.composer.selectedModel = value
            }
        }
        SettingsRow {
            width: parent.width
            divider: true
            title: "默认推理深度（Reasoning Effort）"
            subtitle: "对应 qex-llm-tarnwell 的 off / low / high / max 档位"
            MirelPicker {
                a11yId: "settings.general.reasoningEffort"
                title: qsTr("推理深度")
                width: 140
                options: [{ value: "off", title: qsTr("Off（关闭）") }, { value: "low", title: qsTr("Low（快速）") },
                          { value: "high", title: qsTr("High（默认）") }, { value: "max", title: qsTr("Max（深度）") }]
                selection: prefs.reasoningEffort
                onPicked: value => prefs.reasoningEffort = value
            }
        }
    }

    SettingsSectionCard {
        width: root.width
        title: "工具权限与安全审批（qex-user-approval）"
        SettingsRow {
            width: parent.width
            title: "工具调用审批策略"
            subtitle: "控制写文件、终端执行等本机工具的确认方式"
            MirelPicker {
                a11yId: "settings.general.approvalPolicy"
                title: qsTr("审批策略")
                width: 160
                options: [{ value: "confirm_destructive", title: qsTr("高危操作询问") },
                          { value: "always_ask", title: qsTr("每次工具调用询问") },
                          { value: "workspace_auto", title: qsTr("工作区内自动允许") }]
                selection: prefs.approvalPolicy
                onPicked: value => prefs.approvalPolicy = value
            }
        }
        Rectangle {
            width: parent.width
            height: 1
            color: MirelTokens.Colors.borderHairline
        }
        Row {
            width: parent.width
            spacing: 8
            MirelSymbol {
                systemName: "folder.badge.gearshape"
                size: 12
                weight: Font.Medium
                color: MirelTokens.Colors.textSecondary
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                objectName: "settings.general.workspace"
                width: parent.width - 20
                textFormat: Text.PlainText
                text: qsTr("当前工作区根目录：") + prefs.workspaceLabel
                font: MirelTokens.uiFont(11.5)
                color: MirelTokens.Colors.textSecondary
                elide: Text.ElideMiddle
                maximumLineCount: 1
            }
        }
    }

    SettingsSectionCard {
        width: root.width
        title: "上下文管理与自动压缩（qex-compaction）"
        SettingsRow {
            width: parent.width
            title: "长对话自动压缩上下文"
            subtitle: "上下文接近窗口上限时自动摘要历史消息，保持响应速度"
            MirelSwitch {
                a11yId: "settings.general.autoCompaction"
                title: "长对话自动压缩上下文"
                checked: prefs.autoCompaction
                onToggled: prefs.autoCompaction = checked
            }
        }
        SettingsRow {
            width: parent.width
            visible: prefs.autoCompaction
            divider: true
            title: "触发压缩阈值"
            subtitle: "上下文占用达到该比例时触发自动压缩"
            MirelPicker {
                a11yId: "settings.general.compactionThreshold"
                title: qsTr("触发压缩阈值")
                width: 120
                options: [{ value: 75, title: qsTr("75%") }, { value: 85, title: qsTr("85%（推荐）") },
                          { value: 90, title: qsTr("90%") }]
                selection: prefs.compactionThreshold
                onPicked: value => prefs.compactionThreshold = value
            }
        }
        SettingsRow {
            width: parent.width
            divider: true
            title: "历史图片自动卸载（qex-compaction-image-offload）"
            subtitle: "多轮对话中自动卸载早期图片字节以节省 Token 与内存"
            MirelSwitch {
                a11yId: "settings.general.imageOffload"
                title: "历史图片自动卸载"
                checked: prefs.imageOffload
                onToggled: prefs.imageOffload = checked
            }
        }
        SettingsRow {
            width: parent.width
            divider: true
            title: "自动生成会话标题（qex-session-title）"
            subtitle: "首轮对话后自动提炼简短标题"
            MirelSwitch {
                a11yId: "settings.general.autoSessionTitle"
                title: "自动生成会话标题"
                checked: prefs.autoSessionTitle
                onToggled: prefs.autoSessionTitle = checked
            }
        }
    }

    SettingsSectionCard {
        width: root.width
        title: "全局快捷键"
        Text {
            objectName: "settings.general.shortcuts"
            width: parent.width
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: CommandKeys.overview
            font: MirelTokens.uiFont(11.5)
            color: MirelTokens.Colors.textSecondary
            lineHeight: 1.25
        }
    }
}
