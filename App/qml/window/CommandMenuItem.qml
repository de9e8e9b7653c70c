import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem
import Mirel.App

// One row of the application menu: the command's name, and at the right the
// key that runs it, as this platform writes it (from the command table).
MirelMenuItem {
    id: root
    // The command of the table whose key the row shows; "" for none.
    property string command: ""
    readonly property string keyText: command.length > 0 ? CommandKeys.keyText(command) : ""

    implicitHeight: 28
    leftPadding: 10
    rightPadding: 10
    Accessible.role: Accessible.MenuItem
    Accessible.name: text

    contentItem: Item {
        implicitWidth: label.implicitWidth + 24 + keyLabel.implicitWidth
        implicitHeight: Math.max(label.implicitHeight, keyLabel.implicitHeight)
        Text {
            id: label
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - keyLabel.implicitWidth - 24
            text: root.text
            textFormat: Text.PlainText
            font: MirelTokens.uiFont(13)
            color: root.enabled ? MirelTokens.Colors.textPrimary : MirelTokens.Colors.textTertiary
            elide: Text.ElideRight
        }
        Text {
            id: keyLabel
            objectName: root.objectName.length > 0 ? root.objectName + ".key" : ""
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: root.keyText
            textFormat: Text.PlainText
            font: MirelTokens.uiFont(12)
            color: MirelTokens.Colors.textSecondary
        }
    }
    background: Rectangle {
        radius: 6
        color: root.highlighted ? MirelTokens.Colors.bgSurfaceActive : "transparent"
    }
}
