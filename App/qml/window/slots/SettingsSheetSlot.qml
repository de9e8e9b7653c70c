import QtQuick
import Mirel.DesignSystem
import Mirel.App

// Slot "slot.settings": the settings sheet's content. It sizes itself; its
// close control sets the layout controller's showsSettings to false.
Item {
    id: root
    objectName: "slot.settings"
    required property var session
    required property var layoutController

    implicitWidth: frame.width
    implicitHeight: frame.height

    MirelModalFrame {
        id: frame
        title: L10n.Settings.title
        onClose: root.layoutController.showsSettings = false
        Text {
            anchors.centerIn: parent
            text: L10n.Settings.placeholder
            font: MirelTokens.uiFont(13)
            color: MirelTokens.Colors.textSecondary
        }
    }
}
