import QtQuick
import Mirel.App

// Slot "slot.inlineLauncher": the launcher card of an empty inspector. Shows
// `recentFiles` (file names) as rows; `openTool` is emitted with a tool
// ("terminal", "files", "memory" or "board"), `selectAction` with the chosen
// file name.
Item {
    id: root
    objectName: "slot.inlineLauncher"
    required property AppSession session
    required property LayoutController layoutController
    property var recentFiles: []
    signal openTool(string tool)
    signal selectAction(string text)

    InlineLauncherView {
        anchors.fill: parent
        recentFiles: root.recentFiles
        onOpenTool: tool => root.openTool(tool)
        onSelectAction: entry => root.selectAction(entry)
    }
}
