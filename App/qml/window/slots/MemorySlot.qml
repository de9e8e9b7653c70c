import QtQuick
import Mirel.DesignSystem
import Mirel.App

// Slot "slot.memory": the memory panel.
Item {
    id: root
    objectName: "slot.memory"
    required property var session
    required property var layoutController

    MemoryShellView {
        anchors.fill: parent
        session: root.session
    }
}
