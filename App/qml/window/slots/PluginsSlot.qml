import QtQuick
import Mirel.DesignSystem
import Mirel.App

// Slot "slot.plugins": the plug-ins panel.
Item {
    id: root
    objectName: "slot.plugins"
    required property var session
    required property var layoutController

    PlaceholderStage {
        anchors.fill: parent
        title: L10n.Panel.plugins
        message: L10n.Panel.pluginsPlaceholder
        fillsWindow: false
    }
}
