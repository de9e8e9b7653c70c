import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem
import Mirel.App

// The models tab: the model service's key (masked status, save and
// reconnect, clear) with the account balance, then the models and
// providers card, then the engine pane.
Column {
    id: root
    objectName: "settings.models.pane"
    required property AppSession session
    required property ServiceKeyPane serviceKey
    signal catalogueChanged()

    spacing: 18
    width: parent ? parent.width : 480

    Component.onCompleted: serviceKey.paneAppeared()

    SettingsSurface {
        id: keyCard
        width: root.width

        Item {
            width: keyCard.contentWidth
            height: Math.max(keyTitle.implicitHeight, keyStatus.implicitHeight)
            Text {
                id: keyTitle
                anchors.left: parent.left
                anchors.right: keyStatus.left
                anchors.rightMargin: 8
                text: "Tarnwell API Key（~/.qex/.credentials.yaml · 0600）"
                font: MirelTokens.uiFont(13, Font.DemiBold)
                color: MirelTokens.Colors.textPrimary
                elide: Text.ElideRight
            }
            MirelStatusText {
                id: keyStatus
                objectName: "settings.models.keyStatus"
                anchors.right: parent.right
                textFormat: Text.PlainText
                text: root.serviceKey.configured ? "已配置 " + root.serviceKey.maskedPreview : "未配置"
                font: MirelTokens.uiFont(11.5, Font.Medium)
                color: root.serviceKey.configured ? MirelTokens.Colors.statusRunning
                                                  : MirelTokens.Colors.textSecondary
            }
        }
        Row {
            spacing: 8
            width: keyCard.contentWidth
            MirelTextField {
                id: keyField
                a11yId: "settings.models.keyField"
                secure: true
                width: parent.width - saveButton.width - (clearButton.visible ? clearButton.width + 8 : 0) - 8
                placeholderText: "输入 sk-...（仅存本机 0600 文件，不写日志）"
            }
            MirelButton {
                id: saveButton
                a11yId: "settings.models.save"
                title: "保存并重连"
                prominent: true
                enabled: keyField.text.trim().length > 0 && !root.serviceKey.keyBusy
                onClicked: {
                    root.serviceKey.save(keyField.text)
                }
            }
            MirelButton {
                id: clearButton
                a11yId: "settings.models.clear"
                title: "清除"
                visible: root.serviceKey.configured
                enabled: !root.serviceKey.keyBusy
                onClicked: root.serviceKey.clear()
            }
        }
        Connections {
            target: root.serviceKey
            // A stored key leaves the field; a failed save keeps what was typed.
            function onSaved() { keyField.clear() }
        }
        MirelStatusText {
            textFormat: Text.PlainText
            objectName: "settings.models.keyNotice"
            visible: root.serviceKey.notice.length > 0
            width: keyCard.contentWidth
            wrapMode: Text.Wrap
            text: root.serviceKey.notice
            font: MirelTokens.uiFont(11.5)
            color: MirelTokens.Colors.textSecondary
        }
        Rectangle {
            width: keyCard.contentWidth
            height: 1
            color: MirelTokens.Colors.borderHairline
        }
        Item {
            width: keyCard.contentWidth
            height: Math.max(balanceColumn.implicitHeight, balanceButtons.implicitHeight)
            Column {
                id: balanceColumn
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Text {
                    text: "Tarnwell 账户余额"
                    font: MirelTokens.uiFont(11.5, Font.Medium)
                    color: MirelTokens.Colors.textSecondary
                }
                Text {
                    objectName: "settings.account.balance"
                    textFormat: Text.PlainText
                    text: root.serviceKey.balanceAmount
                    font: MirelTokens.uiFont(21, Font.DemiBold)
                    color: MirelTokens.Colors.textPrimary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Text {
                    objectName: "settings.account.balanceLine"
                    visible: text.length > 0
                    textFormat: Text.PlainText
                    text: root.serviceKey.balanceError.length > 0 ? root.serviceKey.balanceError
                                                                  : root.serviceKey.balanceDetail
                    font: MirelTokens.uiFont(11)
                    color: root.serviceKey.balanceError.length > 0 ? MirelTokens.Colors.statusDanger
                                                                   : MirelTokens.Colors.textSecondary
                }
            }
            Row {
                id: balanceButtons
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                MirelButton {
                    a11yId: "settings.account.refresh"
                    small: true
                    title: root.serviceKey.balanceBusy ? "查询中…" : "刷新余额"
                    enabled: !root.serviceKey.balanceBusy && root.serviceKey.configured
                    onClicked: root.serviceKey.refreshBalance()
                }
                MirelButton {
                    a11yId: "settings.account.usage"
                    small: true
                    title: "用量"
                    onClicked: root.serviceKey.openConsole("/usage")
                }
                MirelButton {
                    a11yId: "settings.account.topUp"
                    small: true
                    prominent: true
                    title: "充值"
                    onClicked: root.serviceKey.openConsole("/top_up")
                }
            }
        }
    }

    SettingsModelsSectionView {
        width: root.width
        session: root.session
        onCatalogueChanged: root.catalogueChanged()
    }

    EngineSettingsPane {
        width: root.width
        engine: root.session.engine
    }
}
