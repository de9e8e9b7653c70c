pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem
import Mirel.App

// Slot "slot.allBots": the content of the all-bots popover; choosing a bot
// selects it through the session, which closes the popover.
Item {
    id: root
    objectName: "slot.allBots"
    required property var session
    required property var layoutController

    implicitWidth: 260
    implicitHeight: Math.min(column.implicitHeight, 420) + 16

    Flickable {
        x: 8
        y: 8
        width: root.width - 16
        height: root.height - 16
        contentHeight: column.implicitHeight
        clip: true
        Column {
            id: column
            width: parent.width
            spacing: 2
            Text {
                textFormat: Text.PlainText
                leftPadding: 6
                bottomPadding: 4
                text: L10n.AllBots.title
                font: MirelTokens.uiFont(11, Font.Medium)
                color: MirelTokens.Colors.textTertiary
            }
            Repeater {
                model: root.session.roster.bots
                delegate: AbstractButton {
                    id: row
                    required property string id
                    required property string name
                    objectName: "slot.allBots." + id
                    Accessible.role: Accessible.MenuItem
                    Accessible.name: row.name
                    width: column.width
                    height: 30
                    hoverEnabled: true
                    leftPadding: 6
                    contentItem: Text {
                        textFormat: Text.PlainText
                        text: row.name
                        font: root.session.roster.currentBotID === row.id ? MirelTokens.Typography.rowTitleSelected
                                                                      : MirelTokens.Typography.rowTitle
                        color: MirelTokens.Colors.textPrimary
                        verticalAlignment: Text.AlignVCenter
                        elide: Text.ElideRight
                    }
                    background: Rectangle {
                        radius: MirelTokens.Radius.control
                        color: row.hovered ? MirelTokens.Colors.bgSurfaceHover : "transparent"
                    }
                    onClicked: root.session.selectBot(row.id)
                }
            }
        }
    }
}
