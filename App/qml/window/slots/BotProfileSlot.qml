import QtQuick
import Mirel.DesignSystem
import Mirel.App

// Slot "slot.botProfile": the profile page of the bot `botID`.
Item {
    id: root
    objectName: "slot.botProfile"
    required property var session
    required property var layoutController
    property string botID

    readonly property int botRow: {
        session.roster.bots.count
        return session.roster.bots.indexOfId(botID)
    }

    PlaceholderStage {
        anchors.fill: parent
        title: (root.botRow >= 0 ? root.session.roster.bots.get(root.botRow).name : "Bot") + " 简介"
        fillsWindow: false
    }
}
