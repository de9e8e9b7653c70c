import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem

// The cancel and confirm buttons of the sidebar's sheets and alerts: a
// bordered surface button, or with `prominent` the filled accent button (in
// the danger colour with `destructive`).
MirelPlainButton {
    id: button
    property bool prominent: false
    property bool destructive: false
    height: 28
    implicitWidth: Math.max(64, label.implicitWidth + 28)
    // Tab reaches it; a click leaves the keyboard in the sheet's field.
    focusPolicy: Qt.TabFocus
    MirelFocusRing { shown: button.visualFocus; radius: 9 }
    Accessible.role: Accessible.Button
    Accessible.name: text
    background: Rectangle {
        radius: 6
        color: !button.prominent ? MirelTokens.Colors.bgSurface
               : button.destructive ? MirelTokens.Colors.statusDanger : MirelTokens.Colors.accentPrimary
        border.width: button.prominent ? 0 : 0.5
        border.color: MirelTokens.Colors.borderHairline
        opacity: button.pressed ? 0.8 : 1
    }
    contentItem: Text {
        textFormat: Text.PlainText
        id: label
        text: button.text
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font: MirelTokens.uiFont(12.5, button.prominent ? Font.Medium : Font.Normal)
        color: button.prominent ? "white" : MirelTokens.Colors.textPrimary
    }
}
