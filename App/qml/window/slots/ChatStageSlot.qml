import QtQuick
import Mirel.DesignSystem
import Mirel.App

// Slot "slot.chatStage": the conversation surface (the transcript with its
// empty state above the composer); `compact` in the IDE layout's right pane.
Item {
    id: root
    objectName: "slot.chatStage"
    required property var session
    required property var layoutController
    property bool compact: false

    TranscriptSlot {
        anchors { left: parent.left; right: parent.right; top: parent.top; bottom: composer.top }
        session: root.session
        layoutController: root.layoutController
        compact: root.compact
    }
    ComposerSlot {
        id: composer
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        session: root.session
        layoutController: root.layoutController
        compact: root.compact
    }
}
