import QtQuick
import Mirel.DesignSystem
import ".."

// Slot "slot.botProfile": the profile page of the bot `botID`.
Item {
    id: root
    objectName: "slot.botProfile"
    required property var session
    required property var layoutController
    property string botID

    readonly property int botRow: {
        session.bots.count
        return session.bots.indexOfId(botID)
    }

    PlaceholderStage {
        anchors.fill: parent
        title: (root.botRow >= 0 ? root.session.bots.get(root.botRow).name : "Bot") + " 简介"
        fillsWindow: false
    }
}
