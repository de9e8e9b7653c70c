pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem
import Mirel.App

// The row of images staged for the next message: a 60-point thumbnail per
// image (a click previews it) with a remove button on its corner. Scrolls
// sideways when the row is longer than the card.
ListView {
    id: root
    objectName: "chat.composer.staging"
    // The staged images (roles id, fileName, path).
    required property ImageAttachmentListModel attachments
    signal preview(int index)
    signal remove(string id)

    orientation: ListView.Horizontal
    spacing: 8
    leftMargin: 10
    rightMargin: 10
    topMargin: 4
    bottomMargin: 4
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    implicitHeight: 65 + topMargin + bottomMargin
    model: attachments
    Accessible.role: Accessible.List

    delegate: Item {
        id: item
        required property int index
        required property string id
        required property string fileName
        required property string path

        objectName: "chat.composer.staging.item." + id
        width: 65
        height: 65

        MirelPlainButton {
            id: previewButton
            objectName: "chat.composer.staging.preview." + item.id
            y: 5
            width: 60
            height: 60
            focusPolicy: Qt.NoFocus
            hoverEnabled: true
            Accessible.role: Accessible.Button
            Accessible.name: item.fileName
            ToolTip.text: VisibleText.name(item.fileName)
            ToolTip.visible: hovered
            ToolTip.delay: 600
            onClicked: root.preview(item.index)

            contentItem: LocalChatImageView {
                path: item.path
                contentMode: "fill"
                cornerRadius: 8
            }
            background: null
            // The hairline inside the thumbnail's edge.
            Rectangle {
                anchors.fill: parent
                radius: 8
                color: "transparent"
                border.width: MirelTokens.hairlineWidth
                border.color: MirelTokens.Colors.borderHairline
            }
        }

        MirelPlainButton {
            id: removeButton
            objectName: "chat.composer.staging.remove." + item.id
            readonly property string helpText: qsTranslate("L10n", "移除图片")
            // Its top-trailing corner 4 points out of the thumbnail's.
            x: previewButton.x + previewButton.width + 4 - width
            y: previewButton.y - 4
            width: 16
            height: 16
            focusPolicy: Qt.NoFocus
            hoverEnabled: true
            Accessible.role: Accessible.Button
            Accessible.name: helpText
            ToolTip.text: helpText
            ToolTip.visible: hovered
            ToolTip.delay: 600
            onClicked: root.remove(item.id)

            background: null
            contentItem: Item {
                // A faint rim stands in for the symbol's one-point shadow.
                Rectangle {
                    anchors.centerIn: parent
                    width: 15
                    height: 15
                    radius: width / 2
                    color: Qt.rgba(0, 0, 0, 0.12)
                }
                // The mark shows white through the filled circle.
                Rectangle {
                    anchors.centerIn: parent
                    width: 9
                    height: 9
                    radius: width / 2
                    color: "white"
                }
                MirelSymbol {
                    anchors.centerIn: parent
                    systemName: "xmark.circle.fill"
                    size: 14
                    color: Qt.rgba(0, 0, 0, 0.65)
                }
            }
        }
    }
}
