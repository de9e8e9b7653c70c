import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem

// The small outlined text button of the sidebar's group headers.
MirelPlainButton {
    id: root
    Accessible.role: Accessible.Button
    Accessible.name: text
    implicitWidth: contentItem.implicitWidth + 16
    implicitHeight: contentItem.implicitHeight + 5
    background: Rectangle {
        radius: 5
        color: MirelTokens.Colors.bgSurface
        border.width: 0.5
        border.color: MirelTokens.Colors.borderHairline
    }
    contentItem: Text {
        textFormat: Text.PlainText
        text: root.text
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font: MirelTokens.uiFont(11, Font.Medium)
        color: MirelTokens.Colors.textSecondary
    }
}
