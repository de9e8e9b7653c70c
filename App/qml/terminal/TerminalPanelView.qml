import QtQuick
import Mirel.DesignSystem
import Mirel.App

// One terminal session on screen: the session's own terminal view, borrowed
// from the process hub and re-parented here on every update, in a margin of
// the terminal's background so that view and frame read as one surface.
Rectangle {
    id: root
    objectName: "panel.terminal.stage"
    required property AppSession session
    property string sessionID
    // The session store is not observed: every terminal change raises this.
    readonly property int epoch: session.terminal.terminalEpoch

    Accessible.role: Accessible.Pane
    Accessible.name: L10n.Panel.terminal
    color: host.terminalBackground

    TerminalHost {
        id: host
        anchors {
            fill: parent
            leftMargin: 10
            rightMargin: 10
            topMargin: 8
            bottomMargin: 6
        }
        session: root.session
        sessionID: root.sessionID
        epoch: root.epoch
        isDark: MirelTokens.dark
        workingDirectory: {
            root.epoch
            root.session.roster.currentBotID
            return root.session.terminal.activeTerminalWorkingDirectoryURL()
        }
    }
}
