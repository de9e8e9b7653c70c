import QtQuick
import Mirel.App

// Slot "slot.botProfile": the profile page of the bot `botID`.
Item {
    id: root
    objectName: "slot.botProfile"
    required property var session
    required property var layoutController
    property string botID

    BotProfileInspectorView {
        anchors.fill: parent
        session: root.session
        botID: root.botID
    }
}
