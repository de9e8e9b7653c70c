import QtQuick
import Mirel.App

// Slot "slot.composer": the message input under the transcript.
Item {
    id: root
    objectName: "slot.composer"
    required property AppSession session
    required property LayoutController layoutController
    property bool compact: false

    implicitHeight: composer.implicitHeight
    height: implicitHeight
    // The completion popover floats over the transcript above the slot.
    z: 50

    ComposerView {
        id: composer
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        session: root.session
        compact: root.compact
    }
}
