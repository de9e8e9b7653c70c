import QtQuick
import Mirel.DesignSystem
import Mirel.App

// Slot "slot.terminalDrawer": the IDE layout's bottom terminal drawer with
// its resize handle, tab chips and the active session's terminal; as high as
// the session's drawer height.
Item {
    id: root
    objectName: "slot.terminalDrawer"
    required property AppSession session
    required property LayoutController layoutController

    implicitHeight: session.terminal.terminalDrawerHeight
    height: implicitHeight

    TerminalDrawerView {
        anchors.fill: parent
        session: root.session
    }
}
