import QtQuick
import Mirel.DesignSystem
import Mirel.App

// The terminal tab's stage while no terminal session is active (a terminal
// tab restored with the panel state, or one whose last session was closed
// elsewhere). Coming on screen it opens a session, which makes it give way
// to the panel; a shell that cannot start still leaves its session (showing
// the error), so this never starts a second one by itself.
Item {
    id: root
    objectName: "inspector.terminalPlaceholder"
    required property AppSession session

    Accessible.role: Accessible.Button
    Accessible.name: L10n.Terminal.newSession
    Accessible.onPressAction: start()
    activeFocusOnTab: true
    Keys.onReturnPressed: start()
    Keys.onSpacePressed: start()

    function start() {
        session.terminal.revealTerminal(true)
    }

    Component.onCompleted: Qt.callLater(root.start) // qmllint disable type

    PlaceholderStage {
        anchors.fill: parent
        title: L10n.Panel.terminal
        message: L10n.Terminal.newSession
        fillsWindow: false
    }
    TapHandler {
        onTapped: root.start()
    }
    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}
