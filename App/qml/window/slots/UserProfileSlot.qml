import QtQuick
import Mirel.App

// Slot "slot.userProfile": the user's profile page.
Item {
    id: root
    objectName: "slot.userProfile"
    required property AppSession session
    required property LayoutController layoutController

    UserProfileInspectorView {
        anchors.fill: parent
        session: root.session
    }
}
