import QtQuick
import Mirel.DesignSystem
import Mirel.App

// Slot "slot.inlineLauncher": the launcher card of an empty inspector. Shows
// `recentFiles` (file names) as rows; `openTool` is emitted with a tool
// ("terminal", "files", "memory" or "board"), `selectAction` with the chosen
// file name.
Item {
    id: root
    objectName: "slot.inlineLauncher"
    required property var session
    required property var layoutController
    property var recentFiles: []
    signal openTool(string tool)
    signal selectAction(string text)

    MirelEmptyStateView {
        anchors.fill: parent
        compact: true
        title: L10n.Launcher.title
        subtitle: L10n.Panel.previewPlaceholder
        prompts: root.recentFiles
        selectPrompt: text => root.selectAction(text)
        primaryAction: ({ title: L10n.Launcher.files, action: () => root.openTool("files") })
        secondaryAction: ({ title: L10n.Launcher.terminal, action: () => root.openTool("terminal") })
        header: Component {
            MirelEmptyIconTile {
                systemName: "square.grid.2x2.fill"
                compact: true
            }
        }
    }
}
