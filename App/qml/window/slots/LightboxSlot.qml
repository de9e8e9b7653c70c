import QtQuick
import Mirel.DesignSystem
import Mirel.App

// Slot "slot.lightbox": the full-window image viewer, over the chrome bar
// too. Built only while the composer's lightbox state holds an open lightbox
// with at least one image.
Item {
    id: root
    objectName: "slot.lightbox"
    required property AppSession session
    required property LayoutController layoutController

    ChatImageLightboxView {
        anchors.fill: parent
        state: root.session.composer.lightbox.state
        onSelectRequested: index => root.session.composer.lightbox.selectImage(index)
        onCloseRequested: root.session.composer.lightbox.close()
    }
}
