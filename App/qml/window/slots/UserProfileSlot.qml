import QtQuick
import Mirel.App

// Slot "slot.userProfile": the user's profile page.
Item {
    id: root
    objectName: "slot.userProfile"
    required property var session
    required property var layoutController

    UserProfileInspectorView {
        anchors.fill: parent
        session: root.session
    }
}
