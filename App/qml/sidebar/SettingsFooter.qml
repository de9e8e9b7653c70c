import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem
import Mirel.App

// The strip under a left pane: a hairline over a full-width settings button
// that opens the settings window.
Item {
    id: root
    required property LayoutController layoutController

    implicitHeight: 44
    height: 44

    Rectangle {
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 1
        color: MirelTokens.Colors.borderHairline
    }
    MirelPlainButton {
        id: button
        objectName: "sidebar.settings"
        anchors { left: parent.left; right: parent.right; leftMargin: 8; rightMargin: 8; verticalCenter: parent.verticalCenter }
        height: 30
        hoverEnabled: true
        Accessible.role: Accessible.Button
        Accessible.name: L10n.Settings.title
        onClicked: root.layoutController.showsSettings = true

        background: Rectangle {
            radius: MirelTokens.Radius.icon
            color: button.hovered ? MirelTokens.Colors.bgSurfaceHover : "transparent"
        }
        contentItem: Row {
            leftPadding: 8
            rightPadding: 8
            spacing: 8
            MirelSymbol {
                anchors.verticalCenter: parent.verticalCenter
                systemName: "gearshape"
                size: 13
                weight: Font.Medium
                color: button.hovered ? MirelTokens.Colors.textPrimary : MirelTokens.Colors.textSecondary
            }
            Text {
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                text: L10n.Settings.title
                font: MirelTokens.uiFont(13, Font.Medium)
                color: button.hovered ? MirelTokens.Colors.textPrimary : MirelTokens.Colors.textSecondary
            }
        }
    }
}
