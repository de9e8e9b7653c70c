import QtQuick
import Mirel.DesignSystem
import Mirel.App

// Slot "slot.newBotSheet": the new-bot sheet's content, started in the
// workspace `initialWorkspaceID` (empty: none). It sizes itself and emits
// `close` when it is done or cancelled.
Item {
    id: root
    objectName: "slot.newBotSheet"
    required property AppSession session
    required property LayoutController layoutController
    property string initialWorkspaceID
    signal close()

    implicitWidth: sheet.implicitWidth
    implicitHeight: sheet.implicitHeight
    focus: true

    NewBotEditorSheet {
        id: sheet
        focus: true
        session: root.session
        initialWorkspaceID: root.initialWorkspaceID
        onClose: root.close()
    }
}
