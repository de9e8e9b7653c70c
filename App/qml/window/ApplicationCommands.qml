import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem
import Mirel.App

// The application's menu commands with their window-wide shortcuts, each
// key from the one command table (CommandKeys), and `menu`, the same
// commands as a menu with their keys in a column (the chrome bar opens it
// on a right click).
Item {
    id: root
    required property AppSession session
    required property LayoutController layoutController
    readonly property alias menu: menu

    function toggleTerminal() {
        const chat = layoutController.mode === "chat"
        session.terminal.toggleTerminal(chat, layoutController.panes.rightCollapsed, () => layoutController.panes.toggleRight())
    }

    Action {
        id: toggleLeft
        text: CommandKeys.title("toggleLeft")
        shortcut: CommandKeys.key("toggleLeft")
        onTriggered: root.layoutController.panes.toggleLeft()
    }
    Action {
        id: toggleRight
        text: CommandKeys.title("toggleRight")
        shortcut: CommandKeys.key("toggleRight")
        onTriggered: root.layoutController.panes.toggleRight()
    }
    Action {
        id: toggleMode
        text: root.layoutController.mode === "chat" ? L10n.Layout.ideMode : L10n.Layout.chatMode
        shortcut: CommandKeys.key("toggleMode")
        onTriggered: root.layoutController.toggleMode()
    }
    Action {
        id: settings
        text: CommandKeys.title("settings")
        shortcut: CommandKeys.key("settings")
        onTriggered: root.layoutController.showsSettings = true
    }
    Action {
        id: terminal
        text: CommandKeys.title("toggleTerminal")
        shortcut: CommandKeys.key("toggleTerminal")
        onTriggered: root.toggleTerminal()
    }
    // The launcher's tools by the keys its rows show (the terminal's is the
    // action above).
    Action {
        id: openFilesTool
        text: CommandKeys.title("openFilesTool")
        shortcut: CommandKeys.key("openFilesTool")
        onTriggered: root.session.tabs.openInspectorTool("files")
    }
    Action {
        id: openMemoryTool
        text: CommandKeys.title("openMemoryTool")
        shortcut: CommandKeys.key("openMemoryTool")
        onTriggered: root.session.tabs.openInspectorTool("memory")
    }
    Action {
        id: openBoardTool
        text: CommandKeys.title("openBoardTool")
        shortcut: CommandKeys.key("openBoardTool")
        onTriggered: root.session.tabs.openInspectorTool("board")
    }
    Action {
        id: allBots
        text: CommandKeys.title("allBots")
        shortcut: CommandKeys.key("allBots")
        // The popover lives in the IDE layout's bot switcher: elsewhere the
        // command does nothing rather than leave the popover to open by
        // itself at the next switch.
        enabled: root.layoutController.mode === "ide"
        onTriggered: root.session.sidebar.showsAllBots = !root.session.sidebar.showsAllBots
    }
    // Leaving the IDE layout closes the all-bots popover with it.
    Connections {
        target: root.layoutController
        function onStateChanged() {
            if (root.layoutController.mode !== "ide")
                root.session.sidebar.showsAllBots = false
        }
    }
    Action {
        id: quickSearch
        text: CommandKeys.title("quickSearch")
        shortcut: CommandKeys.key("quickSearch")
        onTriggered: root.session.files.showsQuickSearch = true
    }
    Action {
        id: launcher
        text: L10n.Launcher.title
        onTriggered: root.session.inspector.showsLauncher = !root.session.inspector.showsLauncher
    }
    // Quitting ends the app as closing its window does: the entry then stops
    // the engine, and the session has saved its state on the way.
    Action {
        id: quit
        text: CommandKeys.title("quit")
        shortcut: CommandKeys.key("quit")
        onTriggered: Qt.quit()
    }

    CommandMenu {
        id: menu
        objectName: "app.menu"
        CommandMenuItem { action: toggleLeft; command: "toggleLeft"; objectName: "app.menu.toggleLeft" }
        CommandMenuItem { action: toggleRight; command: "toggleRight"; objectName: "app.menu.toggleRight" }
        CommandMenuItem { action: toggleMode; command: "toggleMode"; objectName: "app.menu.toggleMode" }
        MenuSeparator {}
        CommandMenuItem { action: quickSearch; command: "quickSearch"; objectName: "app.menu.quickSearch" }
        CommandMenuItem { action: terminal; command: "toggleTerminal"; objectName: "app.menu.toggleTerminal" }
        CommandMenuItem { action: allBots; command: "allBots"; objectName: "app.menu.allBots" }
        CommandMenuItem { action: launcher; objectName: "app.menu.launcher" }
        MenuSeparator {}
        CommandMenuItem { action: settings; command: "settings"; objectName: "app.menu.settings" }
        MenuSeparator {}
        CommandMenuItem { action: quit; command: "quit"; objectName: "app.menu.quit" }
    }
}
