import QtQuick
import Mirel.DesignSystem
import Mirel.App

// Slot "slot.userProfile": the user's profile page.
Item {
    id: root
    objectName: "slot.userProfile"
    required property var session
    required property var layoutController

    PlaceholderStage {
        anchors.fill: parent
        title: "用户资料"
        message: ""
        fillsWindow: false
    }
}
