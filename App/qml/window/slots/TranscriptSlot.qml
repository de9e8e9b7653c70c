import QtQuick
import Mirel.DesignSystem
import Mirel.App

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
        title: root.session.roster.currentBot.name || L10n.Panel.chat
        subtitle: L10n.Panel.chatPlaceholder
        // The empty state makes its header with a Loader, in a context of
        // its own where Qt 6.4 refuses bound components, so qmllint cannot
        // follow the header's read of this slot's id.
        // qmllint disable unqualified
        header: Component {
            MirelEmptyIconTile {
                systemName: "bubble.left.and.bubble.right"
                accent: true
                compact: root.compact
            }
        }
    }
}
