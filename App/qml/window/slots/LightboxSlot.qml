import QtQuick
import Mirel.DesignSystem
import Mirel.App

// Slot "slot.lightbox": the full-window image viewer, over the chrome bar
// too. Built only while the session's lightboxState holds an open lightbox
// ({id, images, selectedIndex}).
Item {
    id: root
    objectName: "slot.lightbox"
    required property var session
    required property var layoutController

    Rectangle {
        anchors.fill: parent
        color: MirelTokens.withOpacity(MirelTokens.Colors.bgWindow, 0.92)
    }
    // Clicks stay with the viewer, never with the window below.
    MouseArea {
        anchors.fill: parent
    }
}
