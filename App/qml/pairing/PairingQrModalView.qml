pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem
import Mirel.App

// The phone pairing panel: the connection mode, then the plug-in's offer as a
// QR code with the masked link, the PIN and the countdown, or the reason there
// is none with a retry; a refresh button below. The host builds a
// PairingPanel for it; the embedded form (inside the settings window) has no
// title row, caption or card.
FocusScope {
    id: root
    required property PairingPanel panel
    property bool embedded: false
    signal close()

    objectName: embedded ? "pairing.qr.embedded" : "pairing.qr.modal"
    implicitWidth: embedded ? column.implicitWidth : Math.min(400, column.implicitWidth + 40)
    implicitHeight: column.implicitHeight + (embedded ? 0 : 40)

    Accessible.role: embedded ? Accessible.Grouping : Accessible.Dialog
    Accessible.name: qsTranslate("L10n", "手机访问（iOS · qex-sorvan）")

    Component.onCompleted: panel.appear()
    Component.onDestruction: panel.disappear()

    readonly property bool loading: panel.phase === PairingPanel.Loading

    Rectangle {
        anchors.fill: parent
        visible: !root.embedded
        radius: 14
        color: MirelTokens.Colors.bgSurface
        border.width: 1
        border.color: MirelTokens.Colors.borderHairline
    }

    Column {
        id: column
        x: root.embedded ? 0 : 20
        y: root.embedded ? 0 : 20
        width: root.width - 2 * x
        spacing: root.embedded ? 8 : 12

        // Title row (modal form only).
        Item {
            visible: !root.embedded
            width: parent.width
            height: Math.max(title.implicitHeight, 24)
            Text {
                id: title
                anchors.verticalCenter: parent.verticalCenter
                text: qsTranslate("L10n", "手机访问（iOS · qex-sorvan）")
                textFormat: Text.PlainText
                font: MirelTokens.uiFont(16, Font.DemiBold)
                color: MirelTokens.Colors.textPrimary
            }
            MirelPlainButton {
                id: closeButton
                objectName: "pairing.qr.close"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 24
                height: 24
                activeFocusOnTab: true
                Accessible.role: Accessible.Button
                Accessible.name: qsTranslate("L10n", "关闭")
                Keys.onReturnPressed: clicked()
                background: Rectangle {
                    radius: 12
                    color: MirelTokens.Colors.bgWindow
                    border.width: closeButton.visualFocus ? 1 : 0
                    border.color: MirelTokens.Colors.accentPrimary
                }
                contentItem: MirelSymbol {
                    systemName: "xmark"
                    size: 12
                    weight: Font.DemiBold
                    color: MirelTokens.Colors.textSecondary
                }
                onClicked: root.close()
            }
        }

        Text {
            visible: !root.embedded
            text: qsTranslate("L10n", "连接方式")
            textFormat: Text.PlainText
            font: MirelTokens.uiFont(12, Font.Medium)
            color: MirelTokens.Colors.textSecondary
        }

        // The mode picker: one segment per connection mode; the arrow keys
        // move the choice.
        FocusScope {
            id: picker
            objectName: "pairing.qr.mode"
            width: modes.implicitWidth + 4
            height: modes.implicitHeight + 4
            activeFocusOnTab: true
            Accessible.role: Accessible.PageTabList
            Accessible.name: qsTranslate("L10n", "连接方式")
            Keys.onLeftPressed: root.panel.mode = Math.max(0, root.panel.mode - 1)
            Keys.onRightPressed: root.panel.mode = Math.min(root.panel.modeTitles.length - 1, root.panel.mode + 1)
            Rectangle {
                anchors.fill: parent
                radius: 8
                color: MirelTokens.Colors.bgSurfaceActive
                border.width: 1
                border.color: picker.activeFocus ? MirelTokens.Colors.accentPrimary : MirelTokens.Colors.borderHairline
            }
            Row {
                id: modes
                x: 2
                y: 2
                spacing: 2
                Repeater {
                    model: root.panel.modeTitles
                    delegate: MirelPlainButton {
                        id: segment
                        required property int index
                        required property string modelData
                        readonly property bool isSelected: root.panel.mode === segment.index
                        objectName: "pairing.qr.mode." + segment.index
                        focusPolicy: Qt.NoFocus
                        checkable: false
                        leftPadding: 12
                        rightPadding: 12
                        topPadding: 4
                        bottomPadding: 4
                        implicitWidth: label.implicitWidth + leftPadding + rightPadding
                        implicitHeight: label.implicitHeight + topPadding + bottomPadding
                        Accessible.role: Accessible.PageTab
                        Accessible.name: modelData
                        Accessible.selected: isSelected
                        contentItem: Text {
                            id: label
                            text: segment.modelData
                            textFormat: Text.PlainText
                            font: MirelTokens.uiFont(12, Font.Medium)
                            color: segment.isSelected ? MirelTokens.Colors.textPrimary : MirelTokens.Colors.textSecondary
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                        }
                        background: Rectangle {
                            radius: 6
                            color: segment.isSelected ? MirelTokens.Colors.bgWindow : "transparent"
                        }
                        onClicked: root.panel.mode = segment.index
                    }
                }
            }
        }

        // The content area.
        Item {
            width: parent.width
            height: root.panel.phase === PairingPanel.Ready ? ready.implicitHeight : Math.max(200, errorColumn.implicitHeight)

            Column {
                anchors.centerIn: parent
                visible: root.loading
                spacing: 8
                ChatSpinner {
                    anchors.horizontalCenter: parent.horizontalCenter
                    size: 28
                }
                Text {
                    objectName: "pairing.qr.loading"
                    text: qsTranslate("L10n", "正在向本机 qex-sorvan-ios 申请配对码…")
                    textFormat: Text.PlainText
                    font: MirelTokens.uiFont(12.5)
                    color: MirelTokens.Colors.textSecondary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            Column {
                id: errorColumn
                objectName: "pairing.qr.error"
                anchors.centerIn: parent
                width: parent.width
                visible: root.panel.phase === PairingPanel.Error
                spacing: 10
                Accessible.role: Accessible.AlertMessage
                Accessible.name: root.panel.errorMessage
                MirelSymbol {
                    anchors.horizontalCenter: parent.horizontalCenter
                    systemName: "wifi.exclamationmark"
                    size: 28
                    weight: Font.Medium
                    color: MirelTokens.Colors.statusDanger
                }
                MirelStatusText {
                    alert: true
                    objectName: "pairing.qr.error.message"
                    width: parent.width
                    text: root.panel.errorMessage
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    font: MirelTokens.uiFont(12.5)
                    color: MirelTokens.Colors.statusDanger
                }
                PanelButton {
                    objectName: "pairing.qr.retry"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: root.panel.phase === PairingPanel.Error
                    prominent: true
                    text: qsTranslate("L10n", "重试")
                    onClicked: root.panel.refresh()
                }
            }

            Column {
                id: ready
                width: parent.width
                visible: root.panel.phase === PairingPanel.Ready
                spacing: root.embedded ? 6 : 10

                Rectangle {
                    visible: !root.panel.qrImage.isNull // qmllint disable type
                    readonly property real side: root.embedded ? 156 : 180
                    width: side
                    height: side
                    radius: 8
                    color: "white" // a scanner needs the code on white, whatever the appearance
                    clip: true
                    PairingQrImage {
                        objectName: "pairing.qr.image"
                        anchors.fill: parent
                        image: root.panel.qrImage // qmllint disable type
                        Accessible.role: Accessible.Graphic
                        Accessible.name: qsTranslate("L10n", "配对二维码")
                    }
                }

                Row {
                    visible: root.panel.hasOffer
                    width: parent.width
                    spacing: 8
                    Text {
                        objectName: "pairing.qr.link"
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, parent.width - copyButton.width - parent.spacing)
                        text: root.panel.maskedURL
                        textFormat: Text.PlainText
                        elide: Text.ElideMiddle
                        maximumLineCount: 1
                        font: MirelTokens.monoFont("vevedoza", 11)
                        color: MirelTokens.Colors.textSecondary
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    PanelButton {
                        id: copyButton
                        objectName: "pairing.qr.copy"
                        anchors.verticalCenter: parent.verticalCenter
                        fontSize: 11
                        text: root.panel.copied ? qsTranslate("L10n", "已复制") : qsTranslate("L10n", "复制")
                        onClicked: root.panel.copyLink()
                    }
                }

                Row {
                    visible: root.panel.hasOffer
                    spacing: 10
                    Text {
                        objectName: "pairing.qr.pin"
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.panel.pinText
                        textFormat: Text.PlainText
                        font: MirelTokens.monoFont("vevedoza", root.embedded ? 17 : 22, Font.DemiBold)
                        color: MirelTokens.Colors.textPrimary
                        Accessible.role: Accessible.StaticText
                        Accessible.name: root.panel.showPin ? text : qsTranslate("L10n", "访问密码已隐藏")
                    }
                    MirelPlainButton {
                        id: pinToggle
                        objectName: "pairing.qr.pin.toggle"
                        anchors.verticalCenter: parent.verticalCenter
                        activeFocusOnTab: true
                        implicitWidth: 22
                        implicitHeight: 22
                        Accessible.role: Accessible.Button
                        Accessible.name: root.panel.showPin ? qsTranslate("L10n", "隐藏访问密码") : qsTranslate("L10n", "显示访问密码")
                        Keys.onReturnPressed: clicked()
                        background: Rectangle {
                            radius: 4
                            color: pinToggle.hovered ? MirelTokens.Colors.bgSurfaceHover : "transparent"
                            border.width: pinToggle.visualFocus ? 1 : 0
                            border.color: MirelTokens.Colors.accentPrimary
                        }
                        contentItem: MirelSymbol {
                            systemName: root.panel.showPin ? "eye.slash" : "eye"
                            size: 12.5
                            weight: Font.Medium
                            color: MirelTokens.Colors.textSecondary
                        }
                        onClicked: root.panel.togglePin()
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "·"
                        textFormat: Text.PlainText
                        font: MirelTokens.uiFont(11.5)
                        color: MirelTokens.Colors.textTertiary
                    }
                    Text {
                        objectName: "pairing.qr.countdown"
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.panel.countdownText
                        textFormat: Text.PlainText
                        font: MirelTokens.uiFont(11.5)
                        color: root.panel.countdownUrgent ? MirelTokens.Colors.statusDanger : MirelTokens.Colors.textSecondary
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }
        }

        // Footer row.
        Item {
            width: parent.width
            height: Math.max(refreshButton.implicitHeight, hint.implicitHeight)
            PanelButton {
                id: refreshButton
                objectName: "pairing.qr.refresh"
                anchors.verticalCenter: parent.verticalCenter
                symbol: "arrow.clockwise"
                text: qsTranslate("L10n", "刷新二维码")
                enabled: !root.loading
                onClicked: root.panel.refresh()
            }
            Text {
                id: hint
                anchors.right: parent.right
                anchors.left: refreshButton.right
                anchors.leftMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                horizontalAlignment: Text.AlignRight
                elide: Text.ElideRight
                text: qsTranslate("L10n", "用 QEX Sorvan App 扫码；访问密码默认掩码")
                textFormat: Text.PlainText
                font: MirelTokens.uiFont(11)
                color: MirelTokens.Colors.textTertiary
            }
        }
    }

    // A bordered button; `prominent` fills it with the accent colour.
    component PanelButton: MirelPlainButton {
        id: button
        property string symbol: ""
        property bool prominent: false
        property real fontSize: 12.5
        activeFocusOnTab: true
        focusPolicy: Qt.StrongFocus
        leftPadding: 10
        rightPadding: 10
        topPadding: 4
        bottomPadding: 4
        implicitWidth: contentItem.implicitWidth + leftPadding + rightPadding
        implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding
        Accessible.role: Accessible.Button
        Accessible.name: text
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        contentItem: Row {
            spacing: 4
            opacity: button.enabled ? 1 : 0.45
            MirelSymbol {
                visible: button.symbol.length > 0
                anchors.verticalCenter: parent.verticalCenter
                systemName: button.symbol
                size: button.fontSize
                weight: Font.Medium
                color: button.prominent ? MirelTokens.Colors.bgWindow : MirelTokens.Colors.textPrimary
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: button.text
                textFormat: Text.PlainText
                font: MirelTokens.uiFont(button.fontSize, Font.Medium)
                color: button.prominent ? MirelTokens.Colors.bgWindow : MirelTokens.Colors.textPrimary
            }
        }
        background: Rectangle {
            radius: 6
            color: button.prominent ? MirelTokens.Colors.accentPrimary
                                    : (button.down ? MirelTokens.Colors.bgSurfaceActive
                                                   : (button.hovered ? MirelTokens.Colors.bgSurfaceHover : MirelTokens.Colors.bgWindow))
            border.width: button.prominent ? 0 : 1
            border.color: button.visualFocus ? MirelTokens.Colors.accentPrimary : MirelTokens.Colors.borderHairline
        }
    }
}
