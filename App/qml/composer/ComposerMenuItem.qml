import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem

// One row of a ComposerMenu: its text, and a "checkmark" in front when it
// is the current choice.
MirelMenuItem {
    id: root
    property bool isCurrent: false

    implicitHeight: 26
    leftPadding: 8
    rightPadding: 12
    Accessible.role: Accessible.MenuItem
    Accessible.name: text
    Accessible.checked: isCurrent

    contentItem: Row {
        spacing: 6
        MirelSymbol {
            anchors.verticalCenter: parent.verticalCenter
            width: 14
            systemName: "checkmark"
            size: 12
            weight: Font.DemiBold
            color: MirelTokens.Colors.textPrimary
            opacity: root.isCurrent ? 1 : 0
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: root.text
            textFormat: Text.PlainText
            font: MirelTokens.uiFont(13)
            color: root.enabled ? MirelTokens.Colors.textPrimary : MirelTokens.Colors.textTertiary
            elide: Text.ElideRight
        }
    }
    background: Rectangle {
        radius: 6
        color: root.highlighted ? MirelTokens.Colors.bgSurfaceActive : "transparent"
    }
}
