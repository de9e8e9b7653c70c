import QtQuick
import Mirel.App

// Slot "slot.botProfile": the profile page of the bot `botID`.
Item {
    id: root
    objectName: "slot.botProfile"
    required property AppSession session
    required property LayoutController layoutController
    property string botID

    BotProfileInspectorView {
        anchors.fill: parent
        session: root.session
        botID: root.botID
    }
}
