pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem
import Mirel.App

// The completion list above the composer card: one row per matching slash
// command (trigger and summary) or per bot to mention (badge and name), the
// selected row highlighted. Hover selects, a click applies.
Item {
    id: root
    objectName: "chat.composer.autocomplete"
    required property ComposerCompletion completion

    width: 240
    implicitHeight: rows.implicitHeight + 12
    height: implicitHeight
    Accessible.role: Accessible.List

    ComposerSoftShadow {
        anchors.fill: parent
        radius: 10
        blur: 14
        offsetY: 4
        strength: 0.12
    }

    // The floating glass: the popover material, drawn in the popover's
    // rounded shape.
    MirelGlassSurface {
        anchors.fill: parent
        material: "popover"
        radius: 10
    }

    Column {
        id: rows
        x: 6
        y: 6
        width: parent.width - 12
        spacing: 2

        Repeater {
            model: root.completion.rows
            delegate: MirelPlainButton {
                id: row
                required property int index
                required property string id
                required property string title
                required property string summary
                required property string colorHex
                required property string status
                readonly property bool selected: index === root.completion.selectedRow
                readonly property bool command: root.completion.isCommandMode

                objectName: "chat.composer.autocomplete.row." + id
                width: rows.width
                hoverEnabled: true
                focusPolicy: Qt.NoFocus
                leftPadding: command ? 10 : 9
                rightPadding: leftPadding
                topPadding: command ? 6 : 5
                bottomPadding: topPadding
                Accessible.role: Accessible.ListItem
                Accessible.name: command ? title + " " + summary : title
                Accessible.selected: selected

                onHoveredChanged: if (hovered) root.completion.hoverRow(index)
                onClicked: root.completion.clickRow(index)

                background: Rectangle {
                    radius: 7
                    color: row.selected ? MirelTokens.Colors.bgSurfaceActive : "transparent"
                }
                contentItem: Item {
                    implicitHeight: Math.max(trigger.implicitHeight, badge.height, second.implicitHeight)

                    Text {
                        id: trigger
                        visible: row.command
                        anchors.verticalCenter: parent.verticalCenter
                        text: VisibleText.name(row.title)
                        textFormat: Text.PlainText
                        font: MirelTokens.monoFont("vevedoza", 12)
                        color: MirelTokens.Colors.accentPrimary
                    }
                    MirelBotBadge {
                        id: badge
                        visible: !row.command
                        anchors.verticalCenter: parent.verticalCenter
                        size: 18
                        isGroup: false
                        isPrivate: false
                        status: row.status
                        colorHex: row.colorHex
                    }
                    Text {
                        id: second
                        anchors.left: row.command ? trigger.right : badge.right
                        anchors.leftMargin: 8
                        anchors.right: hint.visible ? hint.left : parent.right
                        anchors.rightMargin: 4
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.command ? row.summary : VisibleText.name(row.title)
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font: row.command ? MirelTokens.uiFont(12)
                                          : MirelTokens.uiFont(12.5, row.selected ? Font.DemiBold : Font.Medium)
                        color: row.command ? MirelTokens.Colors.textSecondary : MirelTokens.Colors.textPrimary
                    }
                    Text {
                        id: hint
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        visible: !row.command && row.selected
                        text: "↩"
                        textFormat: Text.PlainText
                        font: MirelTokens.uiFont(10.5)
                        color: MirelTokens.Colors.textTertiary
                    }
                }
            }
        }
    }

    // The outline over everything, as the popover frame draws it.
    Rectangle {
        anchors.fill: parent
        radius: 10
        color: "transparent"
        border.width: 1
        border.color: MirelTokens.Colors.borderHairline
    }
}
