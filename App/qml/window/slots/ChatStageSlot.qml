import QtQuick
import Mirel.DesignSystem
import Mirel.App

// Slot "slot.chatStage": the conversation surface, the transcript with its
// empty state over the composer; `compact` in the IDE layout's right pane.
Item {
    id: root
    objectName: "slot.chatStage"
    required property AppSession session
    required property LayoutController layoutController
    property bool compact: false

    ChatStageView {
        anchors.fill: parent
        session: root.session
        layoutController: root.layoutController
        compact: root.compact
        // The stage builds the composer in its own context, where Qt 6.4
        // refuses bound components, so qmllint cannot follow this read of
        // the slot's id.
        // qmllint disable unqualified
        composer: Component {
            ComposerSlot {
                session: root.session
                layoutController: root.layoutController
                compact: root.compact
            }
        }
        // qmllint enable unqualified
    }
}
