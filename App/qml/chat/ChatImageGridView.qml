pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Mirel.App
import Mirel.DesignSystem

// The images of one sent message: a single image fitted into 280 by 200, or
// a grid of 4:3 cells in two or three columns showing at most six, the sixth
// blurred under "+n" when more follow. Choosing an image reports its index
// in `attachments`.
Item {
    id: root
    objectName: "chat.imageGrid"

    // Maps {id, fileName, path}, in message order.
    property var attachments: []

    signal selected(int index)

    readonly property var images: attachments ? attachments : []
    readonly property var layout: ChatImages.gridLayout(images.length)
    readonly property bool single: layout.isSingleAspect
    readonly property int columns: layout.columns
    readonly property int overflowCount: layout.overflowCount
    readonly property real gridWidth: Math.min(ChatImages.gridMaxWidth(columns), availableWidth)
    readonly property real cellWidth: Math.max(10, (gridWidth - (columns - 1) * 4) / columns)
    readonly property real cellHeight: cellWidth * 3 / 4
    readonly property int rowCount: Math.ceil(layout.visibleCount / Math.max(1, columns))
    // The width the grid may take; its host sets it.
    property real availableWidth: 320

    // The single image's own size, for its fitted frame.
    readonly property size singleSize: single ? ChatImages.imageSize(images[0].path) : Qt.size(0, 0)
    readonly property real singleWidth: {
        const maxW = Math.min(280, availableWidth)
        if (singleSize.width <= 0 || singleSize.height <= 0)
            return maxW
        const aspect = singleSize.width / singleSize.height
        return Math.min(maxW, 200 * aspect)
    }
    readonly property real singleHeight: {
        if (singleSize.width <= 0 || singleSize.height <= 0)
            return 200
        return singleWidth * singleSize.height / singleSize.width
    }

    visible: images.length > 0
    implicitWidth: images.length === 0 ? 0 : single ? singleWidth : gridWidth
    implicitHeight: images.length === 0 ? 0 : single ? singleHeight : rowCount * cellHeight + (rowCount - 1) * 4

    component ImageButton: MirelPlainButton {
        id: button
        required property int index
        required property var image
        property bool overflow: false
        property string contentMode: "fill"
        objectName: "chat.imageGrid.image." + image.id
        Accessible.role: Accessible.Button
        Accessible.name: qsTranslate("L10n", "点击查看原图：") + image.fileName
        ToolTip.text: Accessible.name
        ToolTip.visible: hovered
        ToolTip.delay: 600
        hoverEnabled: true
        focusPolicy: Qt.TabFocus
        padding: 0
        background: null
        contentItem: Item {
            LocalChatImageView {
                anchors.fill: parent
                path: button.image.path
                contentMode: button.contentMode
                cornerRadius: 8
                blurred: button.overflow
            }
            Rectangle {
                visible: button.overflow
                anchors.fill: parent
                radius: 8
                color: Qt.rgba(0, 0, 0, 0.45)
                Text {
                    objectName: "chat.imageGrid.overflow"
                    anchors.centerIn: parent
                    text: "+" + root.overflowCount
                    textFormat: Text.PlainText
                    font: MirelTokens.uiFont(16, Font.DemiBold)
                    color: "white"
                }
            }
            Rectangle {
                anchors.fill: parent
                radius: 8
                color: "transparent"
                border.width: MirelTokens.hairlineWidth
                border.color: MirelTokens.Colors.borderHairline
            }
        }
        onClicked: root.selected(index)
    }

    Repeater {
        model: root.single ? 1 : 0
        ImageButton {
            image: root.images[0]
            contentMode: "fit"
            width: root.singleWidth
            height: root.singleHeight
        }
    }

    Grid {
        visible: !root.single && root.images.length > 0
        columns: root.columns
        columnSpacing: 4
        rowSpacing: 4
        Repeater {
            model: root.single ? 0 : root.layout.visibleCount
            delegate: ImageButton {
                image: root.images[index]
                overflow: root.overflowCount > 0 && index === root.layout.visibleCount - 1
                width: root.cellWidth
                height: root.cellHeight
            }
        }
    }
}
