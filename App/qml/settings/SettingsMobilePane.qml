import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem
import Mirel.App

// The phone tab: how to reach this computer from the companion app, with a
// button to its store page, over the pairing panel in its embedded form.
// The pane keeps nothing of its own; it is built anew whenever the tab is
// chosen, and so is its pairing panel, which then asks the phone-access
// plug-in for a fresh offer.
Column {
    id: root
    objectName: "settings.mobile.pane"

    spacing: 12
    width: parent ? parent.width : 480

    SettingsSurface {
        id: intro
        width: root.width

        Item {
            width: intro.contentWidth
            height: Math.max(introTexts.implicitHeight, storeButton.implicitHeight)

            Column {
                id: introTexts
                anchors.left: parent.left
                anchors.right: storeButton.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 3
                Text {
                    objectName: "settings.mobile.heading"
                    width: parent.width
                    textFormat: Text.PlainText
                    text: qsTranslate("L10n", "用手机连接本机 Mirel / QEX")
                    font: MirelTokens.uiFont(13, Font.DemiBold)
                    color: MirelTokens.Colors.textPrimary
                    elide: Text.ElideRight
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    objectName: "settings.mobile.explanation"
                    width: parent.width
                    textFormat: Text.PlainText
                    text: qsTranslate("L10n",
                                      "iOS 安装「QEX Sorvan」后扫描下方二维码即可连接（LAN / Tailscale / Cloudflare / EasyTier）。")
                    font: MirelTokens.uiFont(11.5)
                    color: MirelTokens.Colors.textSecondary
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            MirelPlainButton {
                id: storeButton
                objectName: "settings.mobile.appStore"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                focusPolicy: Qt.StrongFocus
                hoverEnabled: true
                leftPadding: 10
                rightPadding: 10
                topPadding: 5
                bottomPadding: 5
                implicitWidth: storeLabel.implicitWidth + leftPadding + rightPadding
                implicitHeight: storeLabel.implicitHeight + topPadding + bottomPadding
                Accessible.role: Accessible.Button
                Accessible.name: storeText.text
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                onClicked: WindowSupport.openURL(WindowSupport.qexSorvanAppStoreURL())
                contentItem: Row {
                    id: storeLabel
                    spacing: 4
                    MirelSymbol {
                        anchors.verticalCenter: parent.verticalCenter
                        systemName: "arrow.up.forward.app"
                        size: 11.5
                        weight: Font.Medium
                        color: MirelTokens.Colors.accentPrimary
                    }
                    Text {
                        id: storeText
                        anchors.verticalCenter: parent.verticalCenter
                        textFormat: Text.PlainText
                        text: qsTranslate("L10n", "App Store")
                        font: MirelTokens.uiFont(11.5, Font.Medium)
                        color: MirelTokens.Colors.accentPrimary
                    }
                }
                background: Rectangle {
                    radius: 6
                    color: MirelTokens.Colors.bgSurfaceActive
                    border.width: storeButton.visualFocus ? 2 : 0
                    border.color: MirelTokens.Colors.accentPrimary
                }
            }
        }
    }

    SettingsSurface {
        id: pairingBlock
        width: root.width

        PairingQrModalView {
            width: pairingBlock.contentWidth
            embedded: true
            // Without an offer factory: every offer comes from the plug-in.
            panel: PairingPanel {}
        }
    }
}
