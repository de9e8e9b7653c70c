import QtQuick
import Mirel.DesignSystem
import Mirel.App

// The terminal tab's stage while no terminal session is active. It starts
// nothing by being shown: a shell starts only when the user asks for one
// here, so a shell that cannot start is never retried on its own.
Item {
    id: root
    objectName: "inspector.terminalPlaceholder"
    required property var session

    Accessible.role: Accessible.Button
    Accessible.name: L10n.Terminal.newSession
    Accessible.onPressAction: start()
    activeFocusOnTab: true
    Keys.onReturnPressed: start()
    Keys.onSpacePressed: start()

    function start() {
        if (typeof session.revealTerminal === "function")
            session.revealTerminal(true)
    }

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
