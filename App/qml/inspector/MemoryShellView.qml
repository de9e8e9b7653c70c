import QtQuick
import Mirel.DesignSystem
import Mirel.App

// The memory panel as the layouts place it: the panel over a host bound to
// the session, which reaches the current bot's memory on the engine (or
// the session's local list without one).
Item {
    id: root
    objectName: "panel.memory.shell"
    required property AppSession session

    MemoryPanelHost {
        id: host
        session: root.session
    }

    MemoryLivePanelView {
        anchors.fill: parent
        host: host
        botID: host.botName
    }
}
