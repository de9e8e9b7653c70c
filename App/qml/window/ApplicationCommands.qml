import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem
import Mirel.App

// The application's menu commands with their window-wide shortcuts (Ctrl
// where the texts show ⌘), and `menu`, the same commands as a menu (the
// chrome bar opens it on a right click).
Item {
    id: root
    required property var session
    required property var layoutController
    readonly property alias menu: menu

    function toggleTerminal() {
        const chat = layoutController.mode === "chat"
        session.terminal.toggleTerminal(chat, layoutController.rightCollapsed, () => layoutController.toggleRight())
    }

    Action {
        id: toggleLeft
        text: L10n.Chrome.toggleLeft
        shortcut: "Ctrl+\\"
        onTriggered: root.layoutController.toggleLeft()
    }
    Action {
        id: toggleRight
        text: L10n.Chrome.toggleRight
        shortcut: "Ctrl+Alt+\\"
        onTriggered: root.layoutController.toggleRight()
    }
    Action {
        id: toggleMode
        text: root.layoutController.mode === "chat" ? L10n.Layout.ideMode : L10n.Layout.chatMode
        shortcut: "Ctrl+Shift+L"
        onTriggered: root.layoutController.toggleMode()
    }
    Action {
        id: settings
        text: L10n.Settings.title
        shortcut: "Ctrl+,"
        onTriggered: root.layoutController.showsSettings = true
    }
    Action {
        id: terminal
        text: L10n.Chrome.toggleTerminal
        shortcut: "Ctrl+J"
        onTriggered: root.toggleTerminal()
    }
    Action {
        id: allBots
        text: L10n.AllBots.shortcut
        shortcut: "Ctrl+Shift+B"
        onTriggered: root.session.sidebar.showsAllBots = !root.session.sidebar.showsAllBots
    }
    Action {
        id: launcher
        text: L10n.Launcher.title
        onTriggered: root.session.inspector.showsLauncher = !root.session.inspector.showsLauncher
    }

    Menu {
        id: menu
        objectName: "app.menu"
        MenuItem { action: toggleLeft; objectName: "app.menu.toggleLeft" }
        MenuItem { action: toggleRight; objectName: "app.menu.toggleRight" }
        MenuItem { action: toggleMode; objectName: "app.menu.toggleMode" }
        MenuSeparator {}
        MenuItem { action: terminal; objectName: "app.menu.toggleTerminal" }
        MenuItem { action: allBots; objectName: "app.menu.allBots" }
        MenuItem { action: launcher; objectName: "app.menu.launcher" }
        MenuSeparator {}
        MenuItem { action: settings; objectName: "app.menu.settings" }
    }
}
