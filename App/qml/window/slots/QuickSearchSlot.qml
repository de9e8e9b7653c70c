pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem
import Mirel.App

// Slot "slot.quickSearch": the quick-search panel over `items` (each {id,
// title, subtitle, category, recentRank}). It emits `select` with the chosen
// item and `dismiss` to close; it draws its own background.
Item {
    id: root
    objectName: "slot.quickSearch"
    property var items: []
    signal select(var item)
    signal dismiss()

    implicitWidth: 560
    implicitHeight: column.implicitHeight + 24

    Rectangle {
        anchors.fill: parent
        radius: MirelTokens.Radius.modal
        color: MirelTokens.Colors.bgWindow
        border.width: 1
        border.color: MirelTokens.Colors.borderHairline
    }
    Column {
        id: column
        x: 12
        y: 12
        width: root.width - 24
        spacing: 2
        Text {
            leftPadding: 8
            bottomPadding: 6
            text: "快速搜索"
            font: MirelTokens.Typography.modalTitle
            color: MirelTokens.Colors.textPrimary
        }
        Repeater {
            model: root.items.slice(0, 8)
            delegate: AbstractButton {
                id: hit
                required property var modelData
                Accessible.role: Accessible.ListItem
                Accessible.name: modelData.title
                width: column.width
                height: 34
                hoverEnabled: true
                leftPadding: 8
                rightPadding: 8
                contentItem: Row {
                    spacing: 8
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: hit.modelData.title
                        font: MirelTokens.Typography.rowTitle
                        color: MirelTokens.Colors.textPrimary
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: hit.modelData.subtitle
                        font: MirelTokens.Typography.rowMeta
                        color: MirelTokens.Colors.textTertiary
                    }
                }
                background: Rectangle {
                    radius: MirelTokens.Radius.control
                    color: hit.hovered ? MirelTokens.Colors.bgSurfaceHover : "transparent"
                }
                onClicked: root.select(modelData)
            }
        }
    }
    Keys.onEscapePressed: root.dismiss()
}
