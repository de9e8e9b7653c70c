import QtQuick
import Mirel.DesignSystem
import Mirel.App

// Slot "slot.taskBoard": the current conversation's task board.
Item {
    id: root
    objectName: "slot.taskBoard"
    required property AppSession session
    required property LayoutController layoutController

    TaskBoardPanelView {
        anchors.fill: parent
        session: root.session
    }
}
