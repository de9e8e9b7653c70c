import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem
import Mirel.App

// The delegates and components below read this view's ids through the
// context they are made in; this view is itself made by a Loader, whose
// context Qt 6.4 keeps apart from bound components, so qmllint cannot
// follow these reads.
// qmllint disable unqualified

// The account and sync pane: the account card (signed out: the sign-in
// button; signed in: the name and "退出登录"), the sync switches and a note
// on where local data and model keys live. Name and switches are user
// defaults; nothing synchronises anything.
Column {
    id: root
    objectName: "settings.account.applePane"
    required property AppSession session

    spacing: 14
    width: parent ? parent.width : 480

    AccountSyncPane {
        id: account
        session: root.session
    }

    SettingsSectionCard {
        width: root.width
        Item {
            width: parent.width
            height: Math.max(36, headerTexts.implicitHeight)
            Rectangle {
                id: logoTile
                width: 36
                height: 36
                radius: 9
                color: MirelTokens.Colors.bgWindow
                border.width: 0.5
                border.color: MirelTokens.Colors.borderHairline
                MirelSymbol {
                    anchors.centerIn: parent
                    systemName: "apple.logo"
                    size: 20
                    weight: Font.DemiBold
                    color: MirelTokens.Colors.textPrimary
                }
            }
            Column {
                id: headerTexts
                anchors.left: logoTile.right
                anchors.leftMargin: 12
                anchors.right: signOut.visible ? signOut.left : parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Text {
                    objectName: "settings.account.title"
                    width: parent.width
                    textFormat: Text.PlainText
                    text: account.signedIn ? account.signedInName : "本地优先模式（未登录 Apple 账号）"
                    font: MirelTokens.uiFont(13, Font.DemiBold)
                    color: MirelTokens.Colors.textPrimary
                    elide: Text.ElideRight
                }
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: account.signedIn ? "已通过 Apple 账号登录，可开启 iCloud 私有库跨设备同步。"
                                           : "无需登录即可使用全部核心能力；登录 Apple 账号后可在 Mac / iPhone / iPad 间安全同步。"
                    font: MirelTokens.uiFont(11.5)
                    color: MirelTokens.Colors.textSecondary
                }
            }
            MirelButton {
                id: signOut
                a11yId: "settings.account.signOut"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: account.signedIn
                title: "退出登录"
                onClicked: account.signOut()
            }
        }
        MirelPlainButton {
            id: signIn
            objectName: "settings.account.appleSignIn"
            visible: !account.signedIn
            Accessible.role: Accessible.Button
            Accessible.name: text
            text: qsTr("通过 Apple 登录")
            focusPolicy: Qt.StrongFocus
            width: 210
            height: 34
            onClicked: account.signIn()
            Keys.onReturnPressed: clicked()
            contentItem: Row {
                spacing: 6
                anchors.centerIn: parent
                MirelSymbol {
                    anchors.verticalCenter: parent.verticalCenter
                    systemName: "apple.logo"
                    size: 14
                    color: MirelTokens.Colors.bgWindow
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                    text: signIn.text
                    font: MirelTokens.uiFont(13, Font.Medium)
                    color: MirelTokens.Colors.bgWindow
                }
            }
            background: Rectangle {
                radius: 8
                color: MirelTokens.Colors.textPrimary
                border.width: signIn.visualFocus ? 2 : 0
                border.color: MirelTokens.Colors.accentPrimary
            }
        }
        MirelStatusText {
            textFormat: Text.PlainText
            objectName: "settings.account.notice"
            visible: account.authNotice.length > 0
            width: parent.width
            wrapMode: Text.Wrap
            text: account.authNotice
            font: MirelTokens.uiFont(11)
            color: MirelTokens.Colors.textSecondary
        }
    }

    SettingsSectionCard {
        width: root.width
        Item {
            width: parent.width
            height: Math.max(syncTexts.implicitHeight, syncToggle.implicitHeight)
            Column {
                id: syncTexts
                anchors.left: parent.left
                anchors.right: syncToggle.left
                anchors.rightMargin: 8
                spacing: 2
                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: "iCloud 跨设备同步（CloudKit 私有库）"
                    font: MirelTokens.uiFont(13, Font.DemiBold)
                    color: MirelTokens.Colors.textPrimary
                }
                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: "数据仅存放在你的个人 iCloud 私有库中，不上传本机代码文件与 API Key。"
                    font: MirelTokens.uiFont(11)
                    color: MirelTokens.Colors.textSecondary
                }
            }
            MirelSwitch {
                id: syncToggle
                a11yId: "settings.account.icloudToggle"
                title: "iCloud 跨设备同步（CloudKit 私有库）"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                checked: account.syncEnabled
                onToggled: account.syncEnabled = checked
            }
        }
        Rectangle {
            visible: account.syncEnabled
            width: parent.width
            height: 1
            color: MirelTokens.Colors.borderHairline
        }
        Repeater {
            model: account.syncEnabled ? [
                { title: "Bot 元数据与头像颜色", key: "syncBots" },
                { title: "标签与工作区配置", key: "syncTags" },
                { title: "Agent 预设", key: "syncPresets" },
                { title: "记忆摘要（不含本机源码）", key: "syncMemory" }
            ] : []
            delegate: Item {
                id: syncRow
                required property var modelData
                width: parent ? parent.width : 0
                height: Math.max(rowTitle.implicitHeight, rowSwitch.implicitHeight)
                Text {
                    textFormat: Text.PlainText
                    id: rowTitle
                    anchors.verticalCenter: parent.verticalCenter
                    text: syncRow.modelData.title
                    font: MirelTokens.uiFont(12)
                    color: MirelTokens.Colors.textPrimary
                }
                MirelSwitch {
                    id: rowSwitch
                    a11yId: "settings.account.sync." + syncRow.modelData.key
                    title: syncRow.modelData.title
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    checked: account[syncRow.modelData.key]
                    onToggled: account[syncRow.modelData.key] = checked
                }
            }
        }
    }

    SettingsSectionCard {
        width: root.width
        title: "本机数据与模型凭证"
        Text {
            width: parent.width
            wrapMode: Text.Wrap
            text: "会话与偏好默认保存在 ~/.mirel；Tarnwell / OpenAI 等模型 API Key 与余额查询已独立归类至「模型与引擎」，与 Mirel 账号完全解耦。"
            font: MirelTokens.uiFont(11.5)
            color: MirelTokens.Colors.textSecondary
            lineHeight: 1.25
        }
    }
}
