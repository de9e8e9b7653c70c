import QtQuick
import Mirel.DesignSystem

// Slot "slot.transcript": the messages of the current conversation, or its
// empty state.
Item {
    id: root
    objectName: "slot.transcript"
    required property var session
    required property var layoutController
    property bool compact: false

    MirelEmptyStateView {
        anchors.fill: parent
        compact: root.compact
        title: root.session.currentBot.name || L10n.Panel.chat
        subtitle: L10n.Panel.chatPlaceholder
        header: Component {
            MirelEmptyIconTile {
                systemName: "bubble.left.and.bubble.right"
                accent: true
                compact: root.compact
            }
        }
    }
}
