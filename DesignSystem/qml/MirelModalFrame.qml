import QtQuick
import Mirel.DesignSystem

// A fixed-size card with a title bar, a close button ("modal.close") and a
// content area. It draws only the card: no dimming, no shortcut, no outside
// click; `close` is the only way out.
Item {
    id: root
    property string title
    default property alias content: contentArea.data
    signal close()

    width: 720
    height: 540

    // A soft shadow: black at 18 %, 8 down, spread over a few layers.
    Repeater {
        model: 4
        Rectangle {
            required property int index
            x: -index * 4
            y: 8 - index * 4
            width: root.width + index * 8
            height: root.height + index * 8
            radius: MirelTokens.Radius.modal + index * 4
            color: Qt.rgba(0, 0, 0, 0.18 / 4)
        }
    }

    Rectangle {
        id: card
        anchors.fill: parent
        radius: MirelTokens.Radius.modal
        color: MirelTokens.Colors.bgWindow
        clip: true

        Column {
            anchors.fill: parent
            spacing: 0

            Item {
                id: titleBar
                width: parent.width
                height: Math.max(titleText.implicitHeight, closeButton.implicitHeight) + 20
                Text {
                    textFormat: Text.PlainText
                    id: titleText
                    anchors.left: parent.left
                    anchors.leftMargin: 16
                    anchors.right: closeButton.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.title
                    font: MirelTokens.Typography.modalTitle
                    color: MirelTokens.Colors.textPrimary
                    elide: Text.ElideRight
                }
                MirelIconButton {
                    id: closeButton
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    systemName: "xmark"
                    helpText: root.title
                    a11yId: "modal.close"
                    onClicked: root.close()
                }
            }
            Rectangle {
                width: parent.width
                height: 1
                color: MirelTokens.Colors.borderHairline
            }
            Item {
                id: contentArea
                width: parent.width
                height: parent.height - titleBar.height - 1
                clip: true
            }
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: MirelTokens.Radius.modal
        color: "transparent"
        border.width: 1
        border.color: MirelTokens.Colors.borderHairline
    }
}
