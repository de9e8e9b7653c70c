import QtQuick
import Mirel.DesignSystem
import Mirel.App

// Slot "slot.memory": the memory panel.
Item {
    id: root
    objectName: "slot.memory"
    required property AppSession session
    required property LayoutController layoutController

    MemoryShellView {
        anchors.fill: parent
        session: root.session
    }
}
