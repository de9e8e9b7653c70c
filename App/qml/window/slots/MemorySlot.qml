import QtQuick
import Mirel.DesignSystem
import Mirel.App

// Slot "slot.memory": the memory panel.
Item {
    id: root
    objectName: "slot.memory"
    required property var session
    required property var layoutController

    PlaceholderStage {
        anchors.fill: parent
        title: L10n.Panel.memory
        message: L10n.Panel.memoryPlaceholder
        fillsWindow: false
    }
}
