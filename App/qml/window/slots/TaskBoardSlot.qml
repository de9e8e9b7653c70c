import QtQuick
import Mirel.DesignSystem
import Mirel.App

// Slot "slot.taskBoard": the current bot's task board.
Item {
    id: root
    objectName: "slot.taskBoard"
    required property var session
    required property var layoutController

    PlaceholderStage {
        anchors.fill: parent
        title: "任务看板"
        message: ""
        fillsWindow: false
    }
}
