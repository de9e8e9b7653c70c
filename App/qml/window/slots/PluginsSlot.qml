import QtQuick
import Mirel.DesignSystem
import Mirel.App

// Slot "slot.plugins": the plug-ins panel.
Item {
    id: root
    objectName: "slot.plugins"
    required property AppSession session
    required property LayoutController layoutController

    PluginsShellView {
        anchors.fill: parent
        area: root.session.inspector
    }
}
