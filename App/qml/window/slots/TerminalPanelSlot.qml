import QtQuick
import Mirel.DesignSystem
import Mirel.App

// Slot "slot.terminalPanel": the live terminal of the terminal session
// `sessionID`, as an inspector tab.
Item {
    id: root
    objectName: "slot.terminalPanel"
    required property AppSession session
    required property LayoutController layoutController
    property string sessionID

    TerminalPanelView {
        anchors.fill: parent
        session: root.session
        sessionID: root.sessionID
    }
}
